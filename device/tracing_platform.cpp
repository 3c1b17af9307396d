/*
 * Wraps a HID platform so that its traffic can be watched while the exchanges themselves stay
 * unchanged. Open puts each opened device into a wrapper that forwards calls and hands the sink
 * one formatted line per traced exchange. Masking depends on the report written before, so each
 * wrapper keeps its own masker and feeds it every write in order.
 */
#include "device/tracing_platform.h"

#include <utility>

#include "device/trace_mask.h"

namespace tarnwick {

namespace {

class TracingDevice final : public HidDevice {
public:
    // Reads the path through inner_, since the parameter is already moved from; inner_ must
    // therefore stay declared before name_.
    TracingDevice(std::unique_ptr<HidDevice> inner, TracingPlatform::Sink sink)
        : inner_(std::move(inner)), sink_(std::move(sink)), name_(ShortPathName(inner_->Path())) {}

    std::string Path() const override { return inner_->Path(); }
    std::optional<HidAttributes> GetAttributes() override { return inner_->GetAttributes(); }
    std::optional<std::u16string> GetManufacturerString() override {
        return inner_->GetManufacturerString();
    }
    std::optional<std::u16string> GetProductString() override { return inner_->GetProductString(); }

    bool Write(const Report& report) override {
        const Report shown = masker_.MaskWritten(report);
        // The device gets the real report; only the trace line uses the masked copy.
        const bool written = inner_->Write(report);
        Emit(FormatTraceLine(true, shown, name_) + (written ? "" : " (write failed)"));
        return written;
    }

    ReadStatus Read(Report& report, std::chrono::milliseconds timeout) override {
        const ReadStatus status = inner_->Read(report, timeout);
        if (status == ReadStatus::Ok) {
            Emit(FormatTraceLine(false, report, name_));
        }
        return status;
    }

private:
    void Emit(const std::string& line) {
        // Calling an empty std::function would throw, so without a sink the line is dropped.
        if (sink_) {
            sink_(line);
        }
    }

    std::unique_ptr<HidDevice> inner_;
    TracingPlatform::Sink sink_;  // a copy: a device may outlive the platform that opened it
    std::string name_;
    UnlockReportMasker masker_;
};

}  // namespace

std::string ShortPathName(const std::string& path) {
    // Only '/' separates: a path without one comes back whole, and one ending in it gives an empty
    // name.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FormatTraceLine(bool written, const Report& report, const std::string& path) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string line = written ? "> " : "< ";
    line.reserve(2 + kReportSize * 3 + path.size() + 1);
    for (std::size_t i = 0; i < report.size(); ++i) {
        if (i > 0) {
            line.push_back(' ');
        }
        // High half first: 0xFE becomes "FE".
        line.push_back(kDigits[report[i] >> 4]);
        line.push_back(kDigits[report[i] & 0x0F]);
    }
    line.push_back(' ');
    // Shortening again is harmless: a name already cut has no slash left.
    line += ShortPathName(path);
    return line;
}

TracingPlatform::TracingPlatform(HidPlatform& inner, Sink sink)
    : inner_(inner), sink_(std::move(sink)) {}

std::vector<HidInterface> TracingPlatform::Enumerate() {
    return inner_.Enumerate();
}

std::unique_ptr<HidDevice> TracingPlatform::Open(const std::string& path) {
    std::unique_ptr<HidDevice> device = inner_.Open(path);
    // The wrapper's constructor asks the device for its path, so a null one must not reach it.
    if (!device) {
        return nullptr;
    }
    return std::make_unique<TracingDevice>(std::move(device), sink_);
}

}  // namespace tarnwick
