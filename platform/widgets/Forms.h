#pragma once
// Windows and the application object. A form is a top-level window with an optional menu bar above
// its client area; the application object owns the forms, runs the UI message loop on Qt's main thread,
// and shows exceptions that escape event handlers in its standard error box.

#include "platform/widgets/Controls.h"

#include <QMainWindow>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class QApplication;
class TMainMenu;

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
using TBorderIcons = unsigned;
constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4;

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    // Destroys the components first, while the window that holds their widgets is still whole.
    ~TForm() override;

    const std::string& Caption() const noexcept { return FCaption; }
    void SetCaption(const std::string& Value);
    // The client area: the window below its menu bar.
    int ClientWidth() const noexcept { return FClientWidth; }
    int ClientHeight() const noexcept { return FClientHeight; }
    void SetClientWidth(int Value);
    void SetClientHeight(int Value);
    // bsSingle and bsDialog: the window has the client size and cannot be resized.
    TBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle Value);
    TBorderIcons BorderIcons() const noexcept { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons Value);
    TColor Color() const noexcept { return FColor; }
    void SetColor(TColor Value);
    TMainMenu* Menu() const noexcept { return FMenu; }
    void SetMenu(TMainMenu* Value);

    // The density the layout was designed for, and the window font's text height there.
    int PixelsPerInch = 96;
    int TextHeight = 13;

    TNotifyEvent OnCreate;

    // After the description has been read: scales the layout to the screen's density and chains the
    // tab order.
    void Loaded();
    // After construction: raises OnCreate; an exception from it goes to the standard error box.
    void AfterConstruction();
    // On a screen of another density than PixelsPerInch the window font is scaled to that density,
    // then every position, size and control font by the ratio of the new text height to TextHeight.
    void ScaleForDensity(int ScreenPixelsPerInch);
    void ScaleBy(int M, int D) override;

    // Shows the window at (Left, Top); the position is neither centred nor moved onto the screen.
    void Show();
    // As the window's Close button: closing the application's main form ends the message loop.
    void Close();

    QMainWindow* Window() const;
    QWidget* ClientWidget() const override;

protected:
    void ApplyBounds() override;
    void ApplyFont() override;

private:
    void ApplyWindowFlags();
    void ApplyClientSize();
    void RebuildMenu();
    void WindowClosed();

    std::string FCaption;
    int FClientWidth = 0;
    int FClientHeight = 0;
    TBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TColor FColor = clBtnFace;
    TMainMenu* FMenu = nullptr;
};

// The screen's density in dots per inch, as layouts are scaled by it (96 without a screen).
int ScreenPixelsPerInch();

// The title a program gets from its file: the folder and everything from the first full stop on
// removed, every letter after the first in lower case ("/usr/bin/TarVenox.bin" gives "Tarvenox").
std::string ApplicationTitle(const std::string& ProgramPath);

enum class TMessageBoxKind { Error, Fatal };

class TApplication : public TComponent {
public:
    // Creates Qt's application object unless one exists already (a test's), after preparing the web
    // view platform for it; takes the title from the program file (ArgV[0]); loads the program icon;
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
    void Terminate();
    bool Terminated() const noexcept { return FTerminated; }
    // Destroys every form the application owns, with its components.
    void DestroyForms();

    TForm* MainForm() const noexcept { return FMainForm; }
    const std::string& Title() const noexcept { return FTitle; }

    // Shows E in the standard error box, titled with Title; the caller goes on.
    void HandleException(TObject* Sender, std::exception_ptr E);
    void ShowException(const std::string& Message);
    // The box for an error that ends the program.
    void ShowFatalError(std::exception_ptr E);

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
