/*
 * Ends a test program that hangs, after showing where it hangs. The gtest callbacks on the test
 * thread move a shared state, under FLock, between running a test and being outside one, and wake
 * a watcher thread that sleeps until the deadline of the current state. When that deadline passes
 * first, the watcher reports the name, has gdb print the stacks and ends the process from its own
 * thread, so nothing depends on the stuck one. A test gets a fresh limit each time, while the time
 * outside tests is one allowance that is used up bit by bit.
 */
#include "tests/support/TestDeadline.h"

#include "platform/core/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tvtest {

namespace {

using Clock = std::chrono::steady_clock;

// Straight to the descriptor: the thread that hung may hold the stream's lock.
void Say(const std::string& Text) noexcept {
    // A write may take only part of the text, so the rest is tried again; an error other than an
    // interruption drops it, as there is nowhere left to report it.
    for (size_t done = 0; done < Text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, Text.data() + done, Text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

void PrintEveryThreadsStack(std::chrono::seconds Limit) noexcept {
    const std::string pid = std::to_string(::getpid());
    // Where ptrace is kept to a process's own descendants (Yama), this process lets its child in.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    int ends[2];
    // With O_CLOEXEC gdb inherits neither end as such; the copies made by dup2 below lose the flag
    // and stay open as its output and error streams.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        Say("no stacks: no pipe for gdb: " + std::string(std::strerror(errno)) + "\n");
        return;
    }
    UniqueFd from(ends[0]), to(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, to.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, to.get(), STDERR_FILENO);
    // No init files are read, no debug information is fetched over the network and no pager waits
    // for a key, any of which could delay or change the output.
    const char* argv[] = {"gdb",
                          "-nx",
                          "-batch",
                          "-iex",
                          "set debuginfod enabled off",
                          "-ex",
                          "set pagination off",
                          "-ex",
                          "info threads",
                          "-ex",
                          "thread apply all bt",
                          "-p",
                          pid.c_str(),
                          nullptr};
    pid_t gdb = -1;
    const int spawned =
        ::posix_spawnp(&gdb, "gdb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // This process's write end must go before reading starts: while it is open, the pipe would
    // never report its end, and the loop below would run to the limit even after gdb had finished.
    to.reset();
    if (spawned != 0) {
        Say("no stacks: gdb cannot be started (" + std::string(std::strerror(spawned)) +
            "); tools/install-deps installs it\n");
        return;
    }
    // Passed on as it comes, so that even a gdb stopped at the limit has shown what it found.
    Say("--- every thread's stack (gdb -p " + pid + ") ---\n");
    const auto deadline = Clock::now() + Limit;
    bool frames = false;
    std::string tail; // the end of what came, for a frame line cut between two reads
    char buffer[4096];
    for (;;) {
        // The time left is worked out anew each round, so steady output cannot stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{from.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(from.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        Say(std::string(buffer, static_cast<size_t>(n)));
        tail.append(buffer, static_cast<size_t>(n));
        // Frame 0 at the start of a line shows that gdb got at least one stack. The search comes
        // before the trimming, and the 64 bytes kept join the next read: "\n#" at the end of one
        // and "0 " at the start of the next are still found.
        frames = frames || tail.find("\n#0 ") != std::string::npos;
        if (tail.size() > 64)
            tail.erase(0, tail.size() - 64);
    }
    // Its output closed, gdb is on its way out: waited for, up to the same limit, before it is stopped.
    int status = 0;
    pid_t ended = 0;
    // Looks every 10 ms without blocking, because a plain waitpid would have no limit.
    while ((ended = ::waitpid(gdb, &status, WNOHANG)) == 0 && Clock::now() < deadline)
        ::usleep(10 * 1000);
    if (ended == 0) {
        Say("--- gdb stopped after " + std::to_string(Limit.count()) + " s ---\n");
        ::kill(gdb, SIGKILL);
        ::waitpid(gdb, &status, 0);
    }
    Say("--- end of the stacks ---\n");
    if (!frames)
        Say("no stacks: gdb could not attach to process " + pid +
            " (ptrace refused? see /proc/sys/kernel/yama/ptrace_scope)\n");
}

TestDeadline::TestDeadline(std::chrono::seconds Limit, std::chrono::seconds Outside)
    : FLimit(Limit), FOutsideLimit(Outside), FOutsideLeft(Outside), FOutsideSince(Clock::now()),
      FWatcher([this] { Watch(); }) {}

TestDeadline::~TestDeadline() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Set under the lock, so the watcher cannot miss it between testing its condition and
        // going to sleep.
        FQuit = true;
    }
    FChanged.notify_one();
    FWatcher.join();
}

std::chrono::seconds TestDeadline::LimitFromEnvironment(std::chrono::seconds Standing) {
    if (const char* text = std::getenv("TV_TEST_TIME_LIMIT")) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        // The whole text must be a number above zero: "90" is taken, while "90s", "0", "-5" and an
        // empty value leave the standing limit and print a note.
        if (end != text && *end == '\0' && seconds > 0)
            return std::chrono::seconds(seconds);
        std::fprintf(stderr, "TV_TEST_TIME_LIMIT=%s is not a number of seconds; the limit stays %lld s\n",
                     text, static_cast<long long>(Standing.count()));
    }
    return Standing;
}

void TestDeadline::OnTestStart(const ::testing::TestInfo& Info) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        const auto now = Clock::now();
        // Only the time since the last test ended, or since construction, is charged: of 60 s
        // outside, 5 s of set-up leave 55 s for all later gaps and the tear-down.
        FOutsideLeft -= now - FOutsideSince;
        ++FPhase;
        FRunning = true;
        FName = std::string(Info.test_suite_name()) + "." + Info.name();
        FDeadline = now + FLimit;
    }
    FChanged.notify_one();
}

void TestDeadline::OnTestEnd(const ::testing::TestInfo&) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FPhase;
        FRunning = false;
        // From here the watcher counts what is left of the outside allowance, not a new one.
        FOutsideSince = Clock::now();
    }
    FChanged.notify_one();
}

void TestDeadline::Watch() {
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        if (FQuit)
            return;
        const std::uint64_t phase = FPhase;
        const auto deadline = FRunning ? FDeadline : FOutsideSince + FOutsideLeft;
        // False only when the deadline passes with no change. Comparing the phase rather than
        // FRunning matters when one test ends and the next starts before the watcher wakes:
        // FRunning is true again, but the phase has moved by two, so the new deadline is taken up.
        const bool changed =
            FChanged.wait_until(lock, deadline, [this, phase] { return FQuit || FPhase != phase; });
        if (changed)
            continue;
        // Expire does not return and runs with FLock held, so a test that ends late waits in
        // OnTestEnd and cannot start another while the report is written.
        if (FRunning)
            Expire(FName, FLimit);
        Expire("the program, outside its tests,", FOutsideLimit);
    }
}

void TestDeadline::Expire(const std::string& What, std::chrono::seconds Limit) {
    // What the test printed is flushed only if the stream is free: the stuck thread may hold it.
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
    Say("[  TIMEOUT ] " + What + " timed out after " + std::to_string(Limit.count()) +
        " s (TV_TEST_TIME_LIMIT sets the limit per test); every thread's stack follows\n");
    PrintEveryThreadsStack();
    Say("[  FAILED  ] " + What + " timed out\n");
    // Ends without destructors or exit handlers, which could wait for the hung thread or, in
    // ~TestDeadline, join the very thread that runs this.
    std::_Exit(1);
}

} // namespace tvtest
