/*
 * Turns an exception that escapes `body` into one reported text and a fixed exit status.
 */
#include "dialog/unexpected_failure.h"

#include <exception>

#include "dialog/dialog_texts.h"

namespace tarnwick::dialog {

int RunReportingFailures(const std::function<int()>& body,
                         const std::function<void(const std::string&)>& report) {
    // Holds a copy of the message, as `error` may not outlive its handler.
    std::string what;
    try {
        return body();
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
        what = "an error of unknown kind";
    }
    report(kUnexpectedFailure + what);
    return kExitUnexpectedFailure;
}

}  // namespace tarnwick::dialog
