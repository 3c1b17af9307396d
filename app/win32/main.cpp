#include <windows.h>

#include "app/win32/tarnwick_app.h"
#include "dialog/unexpected_failure.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return tarnwick::dialog::RunReportingFailures(
        [instance] {
            // The wide command line: the narrow one comes through the ANSI code page and loses
            // what it cannot show.
            tarnwick::win32::CTarnwickApp app(instance);
            return app.Run(tarnwick::win32::CommandLineArguments());
        },
        &tarnwick::win32::ReportFailure);
}
