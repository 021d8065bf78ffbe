// The built program as a child process, with its proxy pointed at a loopback server that never
// answers: it asks for the portal page at start, and a close request ends it at once with exit code 0,
// leaving none of its web view's processes behind. On a display of its own (Xvfb) a normal run writes
// nothing to standard error. --help and --version answer without a display.

#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Processes whose parent is this one and that still run (zombies are reaped on the way).
int LiveChildren() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...; comm may hold blanks, so read after its closing parenthesis.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
            state != 'Z')
            ++count;
    }
    closedir(proc);
    return count;
}

// The caller's environment without what would change the program's own set-up, and without sound.
QProcessEnvironment ProgramEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_LOGGING_RULES");
    env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
    env.insert("SDL_AUDIODRIVER", "dummy");
    return env;
}

// Starts the built program in Folder; false when it could not be started.
bool StartProgram(QProcess& Program, const QProcessEnvironment& Env, const QString& Folder,
                  const QStringList& Arguments = {}) {
    Program.setProcessEnvironment(Env);
    Program.setWorkingDirectory(Folder);
    Program.start(QStringLiteral(TV_PROGRAM), Arguments);
    return Program.waitForStarted(10000);
}

// A server a test starts for itself, which says where it is reached in the first line it writes (an X
// server its display, a bus its address); ended when it goes.
class TServerProcess {
public:
    TServerProcess() = default;
    ~TServerProcess() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    // Starts Program; its first line, written within Within; empty when it did not start or said nothing
    // by then.
    QString Start(const QString& Program, const QStringList& Arguments, std::chrono::milliseconds Within) {
        FProcess.start(Program, Arguments);
        if (!FProcess.waitForStarted(10000))
            return {};
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + Within;
        while (!out.contains('\n') && std::chrono::steady_clock::now() < deadline &&
               FProcess.state() == QProcess::Running) {
            FProcess.waitForReadyRead(200);
            out += FProcess.readAllStandardOutput();
        }
        return out.contains('\n') ? QString::fromUtf8(out.left(out.indexOf('\n')).trimmed()) : QString();
    }

private:
    QProcess FProcess;
};

// An X server of our own; nothing else talks to it. On a display number picked at random rather than
// the first free one: X servers of tests in other network namespaces, or with a /tmp of their own, do not
// see each other's sockets, and the first free number of one may be another's. A number another server
// holds is refused at once (its lock), and another is tried.
class TXvfb {
public:
    // Screen: "WIDTHxHEIGHTxDEPTH".
    explicit TXvfb(const QString& Screen = QStringLiteral("1280x1024x24")) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        for (int attempt = 0; attempt < 8 && FDisplay.isEmpty(); ++attempt) {
            const QString wanted = ":" + QString::number(100 + QRandomGenerator::global()->bounded(50000));
            auto server = std::make_unique<TServerProcess>();
            // -displayfd 1: the server writes its display number to standard output once it takes clients.
            // -noreset: an X server resets when its last client leaves, and a client that comes during the
            // reset (the program, just after a probe of the test's) is turned away.
            const QString number = server->Start(
                xvfb, {wanted, "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", Screen},
                20s);
            if (!number.isEmpty() && TakesClients(":" + number)) {
                FDisplay = ":" + number;
                FServer = std::move(server);
            }
        }
    }
    // Empty when the server did not start.
    QString Display() const { return FDisplay; }

private:
    // Whether a client (xwininfo) gets through to Display within a few seconds: a server that named its
    // display but lets nobody in is no display to test on.
    static bool TakesClients(const QString& Display) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            QProcess probe;
            probe.start(QStringLiteral("xwininfo"),
                        {QStringLiteral("-root"), QStringLiteral("-display"), Display});
            if (!probe.waitForStarted(5000))
                return true; // no xwininfo: the tests that need it say so
            if (probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit &&
                probe.exitCode() == 0)
                return true;
            std::this_thread::sleep_for(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::unique_ptr<TServerProcess> FServer;
    QString FDisplay;
};

// Ends the program with a close request, as the desktop does at the end of a session.
void CloseProgram(QProcess& Program) {
    ASSERT_EQ(::kill(static_cast<pid_t>(Program.processId()), SIGTERM), 0);
    const bool ended = Program.waitForFinished(20000);
    if (!ended) {
        ::kill(static_cast<pid_t>(Program.processId()), SIGKILL);
        Program.waitForFinished(10000);
    }
    ASSERT_TRUE(ended) << "the program did not end after the close request";
    EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Program.exitCode(), 0);
}

// Runs the program on an X server of its own until it has asked for the portal page, then closes it;
// its standard error must stay empty all the while.
void RunOnOwnDisplay() {
    TXvfb xvfb;
    ASSERT_FALSE(xvfb.Display().isEmpty()) << "no X server (Xvfb) to run the program on";
    tvtest::TestHttpServer proxy(0);
    // The portal page, whose image is asked for once the web engine has started and shown the page.
    const std::string page = "<!DOCTYPE html><html><body><img src=\"/started.png\"></body></html>";
    proxy.enqueue(tvtest::Response(
        "200 OK", {{"Content-Type", "text/html"}, {"Content-Length", std::to_string(page.size())}}, page));
    proxy.setDefault(tvtest::NoAnswer());
    QTemporaryDir work, runtime;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(runtime.isValid());

    QProcess program;
    QProcessEnvironment env = ProgramEnvironment();
    // A desktop session's environment, as a launcher gives it.
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", xvfb.Display());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("http_proxy", QString("http://127.0.0.1:%1").arg(proxy.port()));
    ASSERT_TRUE(StartProgram(program, env, work.path()));

    const bool asked = proxy.waitForRequests(1, 60s);
    if (!asked) {
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        program.waitForFinished(10000);
        FAIL() << "no request for the portal page; standard error:\n"
               << program.readAllStandardError().toStdString();
    }
    // The web engine reported its start-up, as it did before it was quieted, before the page it shows
    // asked for its image.
    if (!proxy.waitForRequests(2, 60s))
        ADD_FAILURE() << "the portal page's image was not asked for";
    ASSERT_NO_FATAL_FAILURE(CloseProgram(program));
    EXPECT_EQ(program.readAllStandardError().toStdString(), "");
}

TEST(Program, ANormalRunOnADisplayWritesNothingToStandardError) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    RunOnOwnDisplay();
    // The X server has ended too, so every process left would be the program's.
    EXPECT_TRUE(tvtest::ProcessEventsUntil([] { return LiveChildren() == 0; }, 20s))
        << LiveChildren() << " processes of the program left";
}

struct OptionRow {
    const char* Name;
    QStringList Arguments;
    int ExitCode;
    const char* Output;      // a pattern that standard output matches
    const char* ErrorOutput; // a pattern that standard error matches
};

class ProgramOptions : public ::testing::TestWithParam<OptionRow> {};

// No display at all, and the X11 window system asked for: a program that tried to reach it would end
// with an abort (exit 134) instead of its answer.
TEST_P(ProgramOptions, AnswerWithoutADisplayOrRefuseWhatTheProgramDoesNotTake) {
    const OptionRow& row = GetParam();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QProcess program;
    QProcessEnvironment env = ProgramEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    ASSERT_TRUE(StartProgram(program, env, work.path(), row.Arguments));
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished(10000);
        FAIL() << "the program did not end";
    }
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), row.ExitCode) << err.toStdString();
    EXPECT_TRUE(QRegularExpression(row.Output).match(out).hasMatch()) << out.toStdString();
    EXPECT_TRUE(QRegularExpression(row.ErrorOutput).match(err).hasMatch()) << err.toStdString();
}

const OptionRow OptionRows[] = {
    {"help",
     {"--help"},
     0,
     R"(^Usage: \S*tarvenox \[options\]\n(.|\n)*-h, --help(.|\n)*-v, --version)",
     "^$"},
    {"help_short", {"-h"}, 0, R"(^Usage: \S*tarvenox \[options\]\n)", "^$"},
    {"help_all",
     {"--help-all"},
     0,
     R"(^(?!(.|\n)*qmljsdebugger)Usage: (.|\n)*--help-all(.|\n)*-platform)",
     "^$"},
    {"version", {"--version"}, 0, "^tarvenox " TV_VERSION "\n$", "^$"},
    {"version_short", {"-v"}, 0, "^tarvenox " TV_VERSION "\n$", "^$"},
    {"version_before_web_engine_arguments",
     {"--version", "--webEngineArgs", "--disable-gpu"},
     0,
     "^tarvenox " TV_VERSION "\n$",
     "^$"},
    {"unknown_option", {"--bogus"}, 2, "^$", "^tarvenox: Unknown option 'bogus'.\nTry 'tarvenox --help'.\n$"},
    {"qt_options_then_version",
     {"-platform", "offscreen", "-reverse", "--version"},
     0,
     "^tarvenox " TV_VERSION "\n$",
     "^$"},
    {"a_download_folder_that_is_not_there",
     {"--download-dir=/nonexistent/tarvenox"},
     2,
     "^$",
     "There is no folder /nonexistent/tarvenox"},
    {"an_argument", {"file.zip"}, 2, "^$", "Unexpected argument 'file.zip'"},
    // Without a display the program says so instead of aborting.
    {"no_display", {}, 1, "^$", R"(^tarvenox: no display to show the window on \(DISPLAY is not set\)\.\n$)"},
    {"an_x_display_that_nobody_serves",
     {"-display", ":97"},
     1,
     "^$",
     R"(^tarvenox: no display to show the window on \(no X server answers at :97\)\.\n$)"},
    {"no_wayland_compositor",
     {"-platform", "wayland"},
     1,
     "^$",
     R"(^tarvenox: no display to show the window on \((no Wayland compositor answers at|XDG_RUNTIME_DIR))"},
};

INSTANTIATE_TEST_SUITE_P(Program, ProgramOptions, ::testing::ValuesIn(OptionRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A session bus of the test's own, as a desktop session has: no services to start, anyone may own any
// name.
class TPrivateBus {
public:
    TPrivateBus() {
        if (!FDir.isValid())
            return;
        QFile config(FDir.filePath("session.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write("<busconfig><type>session</type><listen>unix:dir=" + FDir.path().toUtf8() +
                     "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        FAddress = FDaemon.Start(
            "dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"}, 10s);
    }
    // Empty when the bus did not start.
    QString Address() const { return FAddress; }

private:
    QTemporaryDir FDir;
    TServerProcess FDaemon;
    QString FAddress;
};

// The program's top-level windows that are shown on Display, topmost first: their ids and
// geometries ("1019x681+197+115"), as xwininfo reports the root window's children.
struct TXWindow {
    QString Id;
    QString Name;
    QString Geometry;
};
std::vector<TXWindow> ShownWindows(const QString& Display) {
    QProcess list;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", Display);
    list.setProcessEnvironment(env);
    list.start("xwininfo", {"-root", "-children"});
    list.waitForFinished(10000);
    static const QRegularExpression line(
        R"re(^\s*(0x[0-9a-f]+) "([^"]*)": \(("[^"]*") ("[^"]*")\)\s+(\S+))re");
    std::vector<TXWindow> windows;
    for (const QString& text : QString::fromUtf8(list.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            continue;
        QProcess info;
        info.setProcessEnvironment(env);
        info.start("xwininfo", {"-id", m.captured(1)});
        info.waitForFinished(10000);
        if (!info.readAllStandardOutput().contains("Map State: IsViewable"))
            continue;
        windows.push_back({m.captured(1), m.captured(2), m.captured(5)});
    }
    return windows;
}

// The environment of a desktop session on Display with the session bus at Bus.
QProcessEnvironment SessionEnvironment(const QString& Display, const QString& Bus, const QString& Runtime,
                                       uint16_t Proxy) {
    QProcessEnvironment env = ProgramEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", Display);
    env.insert("DBUS_SESSION_BUS_ADDRESS", Bus);
    env.insert("XDG_RUNTIME_DIR", Runtime);
    env.insert("http_proxy", QString("http://127.0.0.1:%1").arg(Proxy));
    return env;
}

// What the program meets in a desktop session, made for one test: an X server of its own, a working and a
// runtime folder, and a proxy that never answers.
struct TSession {
    // Screen: "WIDTHxHEIGHTxDEPTH".
    explicit TSession(const QString& Screen = QStringLiteral("1280x1024x24")) : Xvfb(Screen) {
        Proxy.setDefault(tvtest::NoAnswer());
    }
    // What the session lacks; empty when it is whole.
    std::string Missing() const {
        if (Xvfb.Display().isEmpty())
            return "no X server (Xvfb) to run the program on";
        if (!Work.isValid() || !Runtime.isValid())
            return "no temporary folder";
        return {};
    }
    QString Display() const { return Xvfb.Display(); }
    // The session's environment, with the session bus at Bus.
    QProcessEnvironment Environment(const QString& Bus = {}) const {
        return SessionEnvironment(Display(), Bus, Runtime.path(), Proxy.port());
    }

    TXvfb Xvfb;
    QTemporaryDir Work;
    QTemporaryDir Runtime;
    tvtest::TestHttpServer Proxy{0};
};

bool EndsWithin(QProcess& Program, int Ms) {
    if (Program.state() == QProcess::NotRunning || Program.waitForFinished(Ms))
        return true;
    // Not 0: that would be this process's group.
    if (Program.processId() > 0)
        ::kill(static_cast<pid_t>(Program.processId()), SIGKILL);
    Program.waitForFinished(10000);
    return false;
}

// Started from the menu, with a download folder that is not there: the reason is shown in a window,
// which waits for the user; standard error has it too, and the program ends with exit code 2.
TEST(Program, ADownloadFolderThatCannotBeHadIsShownInAWindow) {
    TSession session;
    ASSERT_EQ(session.Missing(), "");
    QProcess program;
    ASSERT_TRUE(StartProgram(program, session.Environment(), session.Work.path(),
                             {"--download-dir=/nonexistent/tarvenox"}));
    std::vector<TXWindow> shown;
    const bool boxShown = tvtest::ProcessEventsUntil(
        [&] {
            shown = ShownWindows(session.Display());
            return !shown.empty() || program.state() != QProcess::Running;
        },
        30s);
    EXPECT_TRUE(boxShown && !shown.empty())
        << "no window; standard error: " << program.readAllStandardError().toStdString();
    // A box, not the main window.
    for (const TXWindow& w : shown)
        EXPECT_NE(w.Geometry.section('+', 0, 0), "1019x681") << w.Name.toStdString();
    EXPECT_EQ(program.state(), QProcess::Running) << "the window did not wait for the user";
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(EndsWithin(program, 20000)) << "the program did not end after the close request";
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              "tarvenox: There is no folder /nonexistent/tarvenox.\n");
}

// A second start, with a session bus, raises the running program's window above another one and ends
// with exit code 0; no second window comes.
TEST(Program, ASecondStartRaisesTheRunningWindow) {
    TSession session;
    ASSERT_EQ(session.Missing(), "");
    TPrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no session bus (dbus-daemon)";
    const QProcessEnvironment env = session.Environment(bus.Address());
    auto mainWindows = [&] {
        std::vector<TXWindow> found;
        for (const TXWindow& w : ShownWindows(session.Display()))
            if (w.Name == "Tarvenox")
                found.push_back(w);
        return found;
    };
    auto topmost = [&] {
        const std::vector<TXWindow> shown = ShownWindows(session.Display());
        return shown.empty() ? QString() : shown.front().Name;
    };

    QProcess first;
    ASSERT_TRUE(StartProgram(first, env, session.Work.path()));
    const bool firstShown = tvtest::ProcessEventsUntil(
        [&] { return !mainWindows().empty() || first.state() != QProcess::Running; }, 60s);
    ASSERT_TRUE(firstShown && first.state() == QProcess::Running)
        << "the first start shows no window; standard error: " << first.readAllStandardError().toStdString();
    // Another program's window over it.
    QProcess cover;
    cover.setProcessEnvironment(env);
    cover.start("xmessage", {"-geometry", "1280x1024+0+0", "cover"});
    ASSERT_TRUE(cover.waitForStarted(10000)) << "xmessage (x11-utils) is missing";
    EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return topmost() == "xmessage"; }, 20s)) << "not covered";

    QProcess second;
    ASSERT_TRUE(StartProgram(second, env, session.Work.path()));
    // It ends at once, or it shows a window of its own.
    tvtest::ProcessEventsUntil(
        [&] { return second.state() != QProcess::Running || mainWindows().size() > 1; }, 30s);
    EXPECT_EQ(mainWindows().size(), 1u) << "a second window";
    ASSERT_TRUE(EndsWithin(second, 1000)) << "the second start did not end; its standard error: "
                                          << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError().toStdString(), "");
    EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return topmost() == "Tarvenox"; }, 20s))
        << "the running window was not raised; topmost: " << topmost().toStdString();

    cover.kill();
    cover.waitForFinished(10000);
    ASSERT_NO_FATAL_FAILURE(CloseProgram(first));
}

// A picture of Display's screen (ImageMagick's import, as PPM), also saved as SaveAs unless that is
// empty; empty when there is none.
struct TScreenShot {
    int Width = 0, Height = 0;
    QByteArray Rgb;
    bool Light(int X, int Y) const {
        const qsizetype at = (static_cast<qsizetype>(Y) * Width + X) * 3;
        return uchar(Rgb[at]) > 235 && uchar(Rgb[at + 1]) > 235 && uchar(Rgb[at + 2]) > 235;
    }
};
TScreenShot ScreenShot(const QString& Display, const QString& SaveAs) {
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", Display);
    import.setProcessEnvironment(env);
    import.start("import", {"-window", "root", "-depth", "8", "ppm:-"});
    if (!import.waitForFinished(30000) || import.exitCode() != 0)
        return {};
    const QByteArray ppm = import.readAllStandardOutput();
    // "P6\nW H\n255\n" and the pixels.
    static const QRegularExpression head(R"(^P6\s+(\d+)\s+(\d+)\s+255\s)");
    const QRegularExpressionMatch m = head.match(QString::fromLatin1(ppm.left(64)));
    if (!m.hasMatch())
        return {};
    TScreenShot shot{m.captured(1).toInt(), m.captured(2).toInt(), ppm.mid(m.capturedLength())};
    if (shot.Rgb.size() < qsizetype(shot.Width) * shot.Height * 3)
        return {};
    if (!SaveAs.isEmpty()) {
        QProcess save;
        save.setProcessEnvironment(env);
        save.start("import", {"-window", "root", SaveAs});
        save.waitForFinished(30000);
    }
    return shot;
}

struct ScaleRow {
    const char* Name;
    int Width, Height; // the screen's
    const char* Variable;
    const char* Factor;
    double Scale; // what the desktop asks for
};

class ProgramScale : public ::testing::TestWithParam<ScaleRow> {};

// The whole window, status bar included, is on the screen, drawn at the desktop's scale where it fits
// and at the largest that fits where it does not; its catalogue's grid lines are all equally thick and
// equally far apart, as whole device pixels give them. With TV_SCREENSHOT_DIR set the screen's pictures
// are left there.
TEST_P(ProgramScale, TheWholeWindowIsOnTheScreenAndItsGridLinesAreEven) {
    const ScaleRow& row = GetParam();
    TSession session(QString("%1x%2x24").arg(row.Width).arg(row.Height));
    ASSERT_EQ(session.Missing(), "");
    QProcessEnvironment env = session.Environment();
    env.remove("QT_SCALE_FACTOR");
    env.remove("QT_SCREEN_SCALE_FACTORS");
    if (row.Variable != nullptr)
        env.insert(row.Variable, row.Factor);
    QProcess program;
    ASSERT_TRUE(StartProgram(program, env, session.Work.path()));
    std::vector<TXWindow> found;
    const bool shown = tvtest::ProcessEventsUntil(
        [&] {
            found.clear();
            for (const TXWindow& w : ShownWindows(session.Display()))
                if (w.Name == "Tarvenox")
                    found.push_back(w);
            return !found.empty() || program.state() != QProcess::Running;
        },
        60s);
    ASSERT_TRUE(shown && !found.empty()) << "no window; " << program.readAllStandardError().toStdString();
    // Time for the first paint, then the picture.
    ASSERT_TRUE(session.Proxy.waitForRequests(1, 60s));
    tvtest::ProcessEventsUntil([] { return false; }, 1500ms);
    QProcess info;
    QProcessEnvironment x = QProcessEnvironment::systemEnvironment();
    x.insert("DISPLAY", session.Display());
    info.setProcessEnvironment(x);
    info.start("xwininfo", {"-id", found[0].Id});
    info.waitForFinished(10000);
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    auto field = [&](const char* Name) {
        const QRegularExpressionMatch m = QRegularExpression(QString(Name) + R"(:\s+(-?\d+))").match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const QRect window(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                       field("Height"));
    const TScreenShot shot = ScreenShot(session.Display(), qEnvironmentVariableIsEmpty("TV_SCREENSHOT_DIR")
                                                               ? QString()
                                                               : qEnvironmentVariable("TV_SCREENSHOT_DIR") +
                                                                     "/x11-" + row.Name + ".png");
    ASSERT_NO_FATAL_FAILURE(CloseProgram(program));

    EXPECT_TRUE(QRect(0, 0, row.Width, row.Height).contains(window))
        << "window " << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
    // 1019 x 681 at the scale of 1.
    const int wanted = int(std::lround(1019 * row.Scale));
    // The layout goes by its text height in whole pixels: 20 for 13 at 1.5, a little more than 1.5 times.
    const int slack = wanted * 4 / 100;
    EXPECT_LE(window.width(), wanted + slack) << "larger than the desktop asks";
    // Where it does not fit at that scale, it fills the screen's height or width but for 1 %: the
    // menu bar's font goes down in whole points, not quite in step with the rest.
    EXPECT_TRUE(std::abs(window.width() - wanted) <= slack || window.height() >= row.Height * 99 / 100 ||
                window.width() >= row.Width * 99 / 100)
        << "smaller than it must be: " << window.width() << "x" << window.height();

    ASSERT_GT(shot.Width, 0) << "no screenshot (ImageMagick's import)";
    // Down the catalogue's first column below its two rows: the empty rows' grid lines.
    const int x0 = window.x() + window.width() * 3 / 10;
    std::vector<int> lines, gaps;
    int run = 0, gap = 0;
    for (int y = window.y() + window.height() / 2; y < window.y() + window.height() * 9 / 10; ++y) {
        if (!shot.Light(x0, y)) {
            if (run == 0 && gap > 0)
                gaps.push_back(gap);
            ++run;
            gap = 0;
        } else {
            if (run > 0)
                lines.push_back(run);
            run = 0;
            ++gap;
        }
    }
    ASSERT_GE(lines.size(), 5u) << "no grid lines found";
    gaps.erase(gaps.begin()); // the first may start mid-row
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], lines[0]) << "grid line " << i << " is of another thickness";
    for (size_t i = 1; i < gaps.size(); ++i)
        EXPECT_EQ(gaps[i], gaps[0]) << "row " << i << " is of another height";
}

const ScaleRow ScaleRows[] = {
    {"1366x768_at_1", 1366, 768, nullptr, "", 1},
    {"1366x768_at_1_25", 1366, 768, "QT_SCALE_FACTOR", "1.25", 1.25},
    {"1920x1080_at_1_5", 1920, 1080, "QT_SCREEN_SCALE_FACTORS", "1.5", 1.5},
    {"1920x1080_at_2", 1920, 1080, "QT_SCALE_FACTOR", "2", 2},
    {"1920x1080_at_2_for_the_screen", 1920, 1080, "QT_SCREEN_SCALE_FACTORS", "2", 2},
    {"1280x720_at_1", 1280, 720, nullptr, "", 1},
};

INSTANTIATE_TEST_SUITE_P(Program, ProgramScale, ::testing::ValuesIn(ScaleRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The window hands the X server its icon in every size it is drawn in, so that the title bar, the
// taskbar and the window switcher each take one drawn for their size.
TEST(Program, TheWindowsIconComesInEverySize) {
    TSession session;
    ASSERT_EQ(session.Missing(), "");
    QProcess program;
    ASSERT_TRUE(StartProgram(program, session.Environment(), session.Work.path()));
    QString window;
    const bool shown = tvtest::ProcessEventsUntil(
        [&] {
            for (const TXWindow& w : ShownWindows(session.Display()))
                if (w.Name == "Tarvenox")
                    window = w.Id;
            return !window.isEmpty() || program.state() != QProcess::Running;
        },
        60s);
    ASSERT_TRUE(shown && !window.isEmpty()) << "no window; " << program.readAllStandardError().toStdString();
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", session.Display());
    xprop.setProcessEnvironment(env);
    // All of it: the 256 px one alone is 256 KiB.
    xprop.start("xprop", {"-len", "4000000", "-id", window, "_NET_WM_ICON"});
    ASSERT_TRUE(xprop.waitForFinished(30000));
    const QString icons = QString::fromUtf8(xprop.readAllStandardOutput());
    ASSERT_NO_FATAL_FAILURE(CloseProgram(program));
    std::vector<int> sizes;
    static const QRegularExpression icon(R"(Icon \((\d+) x (\d+)\))");
    for (QRegularExpressionMatchIterator i = icon.globalMatch(icons); i.hasNext();) {
        const QRegularExpressionMatch m = i.next();
        EXPECT_EQ(m.captured(1), m.captured(2)) << "not square";
        sizes.push_back(m.captured(1).toInt());
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256})) << icons.left(200).toStdString();
}

TEST(Program, AsksForThePortalAtStartAndEndsWithExitCodeZeroOnAClose) {
    // Orphans of the program come to us, so that we can see whether any is left.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    tvtest::TestHttpServer proxy(0);
    proxy.setDefault(tvtest::NoAnswer());
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());

    QProcess program;
    QProcessEnvironment env = ProgramEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("http_proxy", QString("http://127.0.0.1:%1").arg(proxy.port()));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    ASSERT_TRUE(StartProgram(program, env, work.path()));

    const bool asked = proxy.waitForRequests(1, 60s);
    if (!asked) {
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        program.waitForFinished(10000);
        FAIL() << "no request for the portal page";
    }
    EXPECT_EQ(proxy.requests()[0].rfind("GET http://" TARVENOX_PORTAL_HOST "/ HTTP/1.1\r\n", 0), 0u)
        << proxy.requests()[0];

    ASSERT_NO_FATAL_FAILURE(CloseProgram(program));
    EXPECT_TRUE(tvtest::ProcessEventsUntil([] { return LiveChildren() == 0; }, 20s))
        << LiveChildren() << " processes of the program left";
}

} // namespace
