// Drives the device connection against a device whose identity, write results and answers all
// come from the fuzzer, and checks the connection's promises: a read that did not bring a fresh
// answer leaves zeros, a type text is at most 16 units, a success is never claimed on a refused
// answer, and no operation keeps reading for ever from a device that talks without end.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"

#include "device/hid_discovery.h"
#include "device/hid_platform.h"
#include "device/usb_hardware.h"

namespace {

// Aborts instead of using assert, so a broken promise still stops the fuzzer in builds that define
// NDEBUG.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Goes through unsigned char because a negative char would be sign-extended: byte 0xE9 becomes
// 0x00E9, not 0xFFE9.
std::u16string Widen(const std::string& text) {
    std::u16string wide;
    for (const char c : text) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

// Shared by the connection and the fake device, so the manufacturer text the device usually gives
// is the one from the connection's own settings.
const tarnwick::DeviceSettings kSettings = tarnwick::DeviceSettings::Defaults();

// Counts the reads of one operation, so that an endless drain shows as a finding.
struct ReadBudget {
    // Set back to 0 before each operation; the devices a platform opens all count into the same
    // budget.
    int reads = 0;
};

// A device that draws its answers from the shared input at the moment it is asked, so the order of
// the connection's calls decides which bytes mean what. It keeps references, so the input and the
// budget must outlive it.
class FuzzDevice : public tarnwick::HidDevice {
public:
    FuzzDevice(tarnwick::fuzz::FuzzInput& provider, ReadBudget& budget, std::string path)
        : provider_(provider), budget_(budget), path_(std::move(path)) {}

    std::string Path() const override { return path_; }

    std::optional<tarnwick::HidAttributes> GetAttributes() override {
        // Costs one byte. Six of the eight choices give the matching ids, so that many inputs get
        // past discovery; once the input has run out the choice is 0 and there are no attributes.
        switch (provider_.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return std::nullopt;
        case 1:
            return tarnwick::HidAttributes{provider_.ConsumeIntegral<std::uint16_t>(),
                                           provider_.ConsumeIntegral<std::uint16_t>()};
        default:
            return tarnwick::HidAttributes{tarnwick::kVelmoraVendorId, tarnwick::kVelmoraProductId};
        }
    }
    std::optional<std::u16string> GetManufacturerString() override {
        return String(kSettings.manufacturer);
    }
    std::optional<std::u16string> GetProductString() override {
        // This choice is drawn before the one inside String, so a product answer takes at least
        // two bytes while input lasts.
        return String(provider_.ConsumeBool() ? tarnwick::kApplicationProduct
                                              : tarnwick::kBootloaderProduct);
    }
    bool Write(const tarnwick::Report&) override {
        // 240 of the 256 byte values let the write succeed. An exhausted input gives 0, which also
        // succeeds.
        return provider_.ConsumeIntegral<std::uint8_t>() < 240;
    }
    tarnwick::ReadStatus Read(tarnwick::Report& report, std::chrono::milliseconds) override {
        ++budget_.reads;
        // Without this test an exhausted input would yield pick 0 for ever, and so an unending row
        // of all-zero reports.
        if (provider_.remaining_bytes() == 0) {
            return tarnwick::ReadStatus::TimedOut;
        }
        // Values 250 to 255 fail, 220 to 249 time out, and the 220 values below bring a report.
        const std::uint8_t pick = provider_.ConsumeIntegral<std::uint8_t>();
        if (pick >= 250) {
            return tarnwick::ReadStatus::Failed;
        }
        if (pick >= 220) {
            return tarnwick::ReadStatus::TimedOut;
        }
        report.fill(0x5A);  // byte 0 left wrong on purpose: the connection must not trust it
        const std::vector<std::uint8_t> bytes = provider_.ConsumeBytes<std::uint8_t>(64);
        // Near the end of the input fewer than 64 bytes may come back, so the rest is zeroed
        // first; 10 bytes left give 10 data bytes and then zeros. The copy needs room for 64 bytes
        // after byte 0.
        std::fill(report.begin() + 1, report.end(), std::uint8_t{0});
        std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
        return tarnwick::ReadStatus::Ok;
    }

private:
    // Answers with no string, with up to 40 arbitrary bytes, or, in six of eight choices, with
    // `faithful` itself.
    std::optional<std::u16string> String(const std::string& faithful) {
        switch (provider_.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return std::nullopt;
        case 1:
            return Widen(provider_.ConsumeRandomLengthString(40));
        default:
            // The added NUL is part of the string's length, so the connection has to recognise the
            // name with a terminator behind it.
            return Widen(faithful) + u'\0';
        }
    }

    tarnwick::fuzz::FuzzInput& provider_;
    ReadBudget& budget_;
    std::string path_;
};

class FuzzPlatform : public tarnwick::HidPlatform {
public:
    FuzzPlatform(tarnwick::fuzz::FuzzInput& provider, ReadBudget& budget)
        : provider_(provider), budget_(budget) {}

    std::vector<tarnwick::HidInterface> Enumerate() override {
        std::vector<tarnwick::HidInterface> listed;
        const int count = provider_.ConsumeIntegralInRange(0, 3);
        for (int i = 0; i < count; ++i) {
            // The entries differ in their path only, so up to three devices can be listed at once.
            // The list is drawn anew at each call, so devices come and go between operations.
            listed.push_back({"/dev/hidraw" + std::to_string(i), "1-1", std::nullopt});
        }
        return listed;
    }
    std::unique_ptr<tarnwick::HidDevice> Open(const std::string& path) override {
        // One open in eight fails, and so does each open after the input has run out.
        if (provider_.ConsumeIntegralInRange(0, 7) == 0) {
            return nullptr;
        }
        return std::make_unique<FuzzDevice>(provider_, budget_, path);
    }

private:
    tarnwick::fuzz::FuzzInput& provider_;
    ReadBudget& budget_;
};

bool AllZero(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

// All state is local, so an input replays the same way on its own. `connection` is declared last
// and therefore destroyed first, while the platform, the budget and the input it may still reach
// are alive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnwick::fuzz::FuzzInput provider(data, size);
    ReadBudget budget;
    FuzzPlatform platform(provider, budget);
    tarnwick::CUSBHardWare connection(platform, kSettings);

    // At most: the late answers owed (4), the drain of waiting reports (256) and the answers of
    // a page's two halves, twice over for a read-modify-write.
    constexpr int kMaxReadsPerOperation = 2 * (4 + 257) + 2;
    // Choosing a step takes at least one byte, so the loop ends with the input or after 64 steps,
    // whichever comes first.
    for (int step = 0; step < 64 && provider.remaining_bytes() > 0; ++step) {
        budget.reads = 0;
        // One byte modulo 16 picks the operation: 0x14 is 20, which gives case 4. Results dropped
        // with (void) are not checked; those steps count for the state they leave and for the read
        // limit tested after the switch.
        switch (provider.ConsumeIntegralInRange(0, 15)) {
        case 0:
            (void)connection.OpenApplicationDevice();
            break;
        case 1:
            (void)connection.OpenBootloaderDevice();
            break;
        case 2:
            (void)connection.RestartToApplication();
            break;
        case 3: {
            tarnwick::FlashBlock block{};
            block.fill(provider.ConsumeIntegral<std::uint8_t>());
            (void)connection.WriteFlashBlock(provider.ConsumeIntegral<std::uint8_t>(), block);
            break;
        }
        case 4: {
            tarnwick::FlashBlock block;
            // Filled with a non-zero byte so that a failed read which leaves the buffer untouched
            // is caught by AllZero.
            block.fill(0xEE);
            const auto exchange =
                connection.ReadFlashBlock(provider.ConsumeIntegral<std::uint8_t>(), block);
            if (exchange != tarnwick::Exchange::Ok) {
                Check(AllZero(block));
            }
            break;
        }
        case 5:
            (void)connection.RequestBootloader();
            break;
        case 6: {
            tarnwick::FlashBlock info;
            info.fill(0xEE);
            if (connection.ReadDeviceInfo(info) != tarnwick::Exchange::Ok) {
                Check(AllZero(info));
            }
            break;
        }
        case 7:
            if (connection.LoadDeviceInfo() != tarnwick::Exchange::Ok) {
                // A version kept from an earlier successful load must not survive a failed one.
                Check(connection.FirmwareVersionWord() == 0);
            }
            break;
        case 8: {
            const tarnwick::DeviceTypeText type = connection.ReadDeviceType();
            Check(type.text.size() <= 16);
            Check(type.text.find(u'\0') == std::u16string::npos);
            if (type.exchange != tarnwick::Exchange::Ok) {
                Check(type.text.empty());
            }
            break;
        }
        case 9: {
            std::vector<std::uint8_t> buffer(provider.ConsumeIntegralInRange<std::size_t>(0, 80));
            for (auto& byte : buffer) {
                byte = 0xEE;
            }
            if (connection.SendScriptCommand(buffer)) {
                // The buffer held only 0xEE before the call, so 0x20 in byte 1 must have been
                // written by it. The size is tested first, which also keeps the index in range for
                // an empty buffer.
                Check(buffer.size() >= 10 && buffer[1] == 0x20);
            }
            break;
        }
        case 10: {
            // The length is drawn before the bytes, and the line is shorter than that when less
            // input is left. Both sides of the 76-byte limit are reached.
            std::vector<std::uint8_t> line = provider.ConsumeBytes<std::uint8_t>(
                provider.ConsumeIntegralInRange<std::size_t>(0, 255));
            const tarnwick::PageStatus status = connection.ProgramPage(line);
            if (line.size() < 76) {
                Check(!status.answered && status.value == 0);
            }
            break;
        }
        case 11: {
            std::array<std::uint8_t, 16> bytes{};
            bytes.fill(provider.ConsumeIntegral<std::uint8_t>());
            (void)connection.PatchTypeBlock(bytes);
            break;
        }
        case 12:
            (void)connection.PatchConfigBlock();
            break;
        case 13:
            (void)connection.SendTextCommand();
            break;
        case 14:
            // The two ways of asking for an open device must agree, whatever steps came before.
            Check(connection.IsConnected() == !connection.OpenPath().empty());
            break;
        default:
            (void)connection.FirmwareVersionWord();
            break;
        }
        // The limit comes to 2 * 261 + 2 = 524 reads for one step.
        Check(budget.reads <= kMaxReadsPerOperation);
        if (!connection.IsConnected()) {
            // With no device open, every command answers at once and reads nothing.
            budget.reads = 0;
            tarnwick::FlashBlock block{};
            // The page number is fixed, so this extra probe takes no input in the target itself
            // and leaves the following steps' bytes where they were.
            Check(connection.ReadFlashBlock(254, block) == tarnwick::Exchange::NoDevice);
            Check(budget.reads == 0);
        }
    }
    return 0;
}
