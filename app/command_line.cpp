/*
 * Turns the argument list into AppOptions in two passes. A hand-written loop takes --simulate and
 * its scenario out, and what remains goes to QCommandLineParser. The result carries either options
 * or an error, and the help text in both cases, so a caller can print usage after a failure.
 */
#include "app/command_line.h"

#include <QCommandLineParser>

namespace tarnwick::app {

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    ParsedCommandLine result;
    AppOptions options;

    // Keeps the program name in front, because QCommandLineParser::parse skips the first entry;
    // that is also why the tests below ask for i > 0.
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i > 0 && argument == QStringLiteral("--")) {
            // The "--" itself is handed on too, so the parser takes what follows as positional
            // words, and those are refused below.
            rest += arguments.mid(i);
            break;
        }
        if (i > 0 && argument == QStringLiteral("--simulate")) {
            options.simulate = true;
            // The program takes no other words, so one right after --simulate is its scenario,
            // as tarnwick-cli reads it too.
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'))) {
                // Steps over the word just used: `--simulate a.json` leaves neither word in rest,
                // while `--simulate --virtual-time` leaves the second for the parser.
                options.scenarioFile = arguments[++i];
            }
        } else if (i > 0 && argument.startsWith(QStringLiteral("--simulate="))) {
            options.simulate = true;
            options.scenarioFile = argument.mid(QStringLiteral("--simulate=").size());
            if (options.scenarioFile.isEmpty()) {
                result.error = QStringLiteral("--simulate= needs a scenario file");
            }
        } else {
            rest += argument;
        }
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Updates the firmware of Velmora USB HID devices and reports their version and type."));
    // Declared for the sake of the help text; the loop has already consumed the option itself.
    parser.addOption(
        {QStringLiteral("simulate"), QStringLiteral("Run against the virtual Velmora device; "
                                                    "--simulate=FILE loads a scenario file.")});
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("Device settings file (JSON)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption virtualTime(
        QStringLiteral("virtual-time"),
        QStringLiteral("With --simulate: pauses take no real time (for tests)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption(settings);
    parser.addOption(virtualTime);
    // Filled in before the first return below, so that errors carry it as well. Qt puts the
    // placeholder in when no application object exists yet.
    result.helpText =
        parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tarnwick"));

    if (!result.error.isEmpty()) {
        return result;
    }
    if (!parser.parse(rest)) {
        result.error = parser.errorText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error =
            QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().front());
        return result;
    }
    // parse(), unlike process(), neither prints nor exits, so help and version are only recorded
    // here for the caller to act on.
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    if (parser.isSet(settings)) {
        options.settingsFile = parser.value(settings);
    }
    options.virtualTime = parser.isSet(virtualTime);
    if (options.virtualTime && !options.simulate) {
        result.error = QStringLiteral("--virtual-time needs --simulate");
        return result;
    }
    result.options = options;
    return result;
}

}  // namespace tarnwick::app
