// The built program as a child process, offscreen, with its proxy pointed at a loopback server that
// never answers: it asks for the portal page at start, and a close request ends it at once with exit
// code 0, leaving none of its web view's processes behind.

#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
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

TEST(Program, AsksForThePortalAtStartAndEndsWithExitCodeZeroOnAClose) {
    // Orphans of the program come to us, so that we can see whether any is left.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    tvtest::TestHttpServer proxy(0);
    proxy.setDefault(tvtest::NoAnswer());
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert("http_proxy", QString("http://127.0.0.1:%1").arg(proxy.port()));
    env.remove("QTWEBENGINE_CHROMIUM_FLAGS");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(work.path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(TV_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    const bool asked = proxy.waitForRequests(1, 60s);
    if (!asked) {
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        program.waitForFinished(10000);
        FAIL() << "no request for the portal page";
    }
    EXPECT_EQ(proxy.requests()[0].rfind("GET http://" TARVENOX_PORTAL_HOST "/ HTTP/1.1\r\n", 0), 0u)
        << proxy.requests()[0];

    // As the desktop asks a window to close at the end of a session.
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    const bool ended = program.waitForFinished(20000);
    if (!ended) {
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        program.waitForFinished(10000);
    }
    ASSERT_TRUE(ended) << "the program did not end after the close request";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(tvtest::ProcessEventsUntil([] { return LiveChildren() == 0; }, 20s))
        << LiveChildren() << " processes of the program left";
}

} // namespace
