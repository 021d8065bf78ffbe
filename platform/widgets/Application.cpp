#include "platform/widgets/Application.h"

#include "platform/core/FileStream.h"
#include "platform/widgets/ApplicationAccessible.h"
#include "platform/widgets/EventDispatch.h"
#include "platform/widgets/StartupHooks.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

TApplication* Application = nullptr;
TApplication::TMessageBoxHook TApplication::MessageBoxHook;

namespace {

// The program icon (MAINICON), at every size it is rendered in: the window system picks for the title
// bar, the taskbar and the window switcher what each needs.
constexpr char MainIconFolder[] = ":/tarvenox/icons";

QIcon MainIcon() {
    QIcon icon;
    const QDir folder(QString::fromLatin1(MainIconFolder));
    // "32.png" is the 32 px one.
    for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        const int size = name.section(QLatin1Char('.'), 0, 0).toInt();
        icon.addFile(folder.filePath(name), QSize(size, size));
    }
    return icon;
}

// Catches what escapes an event handler, shows it, and lets the loop go on.
class TQtApplication final : public QApplication {
public:
    TQtApplication(int& ArgC, char** ArgV) : QApplication(ArgC, ArgV) {}

    // An exception must not unwind through Qt's event loop, so it stops here and the event counts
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

int CloseSignalWriteEnd = -1;
constexpr int CloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Runs in signal context, where little more than write is allowed. errno is put back because the
// interrupted code may be about to read it. If the pipe is full the byte is lost without harm, as
// the unread ones already wake the reader.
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
        // Non-blocking at both ends: the handler cannot stall on a full pipe, and the drain loop
        // below ends once the pipe is empty. Without a pipe the signals keep their present action.
        if (pipe2(Fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            Fds[0] = Fds[1] = -1;
            return;
        }
        CloseSignalWriteEnd = Fds[1];
        Notifier = std::make_unique<QSocketNotifier>(Fds[0], QSocketNotifier::Read);
        QObject::connect(Notifier.get(), &QSocketNotifier::activated, Notifier.get(), [this, App] {
            char buffer[16];
            // Takes out all waiting bytes, so that several signals in a row lead to one close
            // request.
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

    ~SignalPipe() {
        // The default actions come back before the descriptors close, so that a late signal does
        // not write into a closed one.
        for (int s : CloseSignals)
            std::signal(s, SIG_DFL);
        Notifier.reset();
        CloseSignalWriteEnd = -1;
        for (int fd : Fds)
            if (fd >= 0)
                close(fd);
    }
};

std::string ApplicationTitle(const std::string& ProgramPath) {
    // Without a slash, npos + 1 wraps round to 0 and the whole path is the name.
    std::string name = ProgramPath.substr(ProgramPath.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    const QString text = QString::fromStdString(name);
    if (text.isEmpty())
        return {};
    // A first character outside the basic plane takes two UTF-16 units, which must stay together;
    // it keeps its case.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return (text.left(first) + text.mid(first).toLower()).toStdString();
}

TApplication::TApplication(int& ArgC, char** ArgV) : TComponent(nullptr) {
    FTitle = ApplicationTitle(ArgC > 0 && ArgV[0] != nullptr ? ArgV[0] : "");
    TApplicationAccessible::Install();
    if (QCoreApplication::instance() == nullptr) {
        RunStartupHooks();
        TakeOverFractionalScale();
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
    QApplication::setWindowIcon(MainIcon());
    Application = this;
    SetExceptionHandler([](TObject* Sender, std::exception_ptr E) {
        if (Application != nullptr)
            Application->HandleException(Sender, E);
    });
}

TApplication::~TApplication() {
    DestroyForms();
    SetExceptionHandler(nullptr);
    if (Application == this)
        Application = nullptr;
    // The notifier is a Qt object and has to go before the QApplication, which is destroyed after
    // this body as a member.
    FSignals.reset();
}

void TApplication::Initialize() {}

void TApplication::Run() {
    if (FMainForm != nullptr && !FTerminated)
        FMainForm->Show();
    // Terminate may have come before the loop started, when quit has no effect; the flag then
    // keeps the loop from being entered.
    if (!FTerminated)
        QApplication::exec();
}

void TApplication::BringToFront() {
    if (FMainForm == nullptr || FMainForm->Window() == nullptr || FTerminated)
        return;
    QWidget* window = FMainForm->Window();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void TApplication::Terminate() {
    FTerminated = true;
    // Every loop that runs, a message box's too; quit() would leave all but the main one.
    QCoreApplication::exit(0);
}

void TApplication::DestroyForms() {
    // Relies on a component leaving its owner's list when deleted; otherwise this would not end.
    while (ComponentCount() > 0)
        delete Components(ComponentCount() - 1);
    FMainForm = nullptr;
}

void TApplication::FormDestroyed(TForm* Form) {
    if (FMainForm == Form)
        FMainForm = nullptr;
}

void TApplication::CloseRequested() {
    // Without a visible main window there is nothing to close, so the program ends directly.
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
    ShowFatalError(ExceptionMessage(E));
}

void TApplication::ShowFatalError(const std::string& Message) {
    ShowBox(TMessageBoxKind::Fatal, Message);
}

void TApplication::ShowBox(TMessageBoxKind Kind, const std::string& Text) {
    if (MessageBoxHook) {
        MessageBoxHook(Kind, FTitle, Text);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QString::fromStdString(FTitle),
                          QString::fromStdString(Text));
}

void Halt(int ExitCode) {
    if (Application != nullptr)
        Application->DestroyForms();
    // _Exit skips the flushing of a normal exit, so each kind of stream is flushed by hand here.
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(nullptr);
    FlushAllFileStreams();
    std::_Exit(ExitCode);
}
