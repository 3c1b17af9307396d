#include "device/hidapi_platform.h"

#include "device/hardware_platform.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

namespace tarnwick {

namespace {

constexpr std::size_t kStringUnits = 256;  // what the device may report, terminator included

// hidapi hands out wchar_t text (UTF-32 here); the device link works in UTF-16 code units.
std::u16string ToUtf16(const wchar_t* text) {
    std::u16string out;
    for (std::size_t i = 0; i < kStringUnits && text[i] != 0; ++i) {
        const auto point = static_cast<std::uint32_t>(text[i]);
        if (point >= 0x10000 && point <= 0x10FFFF) {
            const std::uint32_t offset = point - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else if (point < 0x10000) {
            out.push_back(static_cast<char16_t>(point));
        } else {
            out.push_back(u'\uFFFD');
        }
    }
    return out;
}

class HidapiPlatform;

class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(hid_device* handle, std::string path, std::optional<HidAttributes> attributes)
        : handle_(handle), path_(std::move(path)), attributes_(attributes) {}
    ~HidapiDevice() override { hid_close(handle_); }

    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    std::string Path() const override { return path_; }
    std::optional<HidAttributes> GetAttributes() override { return attributes_; }

    std::optional<std::u16string> GetManufacturerString() override {
        return ReadString(&hid_get_manufacturer_string);
    }
    std::optional<std::u16string> GetProductString() override {
        return ReadString(&hid_get_product_string);
    }

    bool Write(const Report& report) override {
        Report out = report;
        out[0] = 0;  // the device uses no numbered reports
        return hid_write(handle_, out.data(), out.size()) > 0;
    }

    ReadStatus Read(Report& report, std::chrono::milliseconds timeout) override {
        report.fill(0);
        const auto waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
            timeout.count(), 0, INT_MAX));
        // hidraw delivers the 64 payload bytes without the report-id byte.
        const int got = hid_read_timeout(handle_, report.data() + 1, kReportSize - 1, waitMs);
        if (got > 0) {
            return ReadStatus::Ok;
        }
        report.fill(0);
        return got == 0 ? ReadStatus::TimedOut : ReadStatus::Failed;
    }

private:
    using StringReader = int (*)(hid_device*, wchar_t*, size_t);

    std::optional<std::u16string> ReadString(StringReader reader) {
        wchar_t buffer[kStringUnits] = {};
        if (reader(handle_, buffer, kStringUnits) != 0) {
            return std::nullopt;
        }
        buffer[kStringUnits - 1] = 0;
        return ToUtf16(buffer);
    }

    hid_device* handle_;
    std::string path_;
    std::optional<HidAttributes> attributes_;
};

class HidapiPlatform final : public HidPlatform {
public:
    HidapiPlatform() : initialised_(hid_init() == 0) {}
    ~HidapiPlatform() override {
        if (initialised_) {
            hid_exit();
        }
    }

    HidapiPlatform(const HidapiPlatform&) = delete;
    HidapiPlatform& operator=(const HidapiPlatform&) = delete;

    std::vector<std::string> Enumerate() override {
        std::lock_guard lock(mutex_);
        return EnumerateLocked();
    }

    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        std::lock_guard lock(mutex_);
        if (!initialised_) {
            return nullptr;
        }
        hid_device* handle = hid_open_path(path.c_str());
        if (handle == nullptr) {
            return nullptr;
        }
        // hidapi 0.13 cannot ask an open device for its ids: take them from the enumeration,
        // and enumerate again when this path was not seen yet.
        auto known = attributes_.find(path);
        if (known == attributes_.end()) {
            EnumerateLocked();
            known = attributes_.find(path);
        }
        std::optional<HidAttributes> attributes;
        if (known != attributes_.end()) {
            attributes = known->second;
        }
        return std::make_unique<HidapiDevice>(handle, path, attributes);
    }

private:
    std::vector<std::string> EnumerateLocked() {
        std::vector<std::string> paths;
        if (!initialised_) {
            return paths;
        }
        hid_device_info* list = hid_enumerate(0, 0);
        attributes_.clear();
        for (const hid_device_info* info = list; info != nullptr; info = info->next) {
            if (info->path == nullptr) {
                continue;
            }
            // hidapi lists an interface once per top-level usage; we want each path once.
            if (std::find(paths.begin(), paths.end(), info->path) == paths.end()) {
                paths.emplace_back(info->path);
            }
            attributes_[info->path] = HidAttributes{info->vendor_id, info->product_id};
        }
        hid_free_enumeration(list);
        return paths;
    }

    std::mutex mutex_;
    bool initialised_;
    std::map<std::string, HidAttributes> attributes_;
};

}  // namespace

std::unique_ptr<HidPlatform> MakeHidapiPlatform() {
    return std::make_unique<HidapiPlatform>();
}

std::unique_ptr<HidPlatform> MakeHardwarePlatform() {
    return MakeHidapiPlatform();
}

}  // namespace tarnwick
