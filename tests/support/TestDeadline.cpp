/*
 * Ends the test program when a single test runs too long. GoogleTest calls the start and end
 * handlers on the test's thread; they update the shared state under FLock and wake the watcher,
 * which sleeps until a test runs and then until its deadline. The process is ended from the
 * watcher, as the stuck test cannot be interrupted.
 */
#include "tests/support/TestDeadline.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tvtest {

TestDeadline::TestDeadline(std::chrono::seconds Limit) : FLimit(Limit), FWatcher([this] { Watch(); }) {}

// FQuit is set under the lock so the watcher cannot miss it between its check and its sleep; the
// join keeps the members alive until it has left.
TestDeadline::~TestDeadline() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQuit = true;
    }
    FChanged.notify_one();
    FWatcher.join();
}

std::chrono::seconds TestDeadline::LimitFromEnvironment() {
    constexpr std::chrono::seconds standing(TV_TEST_TIME_LIMIT_DEFAULT);
    if (const char* text = std::getenv("TV_TEST_TIME_LIMIT")) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        // The number must reach the end of the text: "30s", "0" and an empty value all fall back
        // to the default.
        if (end != text && *end == '\0' && seconds > 0)
            return std::chrono::seconds(seconds);
        std::fprintf(stderr, "TV_TEST_TIME_LIMIT=%s is not a number of seconds; the limit stays %lld s\n",
                     text, static_cast<long long>(standing.count()));
    }
    return standing;
}

void TestDeadline::OnTestStart(const ::testing::TestInfo& Info) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FTest;
        FRunning = true;
        FName = std::string(Info.test_suite_name()) + "." + Info.name();
        FDeadline = std::chrono::steady_clock::now() + FLimit;
    }
    FChanged.notify_one();
}

void TestDeadline::OnTestEnd(const ::testing::TestInfo&) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRunning = false;
    }
    FChanged.notify_one();
}

void TestDeadline::Watch() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FQuit || FRunning; });
        if (FQuit)
            return;
        // One test may end and the next begin before the watcher wakes, with FRunning true again;
        // the number then still differs.
        const std::uint64_t test = FTest;
        const bool changed = FChanged.wait_until(
            lock, FDeadline, [this, test] { return FQuit || !FRunning || FTest != test; });
        // False only if the deadline passed with the same test still running.
        if (changed)
            continue;
        // The test is stuck, perhaps inside a call that holds standard output: what it printed is
        // flushed only if that stream is free, and the verdict goes straight to the descriptor.
        if (ftrylockfile(stdout) == 0) {
            fflush_unlocked(stdout);
            funlockfile(stdout);
        }
        const std::string verdict = "[  TIMEOUT ] " + FName + " timed out after " +
                                    std::to_string(FLimit.count()) +
                                    " s (TV_TEST_TIME_LIMIT sets the limit)\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, verdict.data(), verdict.size());
        // Runs no destructors or exit handlers, which might wait for the stuck test.
        std::_Exit(1);
    }
}

} // namespace tvtest
