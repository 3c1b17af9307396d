// Writing the firmware image into the boot-loader: begin command, each page as two half-page
// frames, end command, one log line each.

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "device/page_frames.h"
#include "update/phases.h"

namespace tarnwick {
namespace {

constexpr char16_t kEnterProgramMode[] = u">Enter boot loader program mode.\r\n";
constexpr char16_t kExitProgramMode[] = u">Exit boot loader program mode.\r\n";
constexpr char16_t kCannotFindFirmware[] = u"Error,Can not find firmware.\r\n";
// ">Program page.[%d] %s %s\r\n": progress number, then the texts of the two status bytes.
constexpr char16_t kProgramPagePrefix[] = u">Program page.[";

// The pause that precedes every end command.
constexpr std::chrono::milliseconds kPauseBeforeEnd{100};
// Pages count down to 0 in the log: page 255 is the last one.
constexpr int kLastPageNumber = 255;

std::u16string ProgramPageLine(int progress, const std::u16string& first,
                               const std::u16string& second) {
    return kProgramPagePrefix + Widen(std::to_string(progress)) + u"] " + first + u" " + second +
           u"\r\n";
}

// Both answers fresh, the second one "OK", and no error code in either status byte.
bool PageAcknowledged(const PageStatus& status) {
    const auto first = static_cast<std::uint8_t>((status.value >> 16) & 0xFF);
    const auto second = static_cast<std::uint8_t>(status.value & 0xFF);
    return status.answered && second == kStatusOk && !IsBootErrorCode(first) &&
           !IsBootErrorCode(second);
}

}  // namespace

bool ProgramFirmware(WorkerContext& context, FirmwareScript& script) {
    WorkerHost& host = context.host;
    const int totalPages = CountPageLines(script.Text());
    int programmedPages = 0;
    bool beginSeen = false;
    bool endSeen = false;
    bool allAcknowledged = true;

    ScriptLine line;
    while (NextScriptLine(script, line)) {
        switch (line.kind) {
        case ScriptLineKind::Begin:
            beginSeen = true;
            allAcknowledged &= context.usb.SendScriptCommand(line.bytes);
            Log(host, PlainYellow(kEnterProgramMode));
            ScrollLogToEnd(host);
            break;
        case ScriptLineKind::Page: {
            const int pageNumber = (line.bytes[10] << 8) | line.bytes[11];
            const PageStatus status =
                context.usb.ProgramPage(std::span<const std::uint8_t>(line.bytes));
            allAcknowledged &= PageAcknowledged(status);
            Log(host, PlainYellow(ProgramPageLine(
                          kLastPageNumber - pageNumber,
                          BootStatusText(static_cast<std::uint8_t>((status.value >> 16) & 0xFF)),
                          BootStatusText(static_cast<std::uint8_t>(status.value & 0xFF)))));
            ScrollLogToEnd(host);
            host.ShowProgress(++programmedPages, totalPages);
            break;
        }
        case ScriptLineKind::End:
            endSeen = true;
            context.clock.SleepFor(kPauseBeforeEnd);
            allAcknowledged &= context.usb.SendScriptCommand(line.bytes);
            Log(host, PlainYellow(kExitProgramMode));
            ScrollLogToEnd(host);
            break;
        case ScriptLineKind::Other:
            break;
        }
    }
    host.ShowProgress(0, 0);
    // Without a begin and an end command the device was never told to take or finish an image.
    return beginSeen && endSeen && allAcknowledged;
}

ImageProgramming ProgramFirmwareImage(WorkerContext& context) {
    std::optional<FirmwareScript> script = LoadFirmwareScript(context.firmware);
    if (!script) {
        Log(context.host, BoldRedLarge(kCannotFindFirmware));
        ScrollLogToEnd(context.host);
        return ImageProgramming::NoFirmware;
    }
    return ProgramFirmware(context, *script) ? ImageProgramming::Acknowledged
                                             : ImageProgramming::NotAcknowledged;
}

}  // namespace tarnwick
