// Arrivals and removals: of the device and of unrelated HID interfaces, from the virtual bus and
// as the system's WM_DEVICECHANGE, at rest and during a run.
#include <windows.h>

#include <dbt.h>

#include "app/win32/device_notifications.h"
#include "log/log_document.h"
#include "tests/windows/dialog/dialog_fixture.h"
#include "tests/windows/dialog/window_answerer.h"

namespace tarnwick::test {
namespace {

using DeviceEventsTest = DialogFixture;

struct ChangeCase {
    WPARAM event;
    DWORD deviceType;  // 0xFFFFFFFF: no event data at all
    win32::DeviceChange expected;
};

TEST(ClassifyDeviceChange, ReadsOnlyArrivalsAndCompletedRemovals) {
    const ChangeCase cases[] = {
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, win32::DeviceChange::InterfaceArrived},
        {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE,
         win32::DeviceChange::InterfaceRemoved},
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_OEM, win32::DeviceChange::OemDevice},
        {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_OEM, win32::DeviceChange::OemDevice},
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, win32::DeviceChange::None},
        {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_PORT, win32::DeviceChange::None},
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_HANDLE, win32::DeviceChange::None},
        {DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE, win32::DeviceChange::None},
        {DBT_DEVICEREMOVEPENDING, DBT_DEVTYP_DEVICEINTERFACE, win32::DeviceChange::None},
        // These carry no data: a handler that read it would fault.
        {DBT_DEVNODES_CHANGED, 0xFFFFFFFF, win32::DeviceChange::None},
        {DBT_DEVICEARRIVAL, 0xFFFFFFFF, win32::DeviceChange::None},
    };
    for (const ChangeCase& c : cases) {
        DEV_BROADCAST_DEVICEINTERFACE_W data{};
        data.dbcc_size = sizeof(data);
        data.dbcc_devicetype = c.deviceType;
        const LPARAM lParam = c.deviceType == 0xFFFFFFFF ? 0 : reinterpret_cast<LPARAM>(&data);
        EXPECT_EQ(win32::ClassifyDeviceChange(c.event, lParam), c.expected)
            << "event " << c.event << " type " << c.deviceType;
    }
}

LRESULT SendDeviceChange(HWND window, WPARAM event, DWORD deviceType) {
    DEV_BROADCAST_DEVICEINTERFACE_W data{};
    data.dbcc_size = sizeof(data);
    data.dbcc_devicetype = deviceType;
    return SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&data));
}

TEST_F(DeviceEventsTest, DeviceUnpluggedAndPluggedBackAtRest) {
    Start(ApplicationScenario());
    Command(ID_VIRTUAL_UNPLUG_DEVICE);
    Settle();
    EXPECT_EQ(Title(), "Disconnected");
    // A removal logs nothing.
    EXPECT_TRUE(Shows(u"Get ready to upgrade your device"));

    // Something in the log that an arrival in application mode clears.
    dialog_->AppendLog(PlainWhite(u"operator's marker\r\n"), kArial);
    Command(ID_VIRTUAL_PLUG_DEVICE);
    Settle();
    EXPECT_EQ(Title(), "USB Connected");
    EXPECT_FALSE(Shows(u"operator's marker"));
    EXPECT_TRUE(Shows(u"NOTICE:\r\n"));
    EXPECT_TRUE(Shows(u"USB Connected.\r\nGet ready to upgrade your device..........\r\n"));
    EXPECT_EQ(GetFocus(), Item(IDC_UPGRADE));
}

TEST_F(DeviceEventsTest, UnrelatedInterfaceGoingLeavesTheDeviceConnected) {
    Start(ApplicationScenario());
    Command(ID_VIRTUAL_PLUG_UNRELATED);
    Settle();
    EXPECT_EQ(Title(), "USB Connected");
    Command(ID_VIRTUAL_UNPLUG_UNRELATED);
    Settle();
    EXPECT_EQ(Title(), "USB Connected");

    // The same through the system's notification of some HID interface going.
    SendDeviceChange(Window(), DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE);
    ASSERT_TRUE(AwaitLooks());
    EXPECT_EQ(Title(), "USB Connected");
}

TEST_F(DeviceEventsTest, SystemNotificationsReachTheDialog) {
    Start(ApplicationScenario());
    // The bus's own events are queued for the dialog and not handled yet: the look that starts
    // at once comes from the system's notification alone.
    bus_->UnplugDevice();
    SendDeviceChange(Window(), DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_TRUE(Logic().LookingForDevice());
    ASSERT_TRUE(AwaitLooks());
    EXPECT_EQ(Title(), "Disconnected");
    Settle();

    dialog_->ClearLog();
    bus_->PlugDevice();
    SendDeviceChange(Window(), DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_TRUE(Logic().LookingForDevice());
    ASSERT_TRUE(AwaitLooks());
    EXPECT_EQ(Title(), "USB Connected");
    EXPECT_TRUE(Shows(u"USB Connected.\r\n"));
    Settle();

    // Other events change nothing.
    dialog_->SetTitle("unchanged");
    SendMessageW(Window(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    SendDeviceChange(Window(), DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME);
    SendDeviceChange(Window(), DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_EQ(Title(), "unchanged");
}

TEST_F(DeviceEventsTest, OemDeviceEventIsShownInABox) {
    Start(ApplicationScenario());
    WindowAnswerer answerer;
    answerer.PressOnBox(L"Tarnwick", IDOK);
    SendDeviceChange(Window(), DBT_DEVICEARRIVAL, DBT_DEVTYP_OEM);
    EXPECT_EQ(answerer.Pending(), 0u);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, L"DBT_DEVTYP_OEM");
    EXPECT_EQ(Title(), "USB Connected");
}

TEST_F(DeviceEventsTest, ArrivalsDuringARunChangeOnlyTheTitle) {
    Start(ApplicationScenario());
    gate_.HoldAfter(1);  // at the first attempt to find the device
    Click(IDC_UPGRADE);
    ASSERT_TRUE(PumpUntil(Window(), [this] { return Shows(u"Enter application mode:\r\n"); }));

    // An unrelated keyboard, and the system's notifications of it.
    Command(ID_VIRTUAL_PLUG_UNRELATED);
    PumpOnce(Window(), 0);
    SendDeviceChange(Window(), DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE);
    SendDeviceChange(Window(), DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE);
    // The run's log stays, without a banner in the middle of it.
    EXPECT_TRUE(Shows(u"Enter application mode:\r\n"));
    EXPECT_FALSE(Shows(u"NOTICE:\r\n"));

    gate_.Release();
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_TRUE(Shows(u"Update your device OK"));
    EXPECT_FALSE(Shows(u"(1)Must close the main test program."));
    EXPECT_EQ(Title(), "USB Connected");
}

}  // namespace
}  // namespace tarnwick::test
