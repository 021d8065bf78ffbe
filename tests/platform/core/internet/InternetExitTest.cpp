// A program that returns from main right after a transfer on a worker thread ends cleanly: run as a
// child process (under the sanitizer the suite is built with, which fails the child on a race).

#include "tests/support/TestHttpServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The child's exit status, or -1 when it did not end within the limit (it is then killed).
int RunChild(const std::string& Port, std::chrono::seconds Limit) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(TV_INTERNET_EXIT_CHILD, TV_INTERNET_EXIT_CHILD, Port.c_str(), "init", nullptr);
        ::_exit(127);
    }
    if (pid < 0)
        return -2;
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(InternetExit, ReturnFromMainAfterATransferIsClean) {
    tvtest::TestHttpServer server(0);
    server.setDefault(tvtest::Ok(std::string(100000, 'x')));
    for (int round = 0; round < 10; ++round)
        ASSERT_EQ(RunChild(std::to_string(server.port()), std::chrono::seconds(60)), 0) << "round " << round;
}

} // namespace
