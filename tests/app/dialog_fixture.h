#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "dialog/dialog_texts.h"
#include "app/qt/cx_rich_edit_ctrl.h"
#include "app/qt/tarnwick_dlg.h"
#include "device/device_settings.h"
#include "log/log_document.h"
#include "sim/scenario.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"
#include "tests/bench_scenarios.h"
#include "update/firmware_script.h"

namespace tarnwick::test {

// Spins the event loop until `done` holds, waking at least every 20 ms to look; false after
// `timeoutMs`. Workers wait for the UI thread on every line, so this must not sleep between
// looks the way QTest::qWaitFor does.
template <typename Predicate>
bool WaitUntil(Predicate done, int timeoutMs = 20000) {
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The main dialog on the virtual device and the virtual clock: pauses take no real time, so a
// whole upgrade runs in a blink.
class DialogFixture : public ::testing::Test {
protected:
    void Start(sim::Scenario scenario) {
        ASSERT_TRUE(backupDir_.isValid());
        const int unrelated = static_cast<int>(scenario.unrelated.size());
        bus_ = std::make_unique<sim::VirtualBus>(clock_, std::move(scenario), settings_);
        dialog::DialogSetup setup(*bus_, clock_, settings_);
        setup.firmware = EmbeddedFirmwareScript();
        setup.backupDir = backupDir_.path().toStdString();
        setup.virtualBus = bus_.get();
        setup.unrelatedAtStart = unrelated;
        dialog_ = std::make_unique<app::CTarnwickDlg>(std::move(setup));
        dialog_->show();
        dialog_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
        AwaitLooks();
    }

    // Until the dialog has shown what its looks for the device found: they run on a thread of
    // their own.
    void AwaitLooks() {
        ASSERT_TRUE(WaitUntil([this] { return !dialog_->Logic().LookingForDevice(); }));
    }

    void TearDown() override {
        if (dialog_) {
            WaitForWorkers();
        }
        dialog_.reset();
        bus_.reset();
    }

    // Until the run has ended and the dialog has looked where the device is now.
    void WaitForWorkers() {
        ASSERT_TRUE(WaitUntil(
            [this] { return !dialog_->WorkerRunning() && !dialog_->Logic().LookingForDevice(); }));
    }

    // Lets the device's pending events happen and the dialog handle them.
    void Settle() {
        clock_.Advance(std::chrono::milliseconds(5000));
        bus_->Poll();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        AwaitLooks();
    }

    std::vector<AppendOp> Visible() const { return dialog_->LogPane()->Document().Visible(); }

    std::u16string Text() const { return dialog_->LogPane()->Document().Text(); }

    bool Shows(const std::u16string& line) const {
        return Text().find(line) != std::u16string::npos;
    }

    QString Title() const { return dialog_->windowTitle(); }

    bool ButtonsEnabled() const {
        for (int id : {dialog::kIdUpgrade, dialog::kIdOk, dialog::kIdCancel,
                       dialog::kIdGetFirmwareVersion}) {
            if (!dialog_->Button(id)->isEnabled()) {
                return false;
            }
        }
        return true;
    }

    bool ButtonsDisabled() const {
        for (int id : {dialog::kIdUpgrade, dialog::kIdOk, dialog::kIdCancel,
                       dialog::kIdGetFirmwareVersion}) {
            if (dialog_->Button(id)->isEnabled()) {
                return false;
            }
        }
        return true;
    }

    QTemporaryDir backupDir_;
    sim::VirtualClock clock_;
    DeviceSettings settings_ = DeviceSettings::Defaults();
    std::unique_ptr<sim::VirtualBus> bus_;
    std::unique_ptr<app::CTarnwickDlg> dialog_;
};

}  // namespace tarnwick::test
