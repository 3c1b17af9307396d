#include "device/trace_mask.h"

namespace tarnwick {

bool IsBootloaderRequest(const Report& report) {
    return report[1] == 0xAA && report[2] == 0x55 && report[3] == 0xFE;
}

Report MaskUnlockReport(const Report& report) {
    Report masked = report;
    for (std::size_t i = kUnlockFirstByte; i <= kUnlockLastByte; ++i) {
        masked[i] = kMaskByte;
    }
    return masked;
}

Report UnlockReportMasker::MaskWritten(const Report& written) {
    // Armed by the request itself, whether or not its write went through: hiding too much in a
    // trace costs nothing, showing the key once is not acceptable.
    const bool unlock = unlockNext_;
    unlockNext_ = IsBootloaderRequest(written);
    return unlock ? MaskUnlockReport(written) : written;
}

}  // namespace tarnwick
