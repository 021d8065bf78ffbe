// The program entry: the application object, the main window from its description, the message loop.
// Of the command line it answers only --help and --version.

#include "app/Unit1.h"
#include "platform/desktop/CommandLine.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/LoggingRules.h"

int main(int argc, char* argv[]) {
    AnswerInformationOptions(argc, argv);
    QuietNoisyLogging();
    TApplication Program(argc, argv);
    if (!CommandLineAccepted(argc, argv))
        Halt(2);
    UseDesktopEntry();
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (...) {
        Application->ShowFatalError(std::current_exception());
        Halt(1);
    }
    Halt(0);
}
