// When a worker tells its front end that the device is at risk: from just before the boot-loader
// request (for a device found in its boot-loader: from the start) until its configuration is back
// on the device running its firmware; a run that cannot put the configuration back stays at risk
// to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/update/update_rig.h"
#include "update/document_host.h"
#include "update/recovery.h"
#include "update/workers.h"

namespace tarnwick {
namespace {

constexpr char16_t kConfigurationBack[] = u">Recovery MCU flash block memory is OK\r\n";

// Each change of the risk, with what had happened by then.
struct RiskChange {
    bool atRisk;
    std::size_t linesBefore;  // lines appended before the change
    int bootloaderRequests;
};

class RiskRecordingHost final : public DocumentHost {
public:
    explicit RiskRecordingHost(const sim::VirtualBus& bus) : bus_(bus) {}

    void AppendLog(const LogEntry& entry, const std::u16string& faceName) override {
        ++lines_;
        DocumentHost::AppendLog(entry, faceName);
        if (onAppend) {
            onAppend(entry.text);
        }
    }
    void SetDeviceAtRisk(bool atRisk) override {
        changes.push_back({atRisk, lines_, bus_.BootloaderRequests()});
    }

    std::vector<RiskChange> changes;
    std::function<void(const std::u16string&)> onAppend;

private:
    const sim::VirtualBus& bus_;
    std::size_t lines_ = 0;
};

struct RiskCase {
    const char* name;
    bool recovery;             // RunRecovery on a device left in its boot-loader, else RunUpgrade
    bool backupReadable;       // "membuff.bin" can be read back when the restore comes
    const char16_t* riskEnds;  // the first line of the run without risk; null: after the last
};

void PrintTo(const RiskCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceAtRiskTest : public ::testing::TestWithParam<RiskCase> {};

TEST_P(DeviceAtRiskTest, RiskLastsUntilTheConfigurationIsBack) {
    const RiskCase& c = GetParam();
    test::RigOptions options;
    if (c.recovery) {
        options.scenario.mode = sim::DeviceMode::Bootloader;
        options.scenario.imageComplete = false;
    }
    test::Rig rig(options);
    if (c.recovery) {
        test::WriteFile(rig.BackupFile(), test::BackupPattern(3));
    }
    RiskRecordingHost host(rig.bus);
    if (!c.backupReadable) {
        // The backup goes missing just before it is read back: the configuration stays lost.
        host.onAppend = [&rig](const std::u16string& text) {
            if (text == u"Recovery your device configuration:\r\n") {
                std::filesystem::remove(rig.BackupFile());
            }
        };
    }
    WorkerContext context{
        rig.usb, host, rig.workerClock, rig.workerLock, rig.context.firmware, rig.dir.Path()};
    context.wallClock = rig.context.wallClock;
    (void)rig.usb.OpenApplicationDevice();
    (void)(c.recovery ? RunRecovery(context) : RunUpgrade(context));

    ASSERT_GE(host.changes.size(), 2u);
    const RiskChange& start = host.changes.front();
    EXPECT_TRUE(start.atRisk);
    EXPECT_EQ(start.bootloaderRequests, 0) << "at risk only after the boot-loader request";
    // The first change to false ends the risk; the later ones (the run's end) change nothing.
    const auto end = std::find_if(host.changes.begin(), host.changes.end(),
                                  [](const RiskChange& change) { return !change.atRisk; });
    ASSERT_NE(end, host.changes.end());
    EXPECT_TRUE(std::all_of(end, host.changes.end(),
                            [](const RiskChange& change) { return !change.atRisk; }));
    const std::vector<AppendOp> lines = host.Document().Visible();
    const bool failed = std::any_of(lines.begin(), lines.end(), [](const AppendOp& op) {
        return op.entry.text == test::kUpdateFailed;
    });
    EXPECT_EQ(failed, !c.backupReadable);
    if (c.riskEnds != nullptr) {
        ASSERT_LT(end->linesBefore, lines.size());
        EXPECT_EQ(lines[end->linesBefore].entry.text, c.riskEnds);
    } else {
        EXPECT_EQ(end->linesBefore, lines.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DeviceAtRiskTest,
    ::testing::Values(RiskCase{"Upgrade", false, true, kConfigurationBack},
                      RiskCase{"Recovery", true, true, kConfigurationBack},
                      RiskCase{"UpgradeWhoseBackupIsGone", false, false, nullptr},
                      RiskCase{"RecoveryWhoseBackupIsGone", true, false, nullptr}),
    [](const ::testing::TestParamInfo<RiskCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
