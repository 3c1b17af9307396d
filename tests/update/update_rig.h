#pragma once

// A worker's whole world on the virtual device and clock: bus, connection, host, locks and a
// fresh temporary folder for "membuff.bin".

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device/usb_hardware.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_clock.h"
#include "update/document_host.h"
#include "update/workers.h"

namespace tarnwick::test {

// Lines several suites look for: the two verdicts, and the restore's failure to read the backup.
inline constexpr char16_t kUpdateOk[] = u"\r\nUpdate your device OK\r\n";
inline constexpr char16_t kUpdateFailed[] = u"\r\nUpdate your device failed\r\n";
inline constexpr char16_t kReadError[] = u">Read buffer file is Error.\r\n";

// Where test folders go: TMPDIR when set, else a memory file system when there is one (the
// backup flushes its file and folder, which costs nothing there), else the system's temporary
// folder.
std::filesystem::path TestFolderBase();

class TempDir {
public:
    explicit TempDir(const std::filesystem::path& base = TestFolderBase());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Passes the bus through, except that the device (and everything else) is hidden while the
// gate says so: the tests' hand on the cable, keyed to what the worker has logged.
class GatedPlatform final : public HidPlatform {
public:
    explicit GatedPlatform(HidPlatform& inner) : inner_(inner) {}
    std::vector<HidInterface> Enumerate() override;
    std::unique_ptr<HidDevice> Open(const std::string& path) override;

    std::function<bool()> gate;
    int enumerations = 0;
    std::vector<std::string> opened;  // every path opened, in order

private:
    HidPlatform& inner_;
};

// Sums the pauses the worker makes, on top of the virtual clock.
class PauseRecordingClock final : public Clock {
public:
    explicit PauseRecordingClock(Clock& inner) : inner_(inner) {}
    std::chrono::milliseconds Now() const override { return inner_.Now(); }
    void SleepFor(std::chrono::milliseconds duration) override;

    std::vector<std::chrono::milliseconds> pauses;

private:
    Clock& inner_;
};

// The date every rig's worker sees: kept configurations get the name below.
inline constexpr std::chrono::sys_seconds kRigWallTime =
    std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + std::chrono::hours{12};
inline constexpr char kRigKeptName[] = "membuff-20250131T120000Z.bin";

struct RigOptions {
    sim::Scenario scenario{};
    // The connection's settings; the device always has the defaults (so a different unlock text
    // here is a wrong key).
    DeviceSettings hostSettings = DeviceSettings::Defaults();
};

class Rig {
public:
    explicit Rig(RigOptions options = {});

    // How many times this exact text was appended so far.
    int Appended(const std::u16string& text) const;
    // Every ShowProgress call.
    std::vector<std::pair<int, int>> progress;
    // Called with every appended text, on the worker's thread.
    std::function<void(const std::u16string&)> onAppend;

    std::filesystem::path BackupFile() const { return dir.Path() / "membuff.bin"; }
    // Transcript of every log op, one ToJsonLine per line.
    std::string Transcript() const;
    std::vector<std::u16string> AppendedTexts() const;
    std::map<int, FlashBlock> ConfigBlocks() const;
    // The block numbers of every read (0x21) or write (0x20) sent to the device, in order.
    std::vector<int> BlockRequests(std::uint8_t command) const;

    sim::VirtualClock clock;
    sim::VirtualBus bus;
    GatedPlatform platform;
    CUSBHardWare usb;
    PauseRecordingClock workerClock;
    DocumentHost host;
    std::recursive_mutex workerLock;
    TempDir dir;
    WorkerContext context;

private:
    void Count(const LogOp& op);

    mutable std::mutex countsMutex_;
    std::map<std::u16string, int> counts_;
};

// Compares with tests/update/golden/<name>.jsonl; TARNWICK_UPDATE_GOLDEN=1 rewrites the file.
void ExpectGolden(const std::string& name, const std::string& transcript);

// 448 bytes of recognisable records.
std::vector<std::uint8_t> BackupPattern(std::uint8_t seed);
void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);

// The configuration as the device should hold it after a run that restored `before`: as it was,
// but for the two fields that the post-upgrade settings change.
void ExpectRestoredAndPatched(const std::map<int, FlashBlock>& before,
                              const std::map<int, FlashBlock>& after);

}  // namespace tarnwick::test
