// The built program as a child process, with its proxy pointed at a loopback server that never
// answers: it asks for the portal page at start, and a close request ends it at once with exit code 0,
// leaving none of its web view's processes behind. On a display of its own (Xvfb) a normal run writes
// nothing to standard error. --help and --version answer without a display.

#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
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

// An X server of our own, on the first free display; nothing else talks to it.
class TXvfb {
public:
    TXvfb() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        // -displayfd 1: the server writes its display number to standard output once it takes clients.
        FServer.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        if (!FServer.waitForStarted(10000))
            return;
        QByteArray out;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!out.contains('\n') && std::chrono::steady_clock::now() < deadline &&
               FServer.state() == QProcess::Running) {
            FServer.waitForReadyRead(500);
            out += FServer.readAllStandardOutput();
        }
        if (out.contains('\n'))
            FDisplay = ":" + QString::fromLatin1(out.trimmed());
    }
    ~TXvfb() {
        FServer.terminate();
        if (!FServer.waitForFinished(10000)) {
            FServer.kill();
            FServer.waitForFinished(10000);
        }
    }
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;
    // Empty when the server did not start.
    QString Display() const { return FDisplay; }

private:
    QProcess FServer;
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
};

INSTANTIATE_TEST_SUITE_P(Program, ProgramOptions, ::testing::ValuesIn(OptionRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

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
