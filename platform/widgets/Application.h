#pragma once
// The application object: owns the forms, runs the UI message loop on Qt's main thread, and shows
// exceptions that escape event handlers in its standard error box.

#include "platform/core/Classes.h"
#include "platform/widgets/Form.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

class QApplication;

// The title a program gets from its file: the folder and everything from the first full stop on
// removed, every letter after the first in lower case ("/usr/bin/TarVenox.bin" gives "Tarvenox").
std::string ApplicationTitle(const std::string& ProgramPath);

enum class TMessageBoxKind { Error, Fatal };

class TApplication : public TComponent {
public:
    // Creates Qt's application object unless one exists already (a test's), after running the
    // modules' start-up hooks; takes the title from the program file (ArgV[0]); loads the program icon;
    // and turns SIGTERM, SIGINT and SIGHUP into a close of the main window, as the desktop's Close.
    TApplication(int& ArgC, char** ArgV);
    ~TApplication() override;

    // The rest of the platform's start-up; on this platform there is nothing left to do.
    void Initialize();
    // Creates a form owned by the application and runs its create handler. The first form created is
    // the main form. A form that cannot be created leaves its exception to the caller.
    template <class TFormClass> void CreateForm(TFormClass*& Reference);
    // Shows the main form and runs the message loop until Terminate.
    void Run();
    // Shows the main form's window again in front, as when the user asks for the program a second
    // time: out of its minimised state, raised, and given the focus where the window system lets it.
    void BringToFront();
    void Terminate();
    // Destroys every form the application owns, with its components.
    void DestroyForms();

    TForm* MainForm() const noexcept { return FMainForm; }
    const std::string& Title() const noexcept { return FTitle; }

    // Shows E in the standard error box, titled with Title; the caller goes on.
    void HandleException(TObject* Sender, std::exception_ptr E);
    void ShowException(const std::string& Message);
    // The box for an error that ends the program.
    void ShowFatalError(std::exception_ptr E);
    void ShowFatalError(const std::string& Message);

    // When set, called instead of showing a modal message box (tests).
    using TMessageBoxHook =
        std::function<void(TMessageBoxKind Kind, const std::string& Title, const std::string& Text)>;
    static TMessageBoxHook MessageBoxHook;

private:
    friend class TForm;
    void FormDestroyed(TForm* Form);
    void CloseRequested();
    void ShowBox(TMessageBoxKind Kind, const std::string& Text);

    std::string FTitle;
    bool FTerminated = false;
    TForm* FMainForm = nullptr;
    std::unique_ptr<QApplication> FQtApplication;
    struct SignalPipe;
    std::unique_ptr<SignalPipe> FSignals;
};

extern TApplication* Application;

// Destroys the forms, flushes the output streams and ends the process with ExitCode at once, without
// running static destructors: a download worker may still be blocked in a read or waiting for the UI
// thread, and must not see Qt or libcurl torn down under it. The system reclaims the rest.
[[noreturn]] void Halt(int ExitCode);

template <class TFormClass> void TApplication::CreateForm(TFormClass*& Reference) {
    auto form = std::make_unique<TFormClass>(this);
    form->AfterConstruction();
    Reference = form.release();
    if (FMainForm == nullptr)
        FMainForm = Reference;
}
