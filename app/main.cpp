// The program entry: the command line, the application object in the user's language, the main window
// from its description, the message loop.

#include "app/Unit1.h"
#include "library/GameLibrary.h"
#include "platform/desktop/CommandLine.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/LoggingRules.h"
#include "platform/desktop/Translations.h"

int main(int argc, char* argv[]) {
    // Before anything looks for a display, so that a bad option is answered without one.
    const TCommandLine commandLine = ReadCommandLine(argc, argv);
    QuietNoisyLogging();
    TApplication Program(argc, argv);
    const TTranslations translations;
    UseDesktopEntry();
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Form1->DownloadFolder = commandLine.DownloadDir.toStdString();
        Form1->OpenLibrary((commandLine.Library.isEmpty() ? TGameLibrary::DefaultPath() : commandLine.Library)
                               .toStdString());
        Application->Run();
    } catch (...) {
        Application->ShowFatalError(std::current_exception());
        Halt(1);
    }
    Halt(0);
}
