#include "platform/desktop/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// The program's own arguments: what follows --webEngineArgs belongs to the web engine, which reads it
// from the application object.
QStringList Arguments(int ArgC, char** ArgV) {
    QStringList arguments;
    for (int i = 0; i < ArgC; ++i) {
        const QString argument = QString::fromLocal8Bit(ArgV[i]);
        if (i > 0 && argument == QStringLiteral("--webEngineArgs"))
            break;
        arguments << argument;
    }
    return arguments;
}

// Both steps read the same options, so that --help lists what the program accepts.
struct TParser {
    QCommandLineParser Parser;
    TParser() {
        Parser.setApplicationDescription(QStringLiteral("Downloads games from the Velquoria portal."));
        Parser.addHelpOption();
        Parser.addVersionOption();
    }
};

} // namespace

void AnswerInformationOptions(int ArgC, char** ArgV) {
    if (ArgC <= 1)
        return;
    TParser p;
    // Unknown options are left for CommandLineAccepted, after the application object has taken its own.
    (void)p.Parser.parse(Arguments(ArgC, ArgV));
    if (!p.Parser.isSet(QStringLiteral("help")) && !p.Parser.isSet(QStringLiteral("help-all")) &&
        !p.Parser.isSet(QStringLiteral("version")))
        return;
    // A core application object needs no display; the parser takes the program's name and version from it.
    QCoreApplication core(ArgC, ArgV);
    QCoreApplication::setApplicationName(QStringLiteral("tarvenox"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVENOX_VERSION));
    // Prints what was asked for and ends the process; the web engine's arguments are not the parser's.
    p.Parser.process(Arguments(ArgC, ArgV));
}

bool CommandLineAccepted(int ArgC, char** ArgV) {
    if (ArgC <= 1)
        return true;
    TParser p;
    QString error;
    if (!p.Parser.parse(Arguments(ArgC, ArgV)))
        error = p.Parser.errorText();
    else if (!p.Parser.positionalArguments().isEmpty())
        error = QStringLiteral("Unexpected argument '%1'.").arg(p.Parser.positionalArguments().constFirst());
    if (error.isEmpty())
        return true;
    std::fprintf(stderr, "tarvenox: %s\nTry 'tarvenox --help'.\n", qPrintable(error));
    return false;
}
