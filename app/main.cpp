// The program entry: the application object, the main window from its description, the message loop.
// It takes no arguments.

#include "app/Unit1.h"

int main(int argc, char* argv[]) {
    TApplication Program(argc, argv);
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
