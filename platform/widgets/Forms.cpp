/*
 * Provides the application object, its forms and the ways the program ends. The TApplication
 * constructor builds the Qt application unless one exists, routes close signals through a pipe to
 * the UI thread and receives the exceptions of event handlers; Run then shows the main form and
 * enters the message loop. An accepted close of the main form, or a close signal while it is not
 * visible, leads to Terminate, which stops that loop. Exceptions end in ShowBox, which a hook can
 * take over. DestroyForms deletes the owned components, and each form reports its end through
 * FormDestroyed.
 */
#include "platform/widgets/Forms.h"

#include "platform/core/FileStream.h"
#include "platform/widgets/Menus.h"
#include "platform/media/WebView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

// Set by the TApplication constructor and cleared by its destructor; code that can run outside
// that span tests it for null.
TApplication* Application = nullptr;
TApplication::TMessageBoxHook TApplication::MessageBoxHook;

namespace {

// The program icon (MAINICON).
constexpr char MainIconResource[] = ":/tarvenox/tarvenox.xpm";

// Catches what escapes an event handler, shows it, and lets the loop go on.
class TQtApplication final : public QApplication {
public:
    TQtApplication(int& ArgC, char** ArgV) : QApplication(ArgC, ArgV) {}

    // Exceptions must not travel through Qt's own frames, so they stop here and the event counts
    // as not handled.
    bool notify(QObject* Receiver, QEvent* Event) override {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (...) {
            if (Application != nullptr)
                Application->HandleException(nullptr, std::current_exception());
            return false;
        }
    }
};

// Global because a signal handler receives nothing but the signal number.
int CloseSignalWriteEnd = -1;
constexpr int CloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only write is called here, since it is async-signal-safe; errno is put back so that the
// interrupted code does not see it change.
void OnCloseSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(CloseSignalWriteEnd, &byte, 1);
    errno = saved;
}

} // namespace

// A close signal is written into a pipe by the handler and read on the UI thread, where it closes the
// main window.
struct TApplication::SignalPipe {
    int Fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> Notifier;

    explicit SignalPipe(TApplication* App) {
        // Non-blocking on both ends: a full pipe cannot stall the handler, and the draining loop
        // stops when the pipe is empty. If the pipe cannot be made, no handlers are installed and
        // the signals keep their previous action.
        if (pipe2(Fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            Fds[0] = Fds[1] = -1;
            return;
        }
        CloseSignalWriteEnd = Fds[1];
        Notifier = std::make_unique<QSocketNotifier>(Fds[0], QSocketNotifier::Read);
        QObject::connect(Notifier.get(), &QSocketNotifier::activated, Notifier.get(), [this, App] {
            char buffer[16];
            // Empties the pipe, so three signals that arrive together lead to one CloseRequested.
            while (read(Fds[0], buffer, sizeof buffer) > 0) {
            }
            App->CloseRequested();
        });
        struct sigaction action = {};
        action.sa_handler = OnCloseSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int s : CloseSignals)
            sigaction(s, &action, nullptr);
    }

    // Default actions come back first, so the handler can no longer write to a descriptor being
    // closed; the notifier goes before the descriptor it watches.
    ~SignalPipe() {
        for (int s : CloseSignals)
            std::signal(s, SIG_DFL);
        Notifier.reset();
        CloseSignalWriteEnd = -1;
        for (int fd : Fds)
            if (fd >= 0)
                close(fd);
    }
};

// --- FormWindow -----------------------------------------------------------------------------------

namespace {

class FormWindow final : public QMainWindow {
public:
    explicit FormWindow(std::function<void()> OnClosed) : FOnClosed(std::move(OnClosed)) {
        auto* client = new QWidget(this);
        client->setAutoFillBackground(true);
        setCentralWidget(client);
    }

    void Detach() noexcept { FOnClosed = nullptr; }

protected:
    void closeEvent(QCloseEvent* Event) override {
        QMainWindow::closeEvent(Event);
        if (Event->isAccepted() && FOnClosed)
            FOnClosed();
    }

private:
    std::function<void()> FOnClosed;
};

} // namespace

// --- TForm ----------------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    SetWidget(new FormWindow([this] { WindowClosed(); }));
    WatchClientWidget();
    SetColor(FColor);
    ApplyWindowFlags();
}

TForm::~TForm() {
    if (FMenu != nullptr) {
        FMenu->OnChange = nullptr;
        FMenu->OnDestroy = nullptr;
        FMenu = nullptr;
    }
    while (ComponentCount() > 0)
        delete Components(ComponentCount() - 1);
    // The window is detached before it is destroyed, so a close event during the teardown cannot
    // call into this form.
    if (auto* window = static_cast<FormWindow*>(Window()))
        window->Detach();
    DestroyWidget();
    if (Application != nullptr)
        Application->FormDestroyed(this);
}

QMainWindow* TForm::Window() const {
    return static_cast<QMainWindow*>(Widget());
}

QWidget* TForm::ClientWidget() const {
    return Window() != nullptr ? Window()->centralWidget() : nullptr;
}

void TForm::SetCaption(const std::string& Value) {
    FCaption = Value;
    if (Window() != nullptr)
        Window()->setWindowTitle(QString::fromStdString(Value));
}

void TForm::SetClientWidth(int Value) {
    FClientWidth = Value;
    ApplyClientSize();
}

void TForm::SetClientHeight(int Value) {
    FClientHeight = Value;
    ApplyClientSize();
}

void TForm::SetBorderStyle(TBorderStyle Value) {
    FBorderStyle = Value;
    ApplyWindowFlags();
    ApplyClientSize();
}

void TForm::SetBorderIcons(TBorderIcons Value) {
    FBorderIcons = Value;
    ApplyWindowFlags();
}

void TForm::SetColor(TColor Value) {
    FColor = Value;
    if (ClientWidget() == nullptr)
        return;
    QPalette palette = ClientWidget()->palette();
    palette.setColor(QPalette::Window, ToQColor(Value, palette));
    ClientWidget()->setPalette(palette);
}

void TForm::ApplyWindowFlags() {
    QMainWindow* window = Window();
    if (window == nullptr)
        return;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (FBorderStyle == bsNone)
        flags = Qt::Window | Qt::FramelessWindowHint;
    if (FBorderIcons & biSystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // bsSingle can have a minimise button but never a maximise button; bsDialog gets neither,
    // whatever FBorderIcons holds.
    if ((FBorderIcons & biMinimize) && FBorderStyle != bsDialog)
        flags |= Qt::WindowMinimizeButtonHint;
    // A window of fixed size has nothing to maximise.
    if ((FBorderIcons & biMaximize) && FBorderStyle == bsSizeable)
        flags |= Qt::WindowMaximizeButtonHint;
    // Changing the flags hides a visible window, so it is shown again.
    const bool visible = window->isVisible();
    window->setWindowFlags(flags);
    if (visible)
        window->show();
}

void TForm::ApplyClientSize() {
    QMainWindow* window = Window();
    if (window == nullptr)
        return;
    const bool fixed = FBorderStyle != bsSizeable;
    // A fixed client size plus SetFixedSize makes Qt size the window around it, menu bar included;
    // otherwise the limits are lifted and the bar's height is added by hand.
    if (fixed) {
        ClientWidget()->setFixedSize(FClientWidth, FClientHeight);
        window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    } else {
        ClientWidget()->setMinimumSize(0, 0);
        ClientWidget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
        const int menuHeight = window->menuWidget() != nullptr && window->menuWidget()->isVisibleTo(window)
                                   ? window->menuWidget()->sizeHint().height()
                                   : 0;
        window->resize(FClientWidth, FClientHeight + menuHeight);
    }
    // Without a shown window no resize event comes yet; the controls are placed now all the same.
    ClientWidget()->resize(FClientWidth, FClientHeight);
    AlignControls();
}

void TForm::ApplyBounds() {
    if (Window() != nullptr)
        Window()->move(Left(), Top());
}

void TForm::ApplyFont() {
    // The window font is the client area's; the menu bar keeps the desktop's menu font.
    QWidget* client = ClientWidget();
    if (client == nullptr)
        return;
    client->setFont(Font().ToQFont());
    QPalette palette = client->palette();
    const QColor color = ToQColor(Font().Color(), palette);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, color);
    client->setPalette(palette);
}

void TForm::SetMenu(TMainMenu* Value) {
    // The old menu loses its callbacks, so later changes to it do not touch this form; the menu
    // itself is not deleted.
    if (FMenu != nullptr) {
        FMenu->OnChange = nullptr;
        FMenu->OnDestroy = nullptr;
    }
    FMenu = Value;
    if (FMenu != nullptr) {
        FMenu->OnChange = [this] { RebuildMenu(); };
        FMenu->OnDestroy = [this] {
            FMenu = nullptr;
            RebuildMenu();
        };
    }
    RebuildMenu();
}

void TForm::RebuildMenu() {
    QMainWindow* window = Window();
    if (window == nullptr)
        return;
    if (FMenu != nullptr) {
        FMenu->FillMenuBar(*window->menuBar());
        window->menuBar()->setVisible(true);
    } else if (QWidget* bar = window->menuWidget()) {
        window->menuBar()->clear();
        bar->setVisible(false);
    }
    ApplyClientSize();
}

void TForm::Loaded() {
    ScaleForDensity(ScreenPixelsPerInch());
    ApplyTabOrder();
}

void TForm::AfterConstruction() {
    DispatchEvent(this, [this] {
        if (OnCreate.Assigned())
            OnCreate(this);
    });
}

void TForm::ScaleForDensity(int ScreenPixelsPerInch) {
    if (ScreenPixelsPerInch == PixelsPerInch || ScreenPixelsPerInch <= 0)
        return;
    Font().SetHeight(MulDiv(Font().Height(), ScreenPixelsPerInch, PixelsPerInch));
    const int newTextHeight = MulDiv(TextHeight, ScreenPixelsPerInch, PixelsPerInch);
    // From 96 to 192 dpi, TextHeight 13 becomes 26 and ScaleBy(26, 13) takes a client width of 260
    // to 520. The old TextHeight is the divisor, so it is replaced only afterwards.
    ScaleBy(newTextHeight, TextHeight);
    PixelsPerInch = ScreenPixelsPerInch;
    TextHeight = newTextHeight;
}

void TForm::ScaleBy(int M, int D) {
    // The window keeps its place on the screen; its font has been scaled to the density already.
    FClientWidth = MulDiv(FClientWidth, M, D);
    FClientHeight = MulDiv(FClientHeight, M, D);
    ApplyClientSize();
    for (int i = 0; i < ControlCount(); ++i)
        Controls(i)->ScaleBy(M, D);
}

void TForm::Show() {
    QMainWindow* window = Window();
    if (window == nullptr)
        return;
    window->move(Left(), Top());
    window->show();
}

void TForm::Close() {
    if (Window() != nullptr)
        Window()->close();
}

// An accepted close of another form only hides its window and leaves the loop running.
void TForm::WindowClosed() {
    if (Application != nullptr && Application->MainForm() == this)
        Application->Terminate();
}

int ScreenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
}

// "/opt/DEMO.bin" becomes "DEMO" and then "Demo"; the first character keeps its case. Without a
// slash, npos + 1 wraps to 0 and the whole path is used; a file name that starts with a dot gives
// an empty title.
std::string ApplicationTitle(const std::string& ProgramPath) {
    std::string name = ProgramPath.substr(ProgramPath.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    const QString text = QString::fromStdString(name);
    if (text.isEmpty())
        return {};
    // A character outside the basic plane takes two code units, which must not be split.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return (text.left(first) + text.mid(first).toLower()).toStdString();
}

// --- TApplication ---------------------------------------------------------------------------------

TApplication::TApplication(int& ArgC, char** ArgV) : TComponent(nullptr) {
    FTitle = ApplicationTitle(ArgC > 0 && ArgV[0] != nullptr ? ArgV[0] : "");
    // With a Qt application already there, none is made and the close signals are left alone. The
    // signal pipe follows the Qt application because its notifier needs one.
    if (QCoreApplication::instance() == nullptr) {
        PrepareWebViewPlatform();
        FQtApplication = std::make_unique<TQtApplication>(ArgC, ArgV);
        // The main window's close ends the program, whatever other windows are open.
        FQtApplication->setQuitOnLastWindowClosed(false);
        FSignals = std::make_unique<SignalPipe>(this);
    }
    const QString title = QString::fromStdString(FTitle);
    // The desktop knows the program by this name. No display name: Qt would add it to every window
    // caption.
    QCoreApplication::setApplicationName(title);
    QGuiApplication::setDesktopFileName(title);
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(MainIconResource)));
    Application = this;
    SetExceptionHandler([](TObject* Sender, std::exception_ptr E) {
        if (Application != nullptr)
            Application->HandleException(Sender, E);
    });
}

TApplication::~TApplication() {
    // Forms go while Application still points here, so that their destructors can report to
    // FormDestroyed.
    DestroyForms();
    SetExceptionHandler(nullptr);
    if (Application == this)
        Application = nullptr;
    // The notifier has to go while the Qt application still lives.
    FSignals.reset();
}

void TApplication::Initialize() {}

void TApplication::Run() {
    if (FMainForm != nullptr && !FTerminated)
        FMainForm->Show();
    if (!FTerminated)
        QApplication::exec();
}

void TApplication::Terminate() {
    // quit() has no effect before the loop runs, so the flag lets Run see an earlier request.
    FTerminated = true;
    QCoreApplication::quit();
}

void TApplication::DestroyForms() {
    while (ComponentCount() > 0)
        delete Components(ComponentCount() - 1);
    FMainForm = nullptr;
}

void TApplication::FormDestroyed(TForm* Form) {
    if (FMainForm == Form)
        FMainForm = nullptr;
}

void TApplication::CloseRequested() {
    // A visible main form is closed as if by its Close button and reaches Terminate through
    // WindowClosed; without one the application ends directly.
    if (FMainForm != nullptr && FMainForm->Window() != nullptr && FMainForm->Window()->isVisible())
        FMainForm->Close();
    else
        Terminate();
}

void TApplication::HandleException(TObject* /*Sender*/, std::exception_ptr E) {
    ShowException(ExceptionMessage(E));
}

void TApplication::ShowException(const std::string& Message) {
    ShowBox(TMessageBoxKind::Error, Message);
}

void TApplication::ShowFatalError(std::exception_ptr E) {
    ShowBox(TMessageBoxKind::Fatal, ExceptionMessage(E));
}

// The box blocks until it is dismissed. Kind reaches only the hook; the box looks the same for
// errors and fatal errors.
void TApplication::ShowBox(TMessageBoxKind Kind, const std::string& Text) {
    if (MessageBoxHook) {
        MessageBoxHook(Kind, FTitle, Text);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QString::fromStdString(FTitle),
                          QString::fromStdString(Text));
}

// _Exit runs no static destructors or atexit handlers and does not flush the streams, so that is
// done by hand. Forms go first, so that what they write while being destroyed is flushed too.
void Halt(int ExitCode) {
    if (Application != nullptr)
        Application->DestroyForms();
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
    FlushAllFileStreams();
    std::_Exit(ExitCode);
}
