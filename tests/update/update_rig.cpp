/*
 * Lets tests watch an update worker from outside while it runs against the simulated device. The
 * connection reaches the bus through one wrapper and the worker sleeps through another, and both
 * note each call before acting on it. Log operations arrive in Count, which tallies appended texts
 * under a mutex and then calls the test's hook; the query methods read those tallies, the host's
 * document or the bus traffic. The free functions produce backup bytes and compare results with
 * golden files or with the configuration taken before the run.
 */
#include "tests/update/update_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <variant>

#include "log/writers.h"
#include "tests/test_platform.h"
#include "update/firmware_script.h"

namespace tarnwick::test {

std::filesystem::path TestFolderBase() {
    std::error_code error;
    // The error_code overload answers false instead of throwing where the folder does not exist.
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm", error)) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

TempDir::TempDir(const std::filesystem::path& base) {
    path_ = MakeUniqueTempDir("tarnwick-update", base);
}

TempDir::~TempDir() {
    // Removal errors are swallowed, since an exception leaving a destructor would end the test
    // program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<HidInterface> GatedPlatform::Enumerate() {
    ++enumerations;
    // An unset gate counts as open; calling an empty std::function would throw.
    if (gate && !gate()) {
        return {};
    }
    return inner_.Enumerate();
}

std::unique_ptr<HidDevice> GatedPlatform::Open(const std::string& path) {
    // Noted before the attempt, so an open that fails is listed too.
    opened.push_back(path);
    return inner_.Open(path);
}

void PauseRecordingClock::SleepFor(std::chrono::milliseconds duration) {
    pauses.push_back(duration);
    inner_.SleepFor(duration);
}

// Members are built in the header's declaration order, not in the order written here, so whatever
// is passed to a later member must stay declared before it.
Rig::Rig(RigOptions options)
    : bus(clock, options.scenario, DeviceSettings::Defaults()),
      platform(bus),
      usb(platform, options.hostSettings),
      workerClock(clock),
      host([this](const LogOp& op) { Count(op); },
           [this](int programmed, int total) { progress.emplace_back(programmed, total); }),
      context{usb, host, workerClock, workerLock, EmbeddedFirmwareScript(), dir.Path()} {
    context.wallClock = [] { return kRigWallTime; };
}

void Rig::Count(const LogOp& op) {
    const auto* append = std::get_if<AppendOp>(&op);
    if (append == nullptr) {
        return;
    }
    {
        // The lock ends before the hook runs: the mutex is not recursive, and a hook that calls
        // Appended would otherwise deadlock.
        std::scoped_lock lock(countsMutex_);
        ++counts_[append->entry.text];
    }
    if (onAppend) {
        onAppend(append->entry.text);
    }
}

int Rig::Appended(const std::u16string& text) const {
    std::scoped_lock lock(countsMutex_);
    const auto found = counts_.find(text);
    return found == counts_.end() ? 0 : found->second;
}

std::string Rig::Transcript() const {
    std::string transcript;
    const LogDocument document = host.Document();
    for (const LogOp& op : document.Operations()) {
        transcript += ToJsonLine(op);
        transcript += '\n';
    }
    return transcript;
}

std::vector<std::u16string> Rig::AppendedTexts() const {
    std::vector<std::u16string> texts;
    for (const AppendOp& append : host.Document().Visible()) {
        texts.push_back(append.entry.text);
    }
    return texts;
}

std::map<int, FlashBlock> Rig::ConfigBlocks() const {
    std::map<int, FlashBlock> blocks;
    for (int number = 249; number <= 255; ++number) {
        blocks[number] = bus.Block(number);
    }
    return blocks;
}

std::vector<int> Rig::BlockRequests(std::uint8_t command) const {
    std::vector<int> blocks;
    // Set by a matching request and used by the next report to the device, whose byte 1 is the
    // block number: AA 55 21, then F9, gives 249 for command 0x21. Reports from the device in
    // between leave it set.
    bool numberFollows = false;
    for (const sim::TrafficRecord& record : bus.Traffic()) {
        if (!record.toDevice) {
            continue;
        }
        if (numberFollows) {
            blocks.push_back(record.report[1]);
        }
        numberFollows =
            record.report[1] == 0xAA && record.report[2] == 0x55 && record.report[3] == command;
    }
    return blocks;
}

void ExpectGolden(const std::string& name, const std::string& transcript) {
    const std::filesystem::path path =
        std::filesystem::path(TARNWICK_UPDATE_GOLDEN_DIR) / (name + ".jsonl");
    const char* regenerate = std::getenv("TARNWICK_UPDATE_GOLDEN");
    // Rewriting returns without comparing, so such a run proves nothing about the transcript.
    if (regenerate != nullptr && std::string(regenerate) == "1") {
        std::ofstream(path, std::ios::binary) << transcript;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden " << path << " (TARNWICK_UPDATE_GOLDEN=1 writes it)";
    const std::string expected{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(transcript, expected) << "golden " << path;
}

std::vector<std::uint8_t> BackupPattern(std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(448);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // i * 7 alone repeats every 256 bytes, which would make records 0 and 4 equal; i / 64 adds
        // the record number, so with seed 0x44 they start with 0x44 and 0x48.
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 64);
    }
    // Record 1 is block 254, whose bytes 48-63 are the type text.
    const std::string type = "Saved type";
    // Cleared first, so the ten characters are followed by six zero bytes rather than leftover
    // pattern.
    std::fill(bytes.begin() + 64 + 48, bytes.begin() + 128, 0);
    std::copy(type.begin(), type.end(), bytes.begin() + 64 + 48);
    return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Both maps must hold all of blocks 249 to 255, as at() throws on a missing one. Blocks are
// compared whole, so a change to any byte outside the patched ranges fails too.
void ExpectRestoredAndPatched(const std::map<int, FlashBlock>& before,
                              const std::map<int, FlashBlock>& after) {
    for (int number = 249; number <= 253; ++number) {
        EXPECT_EQ(after.at(number), before.at(number)) << "block " << number;
    }
    FlashBlock patched254 = before.at(254);
    std::fill(patched254.begin() + 16, patched254.begin() + 32, 0);
    FlashBlock patched255 = before.at(255);
    patched255[33] = 0x00;
    patched255[34] = 0x00;
    patched255[35] = 0x01;
    patched255[36] = 0xF4;
    EXPECT_EQ(after.at(254), patched254);
    EXPECT_EQ(after.at(255), patched255);
}

}  // namespace tarnwick::test
