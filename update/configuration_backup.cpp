// Saving configuration blocks 255 down to 249 to "membuff.bin" before the device is erased, and
// writing them back afterwards. The file is seven 64-byte records, block 255 first.
//
// The file is the only copy of the configuration while the device is erased, so it is made to
// survive a power cut: written under a temporary name, brought to the disk, renamed over
// "membuff.bin" and the folder's names brought to the disk, all before the device is asked for
// its boot-loader. A configuration is never thrown away on the way: an earlier "membuff.bin"
// that differs from the device, and blocks found on a device that hold neither erased flash nor
// the file's own records, are first kept under a dated name in the same folder.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "update/backup_store.h"
#include "update/phases.h"

namespace tarnwick {
namespace {

constexpr char16_t kSaveHeading[] = u"Save your device configuration:\r\n";
constexpr char16_t kCreateOk[] = u">Create buffer file is OK.\r\n";
constexpr char16_t kCreateError[] = u">Create buffer file is Error.\r\n";
constexpr char16_t kEarlierFileKept[] = u">Earlier buffer file kept as ";
constexpr char16_t kKeepEarlierFileError[] = u">Keep earlier buffer file is Error.\r\n";
// "membuff.bin" (<why>): left as it is.
constexpr char16_t kEarlierFileUnusable[] = u">Earlier buffer file can not be replaced: ";
constexpr char16_t kEarlierFileLeft[] = u"): left as it is.\r\n";
constexpr char16_t kSaveOk[] = u">Save MCU flash block memory is OK\r\n";
constexpr char16_t kSaveError[] = u">Save MCU flash block memory is Error\r\n";

constexpr char16_t kRestoreHeading[] = u"Recovery your device configuration:\r\n";
constexpr char16_t kReadOk[] = u">Read buffer file is OK.\r\n";
constexpr char16_t kReadError[] = u">Read buffer file is Error.\r\n";
constexpr char16_t kDeviceBlocksError[] = u">Read MCU flash block memory is Error\r\n";
constexpr char16_t kDeviceBlocksKept[] = u">Device blocks kept as ";
constexpr char16_t kKeepDeviceBlocksError[] = u">Keep device blocks is Error.\r\n";
constexpr char16_t kRestoreOk[] = u">Recovery MCU flash block memory is OK\r\n";
constexpr char16_t kRestoreError[] = u">Recovery MCU flash block memory is Error\r\n";

// kBackupTemporaryName: where the save writes before the rename. Whatever a crash leaves there
// never reached "membuff.bin", so the device was never erased after it: it is removed, never
// restored.
// Anything longer at the name is no configuration of ours: it is not read, copied or kept.
constexpr std::size_t kReadLimit = 64 * 1024;
// Kept copies made within one second get a number after the date.
constexpr int kKeptNameTries = 100;

using BackupImage = std::array<std::uint8_t, kBackupFileSize>;
using Bytes = std::vector<std::uint8_t>;

std::uint8_t RecordBlock(int record) {
    return static_cast<std::uint8_t>(kHighestConfigBlock - record);
}

std::span<const std::uint8_t, 64> Record(const BackupImage& image, int record) {
    return std::span<const std::uint8_t, 64>(image.data() + record * 64, 64);
}

// The store the context names, or the platform's own for as long as the phase runs.
class StoreInUse {
public:
    explicit StoreInUse(WorkerContext& context)
        : own_(context.backupStore == nullptr ? MakePlatformBackupStore() : nullptr),
          store_(context.backupStore != nullptr ? *context.backupStore : *own_) {}
    BackupStore* operator->() const { return &store_; }
    BackupStore& operator*() const { return store_; }

private:
    std::unique_ptr<BackupStore> own_;
    BackupStore& store_;
};

// "membuff-20250131T120000Z.bin": sorts by date, and says the time is UTC.
std::string KeptName(std::chrono::system_clock::time_point when, int attempt) {
    using namespace std::chrono;
    const auto day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss time(floor<seconds>(when - day));
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d%02u%02uT%02d%02d%02dZ", kKeptNamePrefix,
                  int(date.year()), unsigned(date.month()), unsigned(date.day()),
                  int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()));
    std::string text = name;
    if (attempt > 0) {
        text += '-';
        text += std::to_string(attempt + 1);
    }
    return text + kKeptNameSuffix;
}

// Writes `bytes` under a new dated name beside "membuff.bin", to the disk; the name, or nothing.
std::optional<std::string> KeepAside(WorkerContext& context, BackupStore& store,
                                     std::span<const std::uint8_t> bytes) {
    const auto now = context.wallClock ? context.wallClock() : std::chrono::system_clock::now();
    for (int attempt = 0; attempt < kKeptNameTries; ++attempt) {
        const std::string name = KeptName(now, attempt);
        const std::filesystem::path path = context.backupDir / name;
        std::unique_ptr<BackupStore::NewFile> file = store.Create(path, BackupStore::Mark::Plain);
        if (!file) {
            continue;  // taken (or the folder refuses every name: the tries run out)
        }
        if (file->Write(bytes) && file->Commit() && store.SyncFolder(context.backupDir)) {
            return name;
        }
        file.reset();
        store.Remove(path);
        return std::nullopt;
    }
    return std::nullopt;
}

// A block answer carries no block number and no check: an error status, random bytes or a
// straggling answer to an earlier request would pass for the block. Two reads that agree are
// taken as the block; anything else is no block at all.
bool ReadBlockTwice(CUSBHardWare& usb, std::uint8_t number, FlashBlock& block) {
    FlashBlock again{};
    return usb.ReadFlashBlock(number, block) == Exchange::Ok &&
           usb.ReadFlashBlock(number, again) == Exchange::Ok && block == again;
}

// Reads the seven blocks, 255 first, handing each to `take`; false at the first block the
// device did not give twice alike, or the first `take` that fails.
template <typename Take>
bool ReadConfiguration(CUSBHardWare& usb, Take take) {
    for (int record = 0; record < kBackupBlockCount; ++record) {
        FlashBlock block{};
        if (!ReadBlockTwice(usb, RecordBlock(record), block) || !take(record, block)) {
            return false;
        }
    }
    return true;
}

// A block write has no answer: reports that went through say nothing about the flash (the
// device may have lost the command, or left the bus). The block counts as written back only when
// it reads back as written; one more write is tried before giving up.
bool WriteBlockChecked(CUSBHardWare& usb, std::uint8_t number, const FlashBlock& block) {
    constexpr int kWriteTries = 2;
    for (int attempt = 0; attempt < kWriteTries; ++attempt) {
        FlashBlock stored{};
        if (!usb.WriteFlashBlock(number, block)) {
            return false;
        }
        if (usb.ReadFlashBlock(number, stored) == Exchange::Ok && stored == block) {
            return true;
        }
    }
    return false;
}

// Writing `file` over `device` loses nothing when every block is erased or already the file's.
bool NothingToLose(const BackupImage& device, const BackupImage& file) {
    for (int record = 0; record < kBackupBlockCount; ++record) {
        const auto own = Record(device, record);
        const bool erased =
            std::all_of(own.begin(), own.end(), [](std::uint8_t byte) { return byte == 0xFF; });
        if (!erased && !std::ranges::equal(own, Record(file, record))) {
            return false;
        }
    }
    return true;
}

// Reads the blocks into the new file and brings it to the disk. Then what "membuff.bin" held
// before (`earlier`), if it is not these very blocks, is kept; only then is the new file put in
// its place.
bool StoreBlocks(WorkerContext& context, BackupStore& store, BackupStore::NewFile& file,
                 const BackupStore::Contents& earlier, const std::filesystem::path& temporary,
                 const std::filesystem::path& path) {
    BackupImage image{};
    const bool stored = ReadConfiguration(context.usb, [&](int record, const FlashBlock& block) {
        std::memcpy(image.data() + record * 64, block.data(), block.size());
        return file.Write(block);
    });
    if (!stored || !file.Commit()) {
        return false;
    }

    if (earlier.found == BackupStore::Found::File &&
        !std::equal(earlier.bytes.begin(), earlier.bytes.end(), image.begin(), image.end())) {
        const std::optional<std::string> kept = KeepAside(context, store, earlier.bytes);
        if (!kept) {
            Log(context.host, PlainRed(kKeepEarlierFileError));
            return false;
        }
        Log(context.host, PlainYellow(kEarlierFileKept + Widen(*kept) + kLineEnd));
        ScrollLogToEnd(context.host);
    }
    return store.Replace(temporary, path) && store.SyncFolder(context.backupDir);
}

// Reads what the device holds and keeps it under a dated name unless writing `image` over it
// loses nothing. False, with its red line, when the blocks could not be read or kept.
bool KeepDeviceBlocks(WorkerContext& context, BackupStore& store, const BackupImage& image) {
    BackupImage device{};
    const bool read = ReadConfiguration(context.usb, [&](int record, const FlashBlock& block) {
        std::memcpy(device.data() + record * 64, block.data(), block.size());
        return true;
    });
    if (!read) {
        Log(context.host, PlainRed(kDeviceBlocksError));
        return false;
    }
    if (NothingToLose(device, image)) {
        return true;
    }
    const std::optional<std::string> kept = KeepAside(context, store, device);
    if (!kept) {
        Log(context.host, PlainRed(kKeepDeviceBlocksError));
        return false;
    }
    Log(context.host, PlainYellow(kDeviceBlocksKept + Widen(*kept) + kLineEnd));
    ScrollLogToEnd(context.host);
    return true;
}

}  // namespace

bool SaveConfiguration(WorkerContext& context) {
    WorkerHost& host = context.host;
    StoreInUse store(context);
    const std::filesystem::path path = context.backupDir / kBackupFileName;
    const std::filesystem::path temporary = context.backupDir / kBackupTemporaryName;

    Log(host, PlainGreen(kSaveHeading));
    ScrollLogToEnd(host);

    // Whatever is at the name may be the only copy of some device's configuration. A file that
    // cannot be read whole (no access, a folder, a pipe, a link, too long) can be neither
    // compared nor kept aside, so it is never replaced: the run stops before anything is erased.
    const BackupStore::Contents earlier = store->Read(path, kReadLimit);
    if (earlier.found == BackupStore::Found::Unusable) {
        Log(host, PlainRed(kEarlierFileUnusable + Widen(kBackupFileName) + u" (" +
                           WidenReason(earlier.why) + kEarlierFileLeft));
        Log(host, PlainRed(kSaveError));
        ScrollLogToEnd(host);
        return false;
    }

    // Created exclusively: whatever was planted at the name (a link included) is never
    // followed or written through. It carries the hidden mark "membuff.bin" has after the
    // rename.
    store->Remove(temporary);
    std::unique_ptr<BackupStore::NewFile> file =
        store->Create(temporary, BackupStore::Mark::Hidden);
    if (!file) {
        Log(host, PlainRed(kCreateError));
        return false;
    }
    Log(host, PlainGreen(kCreateOk));

    if (!StoreBlocks(context, *store, *file, earlier, temporary, path)) {
        file.reset();
        store->Remove(temporary);
        Log(host, PlainRed(kSaveError));
        ScrollLogToEnd(host);
        return false;
    }

    Log(host, PlainGreen(kSaveOk));
    ScrollLogToEnd(host);
    return true;
}

RestoreResult RestoreConfiguration(WorkerContext& context, DeviceBlocks blocks) {
    WorkerHost& host = context.host;
    StoreInUse store(context);
    const std::filesystem::path path = context.backupDir / kBackupFileName;

    Log(host, PlainGreen(kRestoreHeading));
    ScrollLogToEnd(host);

    store->Remove(context.backupDir / kBackupTemporaryName);
    const BackupStore::Contents contents = store->Read(path, kReadLimit);
    if (contents.found != BackupStore::Found::File || contents.bytes.size() != kBackupFileSize) {
        Log(host, PlainRed(kReadError));
        ScrollLogToEnd(host);
        return contents.found == BackupStore::Found::Nothing ? RestoreResult::NoBackup
                                                             : RestoreResult::Unusable;
    }
    BackupImage image{};
    std::copy(contents.bytes.begin(), contents.bytes.end(), image.begin());
    Log(host, PlainGreen(kReadOk));
    ScrollLogToEnd(host);

    // Blocks found as they are may hold a configuration of their own (another device's, when
    // two share the folder): unless they are erased or the file's own, they are kept first.
    if (blocks == DeviceBlocks::AsFound && !KeepDeviceBlocks(context, *store, image)) {
        Log(host, PlainRed(kRestoreError));
        host.ScrollToBottom();
        return RestoreResult::WriteFailed;
    }

    // Every block is tried even after one failed: each one written back is configuration kept.
    bool allWritten = true;
    for (int record = 0; record < kBackupBlockCount; ++record) {
        FlashBlock block{};
        std::memcpy(block.data(), image.data() + record * block.size(), block.size());
        if (!WriteBlockChecked(context.usb, RecordBlock(record), block)) {
            allWritten = false;
        }
    }

    if (!allWritten) {
        // The file stays for a later run to write back.
        Log(host, PlainRed(kRestoreError));
        host.ScrollToBottom();
        return RestoreResult::WriteFailed;
    }
    // The device runs its firmware and holds its configuration again: from this line on a stop
    // loses nothing, whatever the verdict.
    host.SetDeviceAtRisk(false);
    Log(host, PlainGreen(kRestoreOk));
    host.ScrollToBottom();
    // The configuration is on the device now; a file that cannot be removed is written back
    // again by the next run, which loses nothing.
    if (store->Remove(path)) {
        (void)store->SyncFolder(context.backupDir);
    }
    return RestoreResult::Restored;
}

}  // namespace tarnwick
