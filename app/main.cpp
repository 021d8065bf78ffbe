// The program entry: the command line, the display, the application object in the user's language,
// the one window of the session, the main window from its description, the message loop.

#include "app/Unit1.h"
#include "library/GameLibrary.h"
#include "platform/desktop/CommandLine.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/Display.h"
#include "platform/desktop/LoggingRules.h"
#include "platform/desktop/RunningInstance.h"
#include "platform/desktop/Translations.h"

#include <QStringList>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // Before anything looks for a display, so that a bad option is answered without one.
    const TCommandLine commandLine = ReadCommandLine(argc, argv);
    if (commandLine.Outcome == TCommandLine::NoFolder) {
        std::fprintf(stderr, "tarvenox: %s\n", commandLine.Text.toLocal8Bit().constData());
        std::fflush(stderr);
        // Started from the menu there is nobody to read standard error: the reason goes in a box too,
        // where there is a display for it.
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (!MissingDisplay(DisplayCheckFor(arguments)).isEmpty())
            std::_Exit(2);
    }
    RequireDisplay(argc, argv);
    QuietNoisyLogging();
    TApplication Program(argc, argv);
    const TTranslations translations;
    UseDesktopEntry();
    if (commandLine.Outcome == TCommandLine::NoFolder) {
        Application->ShowFatalError(commandLine.Text.toStdString());
        Halt(2);
    }
    // A second start shows the running program's window instead of a second one.
    TRunningInstance instance;
    if (instance.Role() == TRunningInstance::HandedOver)
        Halt(0);
    instance.OnActivate = [] { Application->BringToFront(); };
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Form1->DownloadFolder = commandLine.DownloadDir.toStdString();
        Form1->pobieraj->MaxBytesPerSecond = commandLine.MaxBytesPerSecond;
        Form1->OpenLibrary((commandLine.Library.isEmpty() ? TGameLibrary::DefaultPath() : commandLine.Library)
                               .toStdString());
        Application->Run();
    } catch (...) {
        Application->ShowFatalError(std::current_exception());
        Halt(1);
    }
    Halt(0);
}
