// The connection is shared by the worker and the desktop program's thread: an open on one thread
// must never come between another thread's request and its answer, nor an exchange into the
// middle of an open. Each case holds the connection on one thread, stopped inside the device or
// the platform, until the other thread is asleep on the lock (or, were the lock missing, has got
// through to the device or the platform); then lets go and checks the order things happened in.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

#include "device/usb_hardware.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

constexpr char kManufacturer[] = "velmora.example";

enum class Role { Setup, Holder, Contender };
thread_local Role role = Role::Setup;

// What the fakes saw, in the order it happened, with the thread's role.
class Timeline {
public:
    void Note(const std::string& what) {
        const int at = next_++;
        if (role == Role::Contender) {
            contenderArrived_ = true;
        }
        std::lock_guard lock(mutex_);
        events_.push_back({at, role, what});
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    bool ContenderArrived() const { return contenderArrived_; }

    // Every holder event comes before every contender event; both were there.
    ::testing::AssertionResult HolderFinishedFirst() const {
        std::lock_guard lock(mutex_);
        int lastHolder = -1;
        int firstContender = -1;
        std::string seen;
        for (const Event& event : events_) {
            seen += (event.role == Role::Holder ? " holder:" : " contender:") + event.what;
            if (event.role == Role::Holder) {
                lastHolder = std::max(lastHolder, event.at);
            } else if (event.role == Role::Contender &&
                       (firstContender < 0 || event.at < firstContender)) {
                firstContender = event.at;
            }
        }
        if (lastHolder < 0 || firstContender < 0 || firstContender < lastHolder) {
            return ::testing::AssertionFailure() << "events:" << seen;
        }
        return ::testing::AssertionSuccess();
    }

private:
    struct Event {
        int at;
        Role role;
        std::string what;
    };
    std::atomic<int> next_{0};
    std::atomic<bool> contenderArrived_{false};
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Stops the first thread that passes it after Arm() until Release().
class Gate {
public:
    void Arm() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    void Pass() {
        std::unique_lock lock(mutex_);
        if (!armed_) {
            return;
        }
        armed_ = false;
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    void WaitReached() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool reached_ = false;
    bool released_ = false;
};

// A device that answers every waiting read at once (bytes 1-2 = 01 20, then a count), except the
// one the read gate stops. Reads that only take what is waiting find nothing.
class GatedDevice final : public HidDevice {
public:
    GatedDevice(std::string path, std::u16string product, Timeline& timeline, Gate& readGate)
        : path_(std::move(path)),
          product_(std::move(product)),
          timeline_(timeline),
          readGate_(readGate) {}
    ~GatedDevice() override { timeline_.Note("close " + path_); }

    std::string Path() const override { return path_; }
    std::optional<HidAttributes> GetAttributes() override { return HidAttributes{0x04B4, 0xE006}; }
    std::optional<std::u16string> GetManufacturerString() override { return u"velmora.example"; }
    std::optional<std::u16string> GetProductString() override { return product_; }
    bool Write(const Report&) override {
        timeline_.Note("write " + path_);
        return true;
    }
    ReadStatus Read(Report& report, std::chrono::milliseconds timeout) override {
        if (timeout == 0ms) {
            return ReadStatus::TimedOut;
        }
        // Nothing of this handle is touched once the gate opens: were the lock missing, the other
        // thread's open would have closed it under the read.
        Timeline& timeline = timeline_;
        const std::string path = path_;
        timeline.Note("read " + path);
        readGate_.Pass();
        report = Answer();
        timeline.Note("answer " + path);
        return ReadStatus::Ok;
    }

    static Report Answer() {
        Report report{};
        std::iota(report.begin() + 1, report.end(), std::uint8_t{0});
        report[1] = 0x01;
        report[2] = 0x20;
        return report;
    }

private:
    std::string path_;
    std::u16string product_;
    Timeline& timeline_;
    Gate& readGate_;
};

// The application and the boot-loader side by side; the enumerate gate stops an open inside.
class GatedPlatform final : public HidPlatform {
public:
    GatedPlatform(Timeline& timeline, Gate& readGate, Gate& enumerateGate)
        : timeline_(timeline), readGate_(readGate), enumerateGate_(enumerateGate) {}

    std::vector<HidInterface> Enumerate() override {
        timeline_.Note("enumerate");
        enumerateGate_.Pass();
        timeline_.Note("enumerated");
        return {{"/dev/hidraw1", "1-1", std::nullopt}, {"/dev/hidraw2", "1-1", std::nullopt}};
    }
    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        timeline_.Note("open " + path);
        const std::u16string product = path == "/dev/hidraw1" ? u"VelmoraV4" : u"VelmoraBootloader";
        return std::make_unique<GatedDevice>(path, product, timeline_, readGate_);
    }

private:
    Timeline& timeline_;
    Gate& readGate_;
    Gate& enumerateGate_;
};

#if defined(__linux__)
// True while the thread sleeps in the kernel, as one waiting for a lock held elsewhere does.
bool Sleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');  // the command name may hold anything
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}
#endif

struct LockCase {
    const char* name;
    bool holderStopsInRead;  // else inside the platform's enumeration (an open)
    std::function<void(CUSBHardWare&)> holder;
    std::function<void(CUSBHardWare&)> contender;
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceLockTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(DeviceLockTest, OtherThreadWaitsForTheWholeStep) {
#if !defined(__linux__)
    GTEST_SKIP() << "needs to see a thread asleep (/proc)";
#else
    const LockCase& c = GetParam();
    Timeline timeline;
    Gate readGate;
    Gate enumerateGate;
    GatedPlatform platform(timeline, readGate, enumerateGate);
    DeviceSettings settings = DeviceSettings::Defaults();
    settings.manufacturer = kManufacturer;
    CUSBHardWare hw(platform, settings);
    ASSERT_EQ(hw.OpenApplicationDevice(), 0);
    timeline.Clear();

    (c.holderStopsInRead ? readGate : enumerateGate).Arm();
    std::thread holder([&] {
        role = Role::Holder;
        c.holder(hw);
    });
    (c.holderStopsInRead ? readGate : enumerateGate).WaitReached();

    std::atomic<pid_t> contenderTid{0};
    std::thread contender([&] {
        role = Role::Contender;
        contenderTid = gettid();
        c.contender(hw);
    });
    while (contenderTid == 0) {
        std::this_thread::yield();
    }
    while (!timeline.ContenderArrived() && !Sleeping(contenderTid)) {
        std::this_thread::yield();
    }
    readGate.Release();
    enumerateGate.Release();
    holder.join();
    contender.join();

    EXPECT_TRUE(timeline.HolderFinishedFirst());
#endif
}

// What each side does; the checks of their results are in the cases themselves.
void ReadInfo(CUSBHardWare& hw) {
    FlashBlock info{};
    EXPECT_EQ(hw.ReadDeviceInfo(info), Exchange::Ok);
    EXPECT_EQ(info[0], 0x01);
    EXPECT_EQ(info[1], 0x20);
}

void ProgramOnePage(CUSBHardWare& hw) {
    std::vector<std::uint8_t> line(80);
    std::iota(line.begin(), line.end(), std::uint8_t{0x10});
    const PageStatus status = hw.ProgramPage(line);
    EXPECT_TRUE(status.answered);
    EXPECT_EQ(status.value, 0x012120u);
}

void PatchConfig(CUSBHardWare& hw) {
    EXPECT_TRUE(hw.PatchConfigBlock());
}

void OpenBootloader(CUSBHardWare& hw) {
    EXPECT_EQ(hw.OpenBootloaderDevice(), 0);
    EXPECT_EQ(hw.OpenPath(), "/dev/hidraw2");
}

void OpenApplication(CUSBHardWare& hw) {
    EXPECT_EQ(hw.OpenApplicationDevice(), 0);
    EXPECT_EQ(hw.OpenPath(), "/dev/hidraw1");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DeviceLockTest,
    ::testing::Values(
        // An open waits for the answer of a one-report request...
        LockCase{"OpenWaitsForTheDeviceInformation", true, ReadInfo, OpenBootloader},
        // ...for both halves of a page and their answers...
        LockCase{"OpenWaitsForBothHalvesOfAPage", true, ProgramOnePage, OpenBootloader},
        // ...and for the write that ends a read-modify-write.
        LockCase{"OpenWaitsForTheWriteBackOfAPatch", true, PatchConfig, OpenBootloader},
        // An exchange waits for an open to finish, and then goes to the new handle.
        LockCase{"ExchangeWaitsForAnOpen", false, OpenApplication, ReadInfo}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
