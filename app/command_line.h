#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick::app {

struct AppOptions {
    bool simulate = false;
    QString scenarioFile;  // with --simulate=FILE
    std::optional<QString> settingsFile;
    bool virtualTime = false;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    std::optional<AppOptions> options;
    QString error;     // for stderr, when options is empty
    QString helpText;  // the usage text
};

// `--simulate` takes an optional value (`--simulate`, `--simulate=FILE` or `--simulate FILE`),
// which the Qt parser cannot express, so it is taken out of the arguments before they are
// parsed.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace tarnwick::app
