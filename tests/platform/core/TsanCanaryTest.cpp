// The suite's ThreadSanitizer suppressions let off only Qt's own posting machinery: a race between a
// worker and the UI thread in our code is still reported. Each row runs tsan_canary_child, which has
// such a race, under tests/tsan.supp and expects the report to name both sides and the variable.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct ChildRun {
    int Status = -1;    // exit status, 128 + signal, or -1 when it did not end within the limit (then killed)
    std::string Output; // standard output and error together
};

// A descriptor that closes itself.
struct Fd {
    int Value = -1;
    Fd() = default;
    explicit Fd(int V) : Value(V) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (Value >= 0)
            ::close(Value);
    }
};

// Runs the child with TSAN_OPTIONS replaced by Options, collecting what it prints until it ends.
ChildRun RunChild(const std::string& Mode, const std::string& Options, std::chrono::seconds Limit) {
    ChildRun run;
    // Built before the fork: the child only calls what is safe between fork and exec.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "TSAN_OPTIONS=", 13) != 0)
            entries.emplace_back(*entry);
    entries.push_back("TSAN_OPTIONS=" + Options);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = TV_TSAN_CANARY_CHILD;
    std::string mode = Mode;
    char* argv[] = {path.data(), mode.data(), nullptr};

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        run.Output = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(writeEnd.Value, STDOUT_FILENO);
        ::dup2(writeEnd.Value, STDERR_FILENO);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    if (pid < 0) {
        run.Output = std::string("fork: ") + std::strerror(errno);
        return run;
    }
    ::close(writeEnd.Value);
    writeEnd.Value = -1;

    const auto deadline = std::chrono::steady_clock::now() + Limit;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd waiting{readEnd.Value, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(readEnd.Value, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // every copy of the write end is closed: the child has ended
        run.Output.append(buffer, static_cast<std::size_t>(got));
    }
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!timedOut)
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

struct CanaryRow {
    const char* Name;
    const char* Mode; // where the UI thread reads the int, see tsan_canary_child.cpp
};

void PrintTo(const CanaryRow& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class TsanCanary : public ::testing::TestWithParam<CanaryRow> {};

TEST_P(TsanCanary, RaceWithTheUiThreadIsReported) {
    // The sanitizer's exit status for a report, set here rather than left to its default.
    constexpr int kReported = 66;
    const ChildRun run =
        RunChild(GetParam().Mode, "suppressions=" TV_TSAN_SUPPRESSIONS " halt_on_error=1 exitcode=66",
                 std::chrono::seconds(60));
    ASSERT_NE(run.Status, -1) << "the child did not end within its limit\n" << run.Output;
    std::string missing;
    for (const char* text :
         {"WARNING: ThreadSanitizer: data race", "CanaryRead", "CanaryWrite", "gCanaryShared"})
        if (run.Output.find(text) == std::string::npos)
            missing += std::string(" \"") + text + '"';
    EXPECT_EQ(run.Status, kReported);
    EXPECT_TRUE(missing.empty()) << "the child's output lacks" << missing << ":\n" << run.Output;
}

const CanaryRow kRows[] = {
    {"TimerHandler", "timer"},
    {"PostedCall", "posted"},
};

INSTANTIATE_TEST_SUITE_P(Rows, TsanCanary, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<CanaryRow>& Info) {
                             return std::string(Info.param.Name);
                         });

} // namespace
