#include "device/hidapi_platform.h"

#include "device/hardware_platform.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "device/hid_wire_format.h"

namespace tarnwick {

namespace {

constexpr std::size_t kStringUnits = 256;  // what the device may report, terminator included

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
        const Report out = OutputReportBytes(report);
        return hid_write(handle_, out.data(), out.size()) > 0;
    }

    ReadStatus Read(Report& report, std::chrono::milliseconds timeout) override {
        // hidraw delivers the 64 payload bytes without the report-id byte.
        std::array<std::uint8_t, kPayloadSize> payload{};
        const int got =
            hid_read_timeout(handle_, payload.data(), payload.size(), WaitMilliseconds(timeout));
        const ReadStatus status = ReadStatusFromCount(got);
        report = status == ReadStatus::Ok
                     ? InputReportFromPayload(std::span(payload).first(
                           std::min(static_cast<std::size_t>(got), payload.size())))
                     : Report{};
        return status;
    }

private:
    using StringReader = int (*)(hid_device*, wchar_t*, size_t);

    std::optional<std::u16string> ReadString(StringReader reader) {
        wchar_t buffer[kStringUnits] = {};
        if (reader(handle_, buffer, kStringUnits) != 0) {
            return std::nullopt;
        }
        return Utf16FromWide(buffer, kStringUnits - 1);  // the last unit is the terminator's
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
