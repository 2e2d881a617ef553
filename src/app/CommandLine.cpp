/*
 * Turns the program's arguments into one CommandLineRequest before any window exists, and prints
 * that request's help, version or error text with its exit status. A single table of option rows
 * drives three things: the options given to the parser, the lines of the help text, and the action
 * returned for a set option. Adding a row therefore keeps all three in step. Qt's own display
 * options are filtered out of a copy first, so the parser does not reject them while the caller's
 * list stays intact.
 */
#include "CommandLine.h"

#include <QCommandLineParser>

#include <array>
#include <cstdio>

namespace vantry {
namespace {

// One accepted option: its names, its help line, and what parse returns when it is set. A
// one-letter name is printed with one dash and longer names with two. The command field only
// matters when the action is control.
struct OptionRow {
    QStringList names;
    const char* description;
    CommandLineRequest::Action action;
    ControlCommand command; // for Action::control
};

// Every option the program accepts, in the order the help lists them. A new option is one
// more row here and one more action.
const std::array<OptionRow, 6>& optionRows() {
    using Action = CommandLineRequest::Action;
    // Row order is also precedence: parse returns the first row that is set, so "vantry --toggle
    // --help" gives showHelp.
    static const std::array<OptionRow, 6> rows{{
        {{QStringLiteral("h"), QStringLiteral("help")},
         "Show this help and exit.",
         Action::showHelp,
         ControlCommand::show},
        {{QStringLiteral("v"), QStringLiteral("version")},
         "Show the version and exit.",
         Action::showVersion,
         ControlCommand::show},
        {{QStringLiteral("start")},
         "Start recording in the running Vantry (a shortcut's press).",
         Action::control,
         ControlCommand::start},
        {{QStringLiteral("finish")},
         "Stop recording, transcribe and paste (the shortcut's release).",
         Action::control,
         ControlCommand::finish},
        {{QStringLiteral("toggle")},
         "Start recording, or finish the recording in progress.",
         Action::control,
         ControlCommand::toggle},
        {{QStringLiteral("show")},
         "Bring the running Vantry's dashboard forward.",
         Action::control,
         ControlCommand::show},
    }};
    return rows;
}

// Qt's own options (-platform, -display, -style...) are read by QApplication later; they
// are left out here so that they keep working.
QStringList withoutQtOptions(const QStringList& arguments) {
    static const QStringList withValue{
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("session")};
    static const QStringList flags{QStringLiteral("reverse"), QStringLiteral("nograb"),
                                   QStringLiteral("dograb"), QStringLiteral("sync")};
    QStringList kept;
    // The first argument, the program's name, is always kept. For every later one, all leading
    // dashes are stripped, so -display and --display name the same option.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QString name = argument;
        while (i > 0 && name.startsWith(QLatin1Char('-'))) {
            name.remove(0, 1);
        }
        // A word without a leading dash is never taken for a Qt option, even if it reads "style".
        if (i > 0 && argument.startsWith(QLatin1Char('-')) && withValue.contains(name)) {
            // The value word goes too: "vantry -platform offscreen --toggle" keeps only "vantry
            // --toggle".
            ++i; // and its value
            continue;
        }
        if (i > 0 && argument.startsWith(QLatin1Char('-')) && flags.contains(name)) {
            continue;
        }
        kept << argument;
    }
    return kept;
}

std::string helpText() {
    std::string text = "Usage: vantry [options]\n"
                       "Push-to-talk dictation in the system tray: hold the hotkey, speak, "
                       "release,\nand the text is pasted at the cursor.\n\nOptions:\n";
    for (const auto& option : optionRows()) {
        std::string names;
        for (const auto& name : option.names) {
            names += names.empty() ? "  " : ", ";
            names += (name.size() == 1 ? "-" : "--") + name.toStdString();
        }
        // Pads the names to column 18 so the descriptions line up. For example, "  -h, --help" (12
        // characters) gains 6 spaces. A longer name still gets two spaces before its text.
        names.resize(std::max<std::size_t>(names.size() + 2, 18), ' ');
        text += names + option.description + "\n";
    }
    text += "\nWith no option, Vantry starts, or brings forward the one already running.\n"
            "--start, --finish, --toggle and --show reach the running Vantry over the session\n"
            "bus; they exit with 1 when it did not do what was asked and with 3 when no\n"
            "Vantry runs. Bind them to a shortcut of your desktop (see the README).\n";
    return text;
}

} // namespace

CommandLineRequest CommandLine::parse(const QStringList& arguments) {
    QCommandLineParser parser;
    // Makes "-start" mean "--start" rather than the letters s, t, a, r, t as separate short
    // options. "-h" and "-v" still match their one-letter names.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const auto& option : optionRows()) {
        parser.addOption(QCommandLineOption(option.names));
    }
    // An unknown option fails here with Qt's message and a pointer to --help; report maps fail to
    // exit status 2.
    if (!parser.parse(withoutQtOptions(arguments))) {
        return {CommandLineRequest::Action::fail, "vantry: " + parser.errorText().toStdString() +
                                                      "\nTry 'vantry --help' for the options.\n"};
    }
    if (!parser.positionalArguments().isEmpty()) {
        return {CommandLineRequest::Action::fail,
                "vantry: unexpected argument '" +
                    parser.positionalArguments().first().toStdString() +
                    "'\nTry 'vantry --help' for the options.\n"};
    }
    for (const auto& option : optionRows()) {
        // Looking up the first name is enough: the parser reports the option as set whichever of
        // its names was typed.
        if (!parser.isSet(option.names.first())) {
            continue;
        }
        switch (option.action) {
        case CommandLineRequest::Action::showHelp:
            return {option.action, helpText()};
        case CommandLineRequest::Action::showVersion:
            return {option.action, std::string("vantry ") + VANTRY_VERSION + "\n"};
        case CommandLineRequest::Action::control:
            return {option.action, {}, option.command};
        default:
            return {option.action, {}};
        }
    }
    // No option was set: a default request, that is, a plain run.
    return {};
}

CommandLineRequest CommandLine::parse(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return parse(arguments);
}

int CommandLine::report(const CommandLineRequest& request) {
    if (request.action == CommandLineRequest::Action::fail) {
        std::fputs(request.text.c_str(), stderr);
        return 2;
    }
    std::fputs(request.text.c_str(), stdout);
    // Flushed before the status is returned, so help or version text is written out before the
    // caller goes on.
    std::fflush(stdout);
    return 0;
}

} // namespace vantry
