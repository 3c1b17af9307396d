/*
 * Runs a simulated HID bus on virtual time and checks what a host program sees of it: listings,
 * strings, answers, events and the cost in time. Each test hands a scenario to Start, then sends
 * reports through a handle and compares the answers, the collected events and the clock. A handle
 * belongs to one appearance of the device, so a restart, a replug or the end of the bus kills it
 * and a new one must be opened. A restarting device returns only once the clock has moved on by
 * the configured time. The last test drives the same bus from two real threads.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "device/hid_discovery.h"
#include "tests/sim/sim_test_support.h"

namespace tarnwick::sim::test {
namespace {

// An empty optional turns into a marker text, so a string that could not be read fails the
// comparison with its expected text instead of being dereferenced.
std::string Narrow(const std::optional<std::u16string>& text) {
    return text ? NarrowHidString(*text) : std::string("<unreadable>");
}

TEST_F(BusTest, DeviceShowsItsIdentityInEachMode) {
    for (DeviceMode mode : {DeviceMode::Application, DeviceMode::Bootloader}) {
        Scenario scenario = Quick();
        // Apart from the mode both passes use the same scenario, so a different product string can
        // only come from the mode; the IDs and the manufacturer must stay equal.
        scenario.mode = mode;
        scenario.imageComplete = true;
        Start(scenario);
        auto device = OpenDevice();
        ASSERT_TRUE(device);
        const auto attributes = device->GetAttributes();
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->vendorId, 0x04B4);
        EXPECT_EQ(attributes->productId, 0xE006);
        EXPECT_EQ(Narrow(device->GetManufacturerString()), kManufacturer);
        EXPECT_EQ(Narrow(device->GetProductString()),
                  mode == DeviceMode::Application ? "VelmoraV4" : "VelmoraBootloader");
    }
}

TEST_F(BusTest, ScenarioManufacturerOverridesTheSetting) {
    Scenario scenario = Quick();
    scenario.manufacturer = "Fabrik \xC3\xA4 \xE2\x82\xAC";  // "ä" fits 8 bits, "€" does not
    Start(scenario);
    // The two UTF-8 bytes C3 A4 are the one character U+00E4 and narrow to the byte E4. The three
    // bytes E2 82 AC are U+20AC, a single UTF-16 unit above 0xFF, so they leave one '?' and not
    // three.
    EXPECT_EQ(Narrow(OpenDevice()->GetManufacturerString()), "Fabrik \xE4 ?");
}

TEST_F(BusTest, UnrelatedInterfacesSurroundTheDeviceInEnumerationOrder) {
    Scenario scenario = Quick();
    // The first flag puts an entry before the device in the listing, the second tells whether it
    // can be opened. Entries on the same side keep their order here, which gives keyboard, mouse,
    // device, twin, held.
    scenario.unrelated = {
        {"keyboard", 0x1209, 0x0001, "Keys", "Keyboard", true, true},
        {"twin", 0x04B4, 0xE006, std::nullopt, std::nullopt, false, true},  // no strings
        {"mouse", 0x1209, 0x0002, "Mice", "Mouse", true, true},
        {"held", 0x1209, 0x0003, "Keys", "Held keyboard", false, false},  // never opened
    };
    Start(scenario);
    const std::vector<HidInterface> listed = bus->Enumerate();
    // An ASSERT, because the indexes up to 4 below would run past the end of a shorter list.
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_NE(listed[0].path.find("keyboard"), std::string::npos);
    EXPECT_NE(listed[1].path.find("mouse"), std::string::npos);
    EXPECT_EQ(listed[2].path, bus->DevicePath());
    EXPECT_EQ(listed[2].location, kDefaultLocation);
    EXPECT_EQ(listed[0].location, "0-1");  // each unrelated interface at a port of its own
    // The port follows the place in the scenario's list, not in the enumeration: the twin is the
    // second entry there and gets 0-2, although it is listed fourth.
    EXPECT_EQ(listed[3].location, "0-2");
    EXPECT_NE(listed[3].path.find("twin"), std::string::npos);
    EXPECT_NE(listed[4].path.find("held"), std::string::npos);
    EXPECT_FALSE(bus->Open(listed[4].path));

    auto twin = bus->Open(listed[3].path);
    ASSERT_TRUE(twin);
    EXPECT_EQ(twin->GetAttributes()->productId, 0xE006);
    EXPECT_FALSE(twin->GetManufacturerString());
    // The search walks past the device to the twin, whose strings cannot be read: result 2.
    EXPECT_EQ(FindHidDevice(*bus, 0x04B4, kManufacturer, 0xE006, "VelmoraBootloader").result,
              kStringsUnreadable);
    // With the product name the device really shows, the device itself matches, and the twin's
    // missing strings no longer decide the result.
    EXPECT_EQ(FindHidDevice(*bus, 0x04B4, kManufacturer, 0xE006, "VelmoraV4").result, kFound);
}

TEST_F(BusTest, ApplicationAnswersDeviceInformationAndBlockReads) {
    Scenario scenario = Quick();
    scenario.version = 0x0015;
    scenario.typeText = "Bench unit";
    scenario.blocks[200] = Filled(0x5A);
    Start(scenario);
    auto device = OpenDevice();
    Report answer{};
    ASSERT_EQ(Ask(*device, {Command(0xFF)}, answer), ReadStatus::Ok);
    // The version comes low byte first: 0x0015 gives 0x15 in byte 2 and 0x00 in byte 3.
    EXPECT_EQ(answer[2], 0x15);
    EXPECT_EQ(answer[3], 0x00);

    struct Case {
        int block;
        FlashBlock expected;
    };
    // Block 254 carries the type text from byte 48 on. "Bench unit" fills bytes 48 to 57, bytes 58
    // to 63 are zero, and the 48 bytes before the text keep the usual pattern.
    FlashBlock type = Pattern(254);
    std::fill(type.begin() + 48, type.end(), 0);
    std::copy_n("Bench unit", 10, type.begin() + 48);
    // Blocks 255 and 0 are the two ends of the range and hold the default pattern, 200 is set by
    // the scenario, and 254 mixes the pattern with the type text.
    for (const Case& c :
         {Case{255, Pattern(255)}, Case{0, Pattern(0)}, Case{200, Filled(0x5A)}, Case{254, type}}) {
        ASSERT_EQ(Ask(*device, {Command(0x21), Payload({static_cast<std::uint8_t>(c.block), 0x40})},
                      answer),
                  ReadStatus::Ok);
        // Block data starts at byte 1 of a report, so byte 0 is left out of the comparison.
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), answer.begin() + 1))
            << c.block;
    }
}

TEST_F(BusTest, BlockWriteThenReadGivesTheDataBackAndTextCommandIsRecorded) {
    Start(Quick());
    auto device = OpenDevice();
    FlashBlock data{};
    for (int i = 0; i < 64; ++i) {
        // Values run from 200 down to 137, all different, so a shifted or swapped byte would show.
        data[i] = static_cast<std::uint8_t>(200 - i);
    }
    Report dataReport{};
    std::copy(data.begin(), data.end(), dataReport.begin() + 1);
    // A block write takes three reports in this order: the command, the block number, then the 64
    // data bytes.
    WriteAll(*device, {Command(0x20), Payload({251}), dataReport});
    EXPECT_EQ(bus->Block(251), data);
    Report answer{};
    EXPECT_EQ(device->Read(answer, milliseconds(0)),
              ReadStatus::TimedOut);  // a write has no answer

    Report text = Payload({0xAA, 0x55, 0x40, 0xFF, 0x20, 0x01, 0x01, 'T', 'E', 'X', 'T'});
    WriteAll(*device, {text});
    ASSERT_EQ(bus->TextCommands().size(), 1u);
    EXPECT_EQ(bus->TextCommands()[0], text);
}

TEST_F(BusTest, UnknownCommandGetsNoAnswer) {
    Start(Quick());
    auto device = OpenDevice();
    Report answer{};
    const milliseconds before = Now();
    EXPECT_EQ(Ask(*device, {Command(0x77)}, answer), ReadStatus::TimedOut);
    // Exactly 1000 ms also means that sending the command cost nothing under Quick(); a scenario
    // with a USB time would add to it.
    EXPECT_EQ(Now() - before, milliseconds(1000));  // the whole time bound was spent waiting
    EXPECT_EQ(Ask(*device, {Payload({0x01, 0x02})}, answer), ReadStatus::TimedOut);
}

TEST_F(BusTest, RestartReenumeratesUnderANewPathAfterTheConfiguredTime) {
    Start(Quick());
    auto device = OpenDevice();
    const std::string oldPath = bus->DevicePath();
    ASSERT_TRUE(device->Write(Command(0xFD)));
    // The removal is reported before Write returns, without any movement of the clock.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, BusEvent::Kind::Removal);
    EXPECT_EQ(events[0].path, oldPath);
    EXPECT_TRUE(events[0].velmora);
    EXPECT_TRUE(bus->Enumerate().empty());

    // The old handle is dead from the removal on.
    Report answer{};
    EXPECT_FALSE(device->Write(Command(0xFF)));
    // Failed, not TimedOut: a caller can tell a dead handle from a device that stays silent.
    EXPECT_EQ(device->Read(answer, milliseconds(100)), ReadStatus::Failed);
    EXPECT_FALSE(device->GetAttributes());

    // One millisecond short of the 1500 ms restart. Had the failed read used up its 100 ms, 1599
    // ms would have passed and the device would already be back.
    clock.Advance(milliseconds(1499));  // a failed read returns at once: no time went by
    EXPECT_FALSE(bus->DevicePresent());
    clock.Advance(milliseconds(1));
    EXPECT_TRUE(bus->DevicePresent());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, BusEvent::Kind::Arrival);
    EXPECT_NE(events[1].path, oldPath);
    EXPECT_EQ(bus->Mode(), DeviceMode::Application);
    EXPECT_EQ(Narrow(OpenDevice()->GetProductString()), "VelmoraV4");
    EXPECT_FALSE(device->Write(Command(0xFF)));  // still dead: it belongs to the old appearance
}

TEST_F(BusTest, UnlockWithTheRightKeyEntersTheBootloader) {
    struct Case {
        std::string key;
        std::uint8_t byte26;
        bool enters;
    };
    const std::string right = kUnlockText;
    std::string wrongLast = right;
    wrongLast.back() = 'x';
    // One case enters and three are refused: a wrong last character, a key cut to 24 characters,
    // and the right key followed by a byte that is not zero.
    for (const Case& c : {Case{right, 0, true}, Case{wrongLast, 0, false},
                          Case{right.substr(0, 24), 0, false}, Case{right, 'Z', false}}) {
        // The counts below are per case, so the events of the case before must go first.
        events.clear();
        Start(Quick());
        auto device = OpenDevice();
        Report unlock = UnlockReport(c.key);
        unlock[26] = c.byte26;
        WriteAll(*device, {Command(0xFE), unlock});
        // The refused cases wait as well: a device that restarted after all would be back by now
        // and leave two events.
        clock.Advance(milliseconds(1500));
        // A request counts even when the key after it is refused.
        EXPECT_EQ(bus->BootloaderRequests(), 1);
        EXPECT_EQ(bus->Mode(), c.enters ? DeviceMode::Bootloader : DeviceMode::Application)
            << c.key;
        EXPECT_EQ(events.size(), c.enters ? 2u : 0u);
        EXPECT_EQ(Narrow(OpenDevice()->GetProductString()),
                  c.enters ? "VelmoraBootloader" : "VelmoraV4");
    }
}

TEST_F(BusTest, EachReportCostsUsbTime) {
    Scenario scenario = Quick();
    scenario.usbMs = 3;
    Start(scenario);
    auto device = OpenDevice();
    const milliseconds start = Now();
    ASSERT_TRUE(device->Write(Command(0xFF)));
    EXPECT_EQ(Now() - start, milliseconds(3));
    Report answer{};
    ASSERT_EQ(device->Read(answer, milliseconds(1000)), ReadStatus::Ok);
    EXPECT_EQ(Now() - start, milliseconds(6));
    const auto traffic = bus->Traffic();
    ASSERT_EQ(traffic.size(), 2u);
    // A record bears the time at which its transfer begins: the write at 0 ms, the answer at 3 ms,
    // although the read ends at 6 ms.
    EXPECT_EQ(traffic[0].time, start);
    EXPECT_EQ(traffic[1].time, start + milliseconds(3));
}

TEST_F(BusTest, HandlersMayEnumerateAndOpenDuringDelivery) {
    Start(Quick());
    auto device = OpenDevice();
    std::vector<std::string> productsSeen;
    // The handler calls back into the bus, which would deadlock if events were delivered under a
    // non-recursive lock that Enumerate or Open also takes.
    bus->Subscribe([&](const BusEvent& event) {
        if (event.kind != BusEvent::Kind::Arrival) {
            return;
        }
        for (const HidInterface& listed : bus->Enumerate()) {
            auto opened = bus->Open(listed.path);
            productsSeen.push_back(Narrow(opened->GetProductString()));
        }
    });
    WriteAll(*device, {Command(0xFE), UnlockReport(kUnlockText)});
    clock.Advance(milliseconds(1500));
    // A single entry shows that the handler ran for one arrival, and that the device already
    // listed itself in its new mode by then.
    EXPECT_EQ(productsSeen, std::vector<std::string>{"VelmoraBootloader"});
}

TEST_F(BusTest, OperatorPlugsAndUnplugs) {
    Start(Quick());
    bus->PlugUnrelated();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, BusEvent::Kind::Arrival);
    EXPECT_FALSE(events[0].velmora);
    const auto listed = bus->Enumerate();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].path, events[0].path);  // a plugged keyboard comes after the device
    auto keyboard = bus->Open(events[0].path);
    EXPECT_NE(keyboard->GetAttributes()->vendorId, 0x04B4);

    bus->UnplugUnrelated();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, BusEvent::Kind::Removal);
    EXPECT_EQ(events[1].path, events[0].path);
    EXPECT_FALSE(keyboard->GetAttributes());
    EXPECT_TRUE(bus->DevicePresent());

    // An operator's actions take effect at once; unlike a restart, they need no movement of the
    // clock.
    bus->UnplugDevice();
    EXPECT_FALSE(bus->DevicePresent());
    bus->PlugDevice();
    EXPECT_TRUE(bus->DevicePresent());
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(events[2].velmora && events[2].kind == BusEvent::Kind::Removal);
    EXPECT_TRUE(events[3].velmora && events[3].kind == BusEvent::Kind::Arrival);
}

TEST_F(BusTest, AbsentDeviceComesWhenPlugged) {
    Scenario scenario = Quick();
    scenario.present = false;
    Start(scenario);
    EXPECT_TRUE(bus->Enumerate().empty());
    bus->PlugDevice();
    EXPECT_EQ(bus->Enumerate().size(), 1u);
    EXPECT_EQ(bus->Mode(), DeviceMode::Application);
}

TEST_F(BusTest, ReplacedScenarioIsAnnouncedAsAReplug) {
    Start(Quick());
    auto device = OpenDevice();
    Scenario boot = Quick();
    boot.mode = DeviceMode::Bootloader;
    boot.imageComplete = false;
    boot.unrelated = {{"mouse", 0x1209, 0x0002, "Mice", "Mouse", true, true}};
    bus->ReplaceScenario(boot);
    // The device leaves first, then the mouse arrives, then the device comes back, so a handler
    // sees the new surroundings before the new device.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].velmora && events[0].kind == BusEvent::Kind::Removal);
    EXPECT_TRUE(!events[1].velmora && events[1].kind == BusEvent::Kind::Arrival);
    EXPECT_TRUE(events[2].velmora && events[2].kind == BusEvent::Kind::Arrival);
    EXPECT_EQ(bus->Mode(), DeviceMode::Bootloader);
    // A device is present again, but this handle belongs to the one that was replaced.
    EXPECT_FALSE(device->Write(Command(0xFF)));
    EXPECT_EQ(bus->Enumerate().size(), 2u);
}

TEST_F(BusTest, HandleOutlivingTheBusFails) {
    Start(Quick());
    auto device = OpenDevice();
    // The handle is still held here, so it must notice that its bus is gone and fail as if
    // unplugged.
    bus.reset();
    Report answer{};
    EXPECT_FALSE(device->Write(Command(0xFF)));
    EXPECT_EQ(device->Read(answer, milliseconds(10)), ReadStatus::Failed);
}

}  // namespace
}  // namespace tarnwick::sim::test

namespace tarnwick::sim::test {
namespace {

// A worker asks while another thread watches the bus, as the desktop program does.
TEST_F(BusTest, WorkerAndWatcherShareTheBus) {
    Start(Quick());
    // Atomic, since two threads drive the bus and the test does not fix which of them runs the
    // handler.
    std::atomic<int> arrivals{0};
    bus->Subscribe([&](const BusEvent& event) {
        if (event.kind == BusEvent::Kind::Arrival) {
            ++arrivals;
            for (const HidInterface& listed : bus->Enumerate()) {
                auto opened = bus->Open(listed.path);
                (void)opened;
            }
        }
    });
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            bus->Poll();
            for (const HidInterface& listed : bus->Enumerate()) {
                auto opened = bus->Open(listed.path);
                // The worker may restart the device between Enumerate and Open, so a path just
                // listed can already be gone.
                if (opened) {
                    (void)opened->GetProductString();
                }
            }
        }
    });
    int answered = 0;
    for (int restart = 0; restart < 20; ++restart) {
        auto device = OpenDevice();
        Report answer{};
        // Plain conditions and a count instead of an ASSERT, which would return while the watcher
        // is still joinable and so end the whole process.
        if (device && Ask(*device, {Command(0xFF)}, answer) == ReadStatus::Ok) {
            ++answered;
        }
        if (device) {
            EXPECT_TRUE(device->Write(Command(0xFD)));
        }
        // The device must be back before the next round opens it, and the move of the clock brings
        // it back without any real waiting.
        clock.Advance(milliseconds(1500));
    }
    done = true;
    watcher.join();
    EXPECT_EQ(answered, 20);
    // Read after the join, so an arrival the watcher was still handling is counted. The first
    // appearance came before Subscribe, which leaves one arrival per restart.
    EXPECT_EQ(arrivals.load(), 20);
}

}  // namespace
}  // namespace tarnwick::sim::test
