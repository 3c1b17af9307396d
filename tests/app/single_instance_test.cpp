// One copy at a time: the two lock files, the refusal of a second copy, and locks left behind
// by a copy that died.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "dialog/dialog_texts.h"
#include "app/qt/single_instance_guard.h"
#include "app/qt/tarnwick_app.h"

namespace tarnwick::test {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtimeDir_.isValid());
        qputenv("XDG_RUNTIME_DIR", runtimeDir_.path().toLocal8Bit());
    }
    QStringList LockPaths() const { return app::SingleInstanceGuard::LockPaths(Dir()); }
    QString Dir() const { return runtimeDir_.path(); }

    QTemporaryDir runtimeDir_;
};

TEST_F(SingleInstanceTest, LocksLiveInTheRuntimeDirectoryUnderTheGuardNames) {
    EXPECT_EQ(app::SingleInstanceGuard::LockDirectory(), Dir());
    EXPECT_EQ(LockPaths(), (QStringList{Dir() + "/{A3F31077923E447CB7E532595EF67D21}",
                                        Dir() + "/{023078A3-C1BE-404c-A727-5428AB9F9A7A}"}));
    app::SingleInstanceGuard guard;
    ASSERT_TRUE(guard.Acquire());
    for (const QString& path : LockPaths()) {
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    }
}

// The second copy is refused when the first holds both names, or when anything holds either.
class SecondCopyTest : public SingleInstanceTest, public ::testing::WithParamInterface<int> {};

TEST_P(SecondCopyTest, IsToldAndEndsWhileTheFirstKeepsItsLocks) {
    const int held = GetParam();  // 0: first name, 1: second name, 2: both
    std::vector<std::unique_ptr<QLockFile>> first;
    for (int i = 0; i < 2; ++i) {
        if (held == 2 || held == i) {
            first.push_back(std::make_unique<QLockFile>(LockPaths()[i]));
            ASSERT_TRUE(first.back()->tryLock(0));
        }
    }

    QStringList told;
    app::CTarnwickApp second([&](const QString& text) { told.push_back(text); }, Dir());
    EXPECT_EQ(second.Run({QStringLiteral("tarnwick"), QStringLiteral("--simulate")}), 1);
    EXPECT_EQ(told, QStringList{QString::fromUtf8(dialog::kSecondCopy)});

    for (const auto& lock : first) {
        EXPECT_TRUE(lock->isLocked());
        EXPECT_TRUE(QFile::exists(lock->fileName()));
    }
    // The name the first copy did not hold is free again: the refused copy let go of it.
    if (held != 2) {
        QLockFile other(LockPaths()[1 - held]);
        EXPECT_TRUE(other.tryLock(0));
    }
}

INSTANTIATE_TEST_SUITE_P(HeldNames, SecondCopyTest, ::testing::Values(0, 1, 2));

TEST_F(SingleInstanceTest, LocksOfACopyThatDiedDoNotBlock) {
    QProcess dead;
    dead.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--hold-locks-and-die"), Dir()});
    ASSERT_TRUE(dead.waitForFinished(10000));
    ASSERT_EQ(dead.exitCode(), 0);
    for (const QString& path : LockPaths()) {
        ASSERT_TRUE(QFile::exists(path)) << "the dead copy left " << path.toStdString();
    }
    app::SingleInstanceGuard guard(Dir());
    EXPECT_TRUE(guard.Acquire());
    // And a live one does block.
    app::SingleInstanceGuard another(Dir());
    EXPECT_FALSE(another.Acquire());
}

}  // namespace
}  // namespace tarnwick::test
