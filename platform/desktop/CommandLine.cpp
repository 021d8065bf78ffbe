/*
 * Turns the program's arguments into a TCommandLine, with a second pass where text has to be
 * shown. The first pass runs before any application object exists, and a plain run with a usable
 * folder, or with none named, goes straight back to the caller. Otherwise ReadCommandLine makes a
 * short-lived core application, loads the translations and parses the same arguments again, so
 * that help, errors and the reason for a missing folder come out translated. The parser sees a
 * filtered list, since it would refuse options it was not told about.
 */
#include "platform/desktop/CommandLine.h"

#include "platform/core/RateText.h"
#include "platform/desktop/Translations.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt's own options that the application object takes out of the command line, with whether a value
// follows. Both -name and --name are Qt's.
struct TQtOption {
    // Without dashes, since QtOption strips them before it compares.
    const char* Name;
    bool TakesValue;
};
constexpr TQtOption QtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"display", true},       {"qwindowgeometry", true},
    {"geometry", true},      {"qwindowicon", true},
    {"icon", true},          {"qwindowtitle", true},
    {"title", true},         {"name", true},
    {"style", true},         {"stylesheet", true},
    {"session", true},       {"qwindowscreen", true},
    {"reverse", false},      {"widgetcount", false},
    {"nograb", false},       {"dograb", false},
    {"sync", false},         {"visual", true},
    {"ncols", true},         {"cmap", false},
};

// Strips one or two leading dashes and looks for the rest, as a whole name, in QtOptions. An
// argument without a dash gives null, so a plain word such as "style" is never taken for an
// option. The pointer leads into the constant table and stays valid.
const TQtOption* QtOption(const QString& Argument) {
    QString name = Argument;
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    else
        return nullptr;
    for (const TQtOption& option : QtOptions)
        if (name == QLatin1String(option.Name))
            return &option;
    return nullptr;
}

// The program's own arguments: Qt's options taken out, and what follows --webEngineArgs left to the
// web engine, which reads it from the application object.
QStringList ProgramArguments(const QStringList& Arguments) {
    QStringList own;
    for (qsizetype i = 0; i < Arguments.size(); ++i) {
        const QString& argument = Arguments.at(i);
        // The first entry is the program's name and is kept whatever it looks like, because
        // QCommandLineParser skips the first entry of its list.
        if (i == 0) {
            own << argument;
            continue;
        }
        if (argument == QLatin1String("--webEngineArgs"))
            break;
        if (const TQtOption* option = QtOption(argument)) {
            // Steps over the value too, or the parser would meet it as a positional argument and
            // refuse it: from "tarvenox -platform xcb --library g.db" what remains is "tarvenox
            // --library g.db". If the value is missing at the end, the loop simply stops.
            if (option->TakesValue)
                ++i;
            continue;
        }
        own << argument;
    }
    return own;
}

// Translated at the time of the call and not kept, so the second pass of ReadCommandLine gets it
// in the language loaded by then.
QString ToolkitOptionsText() {
    return QCoreApplication::translate(
        "CommandLine", "Options of the Qt toolkit, also accepted:\n"
                       "  -platform NAME         the window system plugin (xcb, wayland, offscreen)\n"
                       "  -display DISPLAY       the X display to use\n"
                       "  -style NAME            the widget style\n"
                       "  -reverse               lays the window out from right to left\n"
                       "Arguments after --webEngineArgs go to the web engine of the portal tab.\n");
}

} // namespace

// Builds the parser anew in each call, because the option descriptions are translated while it is
// built. It prints nothing and does not end the process: problems come back as Refused with their
// text, which leaves output and exit to ReadCommandLine.
TCommandLine ParseCommandLine(const QStringList& Arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("CommandLine", "Downloads games from the Velquoria portal."));
    // Qt's own options and their texts, in Qt's translation: -h, --help, --help-all, -v, --version.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption downloadDir(
        QStringLiteral("download-dir"),
        QCoreApplication::translate(
            "CommandLine", "Saves the catalogue's downloads in <folder>; \"xdg\" is your download folder."),
        QCoreApplication::translate("CommandLine", "folder"));
    parser.addOption(downloadDir);
    const QCommandLineOption library(
        QStringLiteral("library"),
        QCoreApplication::translate(
            "CommandLine", "Keeps the list of downloaded games in <file> instead of your data folder."),
        QCoreApplication::translate("CommandLine", "file"));
    parser.addOption(library);
    const QCommandLineOption limitRate(
        QStringLiteral("limit-rate"),
        QCoreApplication::translate(
            "CommandLine", "Downloads the catalogue's files at most <rate> bytes a second (500k, 2M: k, "
                           "m and g count 1024, 1024² and 1024³ bytes); 0 is no limit."),
        QCoreApplication::translate("CommandLine", "rate"));
    parser.addOption(limitRate);

    const QString program = Arguments.isEmpty() ? QStringLiteral("tarvenox") : Arguments.constFirst();
    // Only the last part of the path goes into messages: "/usr/bin/tarvenox" becomes "tarvenox". A
    // path that ends in a slash has no last part and takes the fixed name.
    const QString name =
        QFileInfo(program).fileName().isEmpty() ? QStringLiteral("tarvenox") : QFileInfo(program).fileName();
    TCommandLine result;
    const QStringList own = ProgramArguments(Arguments.isEmpty() ? QStringList{program} : Arguments);
    QString error;
    // parse() reports a failure through its result, whereas process() would print the message and
    // end the program by itself.
    const bool parsed = parser.parse(own);
    const QString rateText = parser.value(limitRate);
    // Read even when the option is absent; the fault and the number are used only behind a check
    // that --limit-rate was given.
    const TRateText rate = ReadRateText(rateText.toStdString());
    // The first fault found is the one reported. Parser errors come first, since the values of a
    // badly parsed line mean little, and TooLarge must be tested before the general rate fault,
    // which would otherwise cover it with a less exact message.
    if (!parsed)
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error = QCoreApplication::translate("CommandLine", "Unexpected argument '%1'.")
                    .arg(parser.positionalArguments().constFirst());
    else if (parser.isSet(downloadDir) && parser.value(downloadDir).isEmpty())
        error = QCoreApplication::translate("CommandLine", "The option --download-dir needs a folder.");
    else if (parser.isSet(library) && parser.value(library).isEmpty())
        error = QCoreApplication::translate("CommandLine", "The option --library needs a file.");
    else if (parser.isSet(limitRate) && rate.Fault == TRateText::TooLarge)
        error =
            QCoreApplication::translate("CommandLine", "The rate '%1' given to --limit-rate is too large.")
                .arg(rateText);
    else if (parser.isSet(limitRate) && rate.Fault != TRateText::NoFault)
        error = QCoreApplication::translate(
                    "CommandLine", "The option --limit-rate takes bytes a second, such as 500k or 2M, "
                                   "not '%1'.")
                    .arg(rateText);
    // Comes before help and version, so "--help extra" is refused and not answered. The other
    // fields of the result keep their defaults.
    if (!error.isEmpty()) {
        result.Outcome = TCommandLine::Refused;
        result.Text = QStringLiteral("%1: %2\n").arg(name, error) +
                      QCoreApplication::translate("CommandLine", "Try '%1 --help'.\n").arg(name);
        return result;
    }
    // Asked for by name, because addHelpOption returns the option for --help alone. Help wins when
    // --version is given as well.
    const bool helpAll = parser.isSet(QStringLiteral("help-all"));
    if (parser.isSet(help) || helpAll) {
        result.Outcome = TCommandLine::Help;
        result.Text = parser.helpText();
        if (helpAll)
            result.Text += QLatin1Char('\n') + ToolkitOptionsText();
        return result;
    }
    if (parser.isSet(version)) {
        result.Outcome = TCommandLine::Version;
        result.Text = QStringLiteral("tarvenox %1\n").arg(QStringLiteral(TARVENOX_VERSION));
        return result;
    }
    result.DownloadDir = parser.value(downloadDir);
    result.Library = parser.value(library);
    // With k counting 1024, "500k" arrives here as 512000.
    result.MaxBytesPerSecond = parser.isSet(limitRate) ? rate.BytesPerSecond : 0;
    return result;
}

// Must run before the caller makes its own application object, since Qt allows one at a time and
// this may make a temporary one.
TCommandLine ReadCommandLine(int ArgC, char** ArgV) {
    // Copied before the core application below is given ArgV, so both passes read the same list.
    QStringList arguments;
    for (int i = 0; i < ArgC; ++i)
        arguments << QString::fromLocal8Bit(ArgV[i]);
    TCommandLine result = ParseCommandLine(arguments);
    // Made absolute so that a later change of working directory does not move it. Whether the file
    // exists is not asked.
    if (!result.Library.isEmpty())
        result.Library = QFileInfo(result.Library).absoluteFilePath();
    QString folderError;
    if (result.Outcome == TCommandLine::Run) {
        if (result.DownloadDir.isEmpty())
            return result;
        // This first try decides whether the folder can be used. Its message is not shown, as no
        // translations are loaded yet; the block below asks again for the wording.
        const QString folder = DownloadFolder(result.DownloadDir, folderError);
        if (!folder.isEmpty()) {
            result.DownloadDir = folder;
            return result;
        }
    }
    {
        // A core application object needs no display; with it the texts come in the user's language.
        QCoreApplication core(ArgC, ArgV);
        const TTranslations translations(TTranslations::WholeLanguage);
        // Same arguments, same checks, but now with translations installed. This replaces the
        // whole result of the first pass.
        result = ParseCommandLine(arguments);
        // A run gets this far only when its folder failed above. It goes back to the caller, while
        // help, version and refusals are printed and end the process here.
        if (result.Outcome == TCommandLine::Run) {
            DownloadFolder(result.DownloadDir, folderError);
            result.Outcome = TCommandLine::NoFolder;
            result.Text = folderError;
            return result;
        }
        const QByteArray text = result.Text.toLocal8Bit();
        std::fputs(text.constData(), result.Outcome == TCommandLine::Refused ? stderr : stdout);
        // _Exit need not write out buffered stdio output, so without this the text could be lost,
        // above all when stdout is a pipe.
        std::fflush(nullptr);
    }
    // Ends without running exit handlers or static destructors. The core application and the
    // translations are already gone, as their block has closed.
    std::_Exit(result.Outcome == TCommandLine::Refused ? 2 : 0);
}

// Creates a folder for the exact word "xdg" alone; any other name must already be a folder, so a
// mistyped path is reported and not made. A folder that is really called xdg can be given as
// "./xdg".
QString DownloadFolder(const QString& Option, QString& Error) {
    Error.clear();
    QString folder = Option;
    if (Option == QLatin1String("xdg")) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (folder.isEmpty()) {
            Error = QCoreApplication::translate("CommandLine", "The desktop names no download folder.");
            return {};
        }
        // mkpath also succeeds when the folder is already there.
        if (!QDir().mkpath(folder)) {
            Error = QCoreApplication::translate("CommandLine", "Cannot create the download folder %1.")
                        .arg(folder);
            return {};
        }
    }
    const QFileInfo info(folder);
    // False for a plain file as well as for a missing path.
    if (!info.isDir()) {
        Error = QCoreApplication::translate("CommandLine", "There is no folder %1.").arg(folder);
        return {};
    }
    return info.absoluteFilePath();
}
