// The HID platform of real hardware on Windows: SetupAPI lists the HID device interfaces, hid.dll
// tells their ids and strings, and reports travel through overlapped ReadFile / WriteFile so that
// every read and every write has a time bound.

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

// The property keys are defined here, in the one file that asks for them.
#include <initguid.h>

#include <devpkey.h>

// mingw-w64's hidsdi.h (and the hidpi.h it includes) declare C functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <vector>

#include "device/hardware_platform.h"
#include "device/hid_platform_win32.h"
#include "device/hid_location_win32.h"
#include "device/usb_location.h"
#include "device/unique_handle_win32.h"
#include "device/wide_text_win32.h"

namespace tarnwick {

namespace {

// HidD_Get*String take the buffer's size in bytes; 512 bytes hold 255 characters and the
// terminating zero.
constexpr ULONG kStringBytes = 512;
constexpr std::size_t kStringUnits = kStringBytes / sizeof(wchar_t);

// A device that stops taking reports (its endpoint refuses them) must not hang a run: a write
// that has not gone through by then is cancelled and counts as failed. A report takes 1 ms at
// full speed.
constexpr DWORD kWriteTimeoutMs = 1000;

// Destroys the SetupAPI device information list it holds.
class DeviceInfoList {
public:
    explicit DeviceInfoList(HDEVINFO list) : list_(list) {}
    ~DeviceInfoList() {
        if (Valid()) {
            ::SetupDiDestroyDeviceInfoList(list_);
        }
    }
    DeviceInfoList(const DeviceInfoList&) = delete;
    DeviceInfoList& operator=(const DeviceInfoList&) = delete;

    HDEVINFO Get() const { return list_; }
    bool Valid() const { return list_ != INVALID_HANDLE_VALUE; }

private:
    HDEVINFO list_;
};

// Input and output report lengths as the device's report descriptor gives them (report id byte
// included); 0 when the device has no such report.
struct ReportLengths {
    std::size_t input = 0;
    std::size_t output = 0;
};

ReportLengths QueryReportLengths(HANDLE device) {
    ReportLengths lengths;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!::HidD_GetPreparsedData(device, &preparsed)) {
        return lengths;
    }
    HIDP_CAPS caps{};
    if (::HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
        lengths.input = caps.InputReportByteLength;
        lengths.output = caps.OutputReportByteLength;
    }
    ::HidD_FreePreparsedData(preparsed);
    return lengths;
}

DWORD TimeoutMs(std::chrono::milliseconds timeout) {
    // INFINITE is 0xFFFFFFFF: stay below it, a bound is a bound.
    return static_cast<DWORD>(
        std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1));
}

class Win32HidDevice final : public HidDevice {
public:
    Win32HidDevice(HANDLE handle, std::string path, ReportLengths lengths, HidWaitFunction wait)
        : handle_(handle),
          path_(std::move(path)),
          lengths_(lengths),
          wait_(wait),
          readEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          writeEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          readBuffer_(std::max(lengths.input, kReportSize)) {}

    ~Win32HidDevice() override { EndPendingRead(); }

    Win32HidDevice(const Win32HidDevice&) = delete;
    Win32HidDevice& operator=(const Win32HidDevice&) = delete;

    bool Ready() const { return readEvent_.Valid() && writeEvent_.Valid(); }

    std::string Path() const override { return path_; }

    std::optional<HidAttributes> GetAttributes() override {
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (!::HidD_GetAttributes(handle_.Get(), &attributes)) {
            return std::nullopt;
        }
        return HidAttributes{attributes.VendorID, attributes.ProductID};
    }

    std::optional<std::u16string> GetManufacturerString() override {
        return ReadString(&::HidD_GetManufacturerString);
    }

    std::optional<std::u16string> GetProductString() override {
        return ReadString(&::HidD_GetProductString);
    }

    bool Write(const Report& report) override {
        // Windows takes exactly the device's output report length; a device without output
        // reports takes none.
        if (lengths_.output == 0 || lengths_.output > ULONG_MAX) {
            return false;
        }
        std::vector<std::uint8_t> out(lengths_.output, 0);
        std::copy_n(report.begin(), std::min(out.size(), report.size()), out.begin());
        out[0] = 0;  // the device uses no numbered reports

        OVERLAPPED overlapped{};
        overlapped.hEvent = writeEvent_.Get();
        ::ResetEvent(writeEvent_.Get());
        DWORD written = 0;
        if (!::WriteFile(handle_.Get(), out.data(), static_cast<DWORD>(out.size()), &written,
                         &overlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) {
                return false;
            }
            if (::WaitForSingleObject(writeEvent_.Get(), kWriteTimeoutMs) != WAIT_OBJECT_0) {
                ::CancelIoEx(handle_.Get(), &overlapped);
            }
            // Waits for the cancel too: the buffer and the OVERLAPPED live on this stack.
            if (!::GetOverlappedResult(handle_.Get(), &overlapped, &written, TRUE)) {
                return false;
            }
        }
        return written == out.size();
    }

    ReadStatus Read(Report& report, std::chrono::milliseconds timeout) override {
        report.fill(0);
        // A read that timed out stays pending: the report it brings later is the next one read,
        // as in the system's own input queue, never lost and never taken for a newer one.
        if (!readPending_ && !StartRead()) {
            return ReadStatus::Failed;
        }
        switch (wait_(readEvent_.Get(), TimeoutMs(timeout))) {
        case WAIT_OBJECT_0:
            break;
        case WAIT_TIMEOUT:
            return ReadStatus::TimedOut;
        default:
            // The wait itself failed (WAIT_FAILED): nothing says whether a report came. That is
            // no time-out, after which the caller would wait and ask again: the read is ended
            // and the handle counts as broken.
            EndPendingRead();
            return ReadStatus::Failed;
        }
        DWORD got = 0;
        const BOOL done = ::GetOverlappedResult(handle_.Get(), &readOverlapped_, &got, FALSE);
        readPending_ = false;
        if (!done || got == 0) {
            return ReadStatus::Failed;
        }
        std::copy_n(readBuffer_.begin(), std::min<std::size_t>(got, kReportSize), report.begin());
        report[0] = 0;
        return ReadStatus::Ok;
    }

private:
    using StringReader = BOOLEAN(NTAPI*)(HANDLE, PVOID, ULONG);

    std::optional<std::u16string> ReadString(StringReader reader) {
        wchar_t buffer[kStringUnits] = {};
        if (!reader(handle_.Get(), buffer, kStringBytes)) {
            return std::nullopt;
        }
        buffer[kStringUnits - 1] = 0;
        // wchar_t is UTF-16 on Windows: the units pass unchanged.
        std::u16string text;
        for (std::size_t i = 0; i < kStringUnits && buffer[i] != 0; ++i) {
            text.push_back(static_cast<char16_t>(buffer[i]));
        }
        return text;
    }

    // The driver writes into readBuffer_ until the read ends: a read given up is cancelled and
    // waited for before the buffer is used again or goes.
    void EndPendingRead() {
        if (readPending_) {
            ::CancelIoEx(handle_.Get(), &readOverlapped_);
            DWORD ignored = 0;
            ::GetOverlappedResult(handle_.Get(), &readOverlapped_, &ignored, TRUE);
            readPending_ = false;
        }
    }

    // Starts one overlapped read into readBuffer_; false when the handle cannot read.
    bool StartRead() {
        if (lengths_.input == 0 || readBuffer_.size() > ULONG_MAX) {
            return false;
        }
        readOverlapped_ = OVERLAPPED{};
        readOverlapped_.hEvent = readEvent_.Get();
        ::ResetEvent(readEvent_.Get());
        DWORD got = 0;
        if (!::ReadFile(handle_.Get(), readBuffer_.data(), static_cast<DWORD>(readBuffer_.size()),
                        &got, &readOverlapped_)) {
            if (::GetLastError() != ERROR_IO_PENDING) {
                return false;
            }
        }
        // Done at once or pending: either way the event tells, and GetOverlappedResult the size.
        readPending_ = true;
        return true;
    }

    UniqueHandle handle_;
    std::string path_;
    ReportLengths lengths_;
    HidWaitFunction wait_;
    UniqueHandle readEvent_;
    UniqueHandle writeEvent_;
    std::vector<std::uint8_t> readBuffer_;
    OVERLAPPED readOverlapped_{};
    bool readPending_ = false;
};

// The location paths of a device node, as UTF-16 units with their zeros; empty when the node
// has none (Wine 8 implements no device property of the configuration manager).
std::u16string LocationPaths(DEVINST node) {
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (::CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_LocationPaths, &type, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        size == 0) {
        return {};
    }
    // Two zero units more than asked for: the list is ended even when the property's is not.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, 0);
    if (::CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_LocationPaths, &type,
                                   reinterpret_cast<PBYTE>(buffer.data()), &size,
                                   0) != CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING_LIST) {
        return {};
    }
    // wchar_t is UTF-16 on Windows: the units pass unchanged.
    return std::u16string(buffer.begin(), buffer.end());
}

// Where the USB device the HID node belongs to is plugged in: the location path of the node's
// parent (the USB device, or the function of a composite device that stands for it). Unlike the
// interface path and the hub numbers, it stays the same when the device comes back on the same
// port.
std::string UsbLocationOfNode(DEVINST hidNode) {
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, hidNode, 0) != CR_SUCCESS) {
        return {};
    }
    return LocationFromLocationPaths(LocationPaths(parent));
}

// The USB ids from the node's hardware ids, without opening the interface.
std::optional<HidAttributes> ListedIds(HDEVINFO list, SP_DEVINFO_DATA& node) {
    wchar_t ids[512] = {};
    if (!::SetupDiGetDeviceRegistryPropertyW(list, &node, SPDRP_HARDWAREID, nullptr,
                                             reinterpret_cast<PBYTE>(ids), sizeof ids - 4,
                                             nullptr)) {
        return std::nullopt;
    }
    return IdsFromHardwareId(std::u16string(ids, ids + ::wcsnlen(ids, std::size(ids))));
}

// The device interface path of one interface of the list, or an empty text; `node` gets the
// device node the interface belongs to.
std::wstring InterfacePath(HDEVINFO list, SP_DEVICE_INTERFACE_DATA& interfaceData,
                           SP_DEVINFO_DATA& node) {
    // First call: how large the detail is. Second call: the detail itself.
    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        return {};
    }
    // Allocated as DWORDs for the alignment the structure needs.
    std::vector<DWORD> storage((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    node = SP_DEVINFO_DATA{};
    node.cbSize = sizeof node;
    if (!::SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, detail, size, nullptr, &node)) {
        return {};
    }
    const std::size_t maxUnits =
        (size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
    return std::wstring(detail->DevicePath, ::wcsnlen(detail->DevicePath, maxUnits));
}

HDEVINFO PresentHidInterfaces(GUID& hidGuid) {
    ::HidD_GetHidGuid(&hidGuid);
    return ::SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr,
                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
}

class Win32HidPlatform final : public HidPlatform {
public:
    std::vector<HidInterface> Enumerate() override {
        std::vector<HidInterface> listed;
        GUID hidGuid{};
        DeviceInfoList list(PresentHidInterfaces(hidGuid));
        if (!list.Valid()) {
            return listed;
        }
        for (DWORD index = 0;; ++index) {
            SP_DEVICE_INTERFACE_DATA interfaceData{};
            interfaceData.cbSize = sizeof interfaceData;
            if (!::SetupDiEnumDeviceInterfaces(list.Get(), nullptr, &hidGuid, index,
                                               &interfaceData)) {
                break;  // ERROR_NO_MORE_ITEMS, or a list that cannot be walked further
            }
            SP_DEVINFO_DATA node{};
            const std::wstring path = InterfacePath(list.Get(), interfaceData, node);
            if (!path.empty()) {
                listed.push_back({Utf8FromWide(path), UsbLocationOfNode(node.DevInst),
                                  ListedIds(list.Get(), node)});
            }
        }
        return listed;
    }

    std::unique_ptr<HidDevice> Open(const std::string& path) override {
        const std::wstring widePath = WideFromUtf8(path);
        if (widePath.empty()) {
            return nullptr;
        }
        // Shared reading and writing, as every HID client opens; overlapped for the time bounds.
        HANDLE handle = ::CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OVERLAPPED, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        const ReportLengths lengths = QueryReportLengths(handle);
        return MakeWin32HidDevice(handle, path, lengths.input, lengths.output);
    }
};

}  // namespace

std::unique_ptr<HidDevice> MakeWin32HidDevice(HANDLE handle, std::string path,
                                              std::size_t inputLength, std::size_t outputLength,
                                              HidWaitFunction wait) {
    auto device = std::make_unique<Win32HidDevice>(handle, std::move(path),
                                                   ReportLengths{inputLength, outputLength}, wait);
    if (!device->Ready()) {
        return nullptr;
    }
    return device;
}

std::unique_ptr<HidPlatform> MakeHardwarePlatform() {
    return std::make_unique<Win32HidPlatform>();
}

std::string UsbLocationOfHidInterface(const std::string& interfacePath) {
    const std::wstring widePath = WideFromUtf8(interfacePath);
    GUID hidGuid{};
    DeviceInfoList list(PresentHidInterfaces(hidGuid));
    if (widePath.empty() || !list.Valid()) {
        return {};
    }
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof interfaceData;
    if (!::SetupDiOpenDeviceInterfaceW(list.Get(), widePath.c_str(), 0, &interfaceData)) {
        return {};
    }
    SP_DEVINFO_DATA node{};
    if (InterfacePath(list.Get(), interfaceData, node).empty()) {
        return {};
    }
    return UsbLocationOfNode(node.DevInst);
}

}  // namespace tarnwick
