#include "device/hidapi_platform.h"

#include "device/hardware_platform.h"

#include <hidapi/hidapi.h>
#include <libudev.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "device/hid_wire_format.h"
#include "device/usb_location.h"

namespace tarnwick {

namespace {

constexpr std::size_t kStringUnits = 256;  // what the device may report, terminator included

// The USB port location of the device a hidraw node belongs to ("1-2.3"), from sysfs through
// udev: the node's USB device ancestor, its bus number and port chain. Never the node's own
// number, which the system hands out anew on every plug. Empty when the node is not on USB or
// udev does not know it.
std::string UsbLocationOfNode(udev* context, const std::string& node) {
    if (context == nullptr) {
        return {};
    }
    struct stat status {};
    udev_device* device = nullptr;
    if (::stat(node.c_str(), &status) == 0 && S_ISCHR(status.st_mode)) {
        device = udev_device_new_from_devnum(context, 'c', status.st_rdev);
    }
    if (device == nullptr) {
        return {};
    }
    std::string location;
    // Owned by `device`: released with it.
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    if (usb != nullptr) {
        const auto text = [](const char* value) { return value == nullptr ? "" : value; };
        location = UsbPortLocation(text(udev_device_get_sysattr_value(usb, "busnum")),
                                   text(udev_device_get_sysattr_value(usb, "devpath")),
                                   text(udev_device_get_sysname(usb)));
    }
    udev_device_unref(device);
    return location;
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
    HidapiPlatform() : initialised_(hid_init() == 0), udev_(udev_new()) {}
    ~HidapiPlatform() override {
        if (udev_ != nullptr) {
            udev_unref(udev_);
        }
        if (initialised_) {
            hid_exit();
        }
    }

    HidapiPlatform(const HidapiPlatform&) = delete;
    HidapiPlatform& operator=(const HidapiPlatform&) = delete;

    std::vector<HidInterface> Enumerate() override {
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
        auto known = listed_.find(path);
        if (known == listed_.end()) {
            EnumerateLocked();
            known = listed_.find(path);
        }
        std::optional<HidAttributes> attributes;
        if (known != listed_.end()) {
            attributes = known->second.ids;
        }
        return std::make_unique<HidapiDevice>(handle, path, attributes);
    }

private:
    std::vector<HidInterface> EnumerateLocked() {
        std::vector<HidInterface> listed;
        if (!initialised_) {
            return listed;
        }
        hid_device_info* list = hid_enumerate(0, 0);
        listed_.clear();
        for (const hid_device_info* info = list; info != nullptr; info = info->next) {
            if (info->path == nullptr) {
                continue;
            }
            // hidapi lists an interface once per top-level usage; we want each path once.
            const std::string path = info->path;
            if (listed_.contains(path)) {
                continue;
            }
            const HidInterface item{path, UsbLocationOfNode(udev_, path),
                                    HidAttributes{info->vendor_id, info->product_id}};
            listed.push_back(item);
            listed_[path] = item;
        }
        hid_free_enumeration(list);
        return listed;
    }

    std::mutex mutex_;
    bool initialised_;
    udev* udev_;  // guarded by mutex_: a udev context is not thread-safe
    std::map<std::string, HidInterface> listed_;  // the last enumeration, by path
};

}  // namespace

std::unique_ptr<HidPlatform> MakeHidapiPlatform() {
    return std::make_unique<HidapiPlatform>();
}

std::unique_ptr<HidPlatform> MakeHardwarePlatform() {
    return MakeHidapiPlatform();
}

}  // namespace tarnwick
