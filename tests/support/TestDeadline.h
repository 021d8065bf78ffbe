#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace tvtest {

// A time limit for each test of a program, and one for the program's time outside its tests (set-up,
// tear-down). When one passes, the test still running is named on standard error as timed out, every
// thread's stack follows (from gdb, attached to the process; a note instead when it cannot attach),
// and the program ends with a failure at once, rather than hanging until ctest's limit for the whole
// program, which names no test and no place. A thread of its own waits for the limit.
class TestDeadline : public ::testing::EmptyTestEventListener {
public:
    // Limit: per test; Outside: for all the time outside the tests together.
    TestDeadline(std::chrono::seconds Limit, std::chrono::seconds Outside);
    ~TestDeadline() override;
    TestDeadline(const TestDeadline&) = delete;
    TestDeadline& operator=(const TestDeadline&) = delete;

    // TV_TEST_TIME_LIMIT in seconds when it is a positive number, else Standing.
    static std::chrono::seconds LimitFromEnvironment(std::chrono::seconds Standing);

    void OnTestStart(const ::testing::TestInfo& Info) override;
    void OnTestEnd(const ::testing::TestInfo& Info) override;

private:
    void Watch();
    [[noreturn]] void Expire(const std::string& What, std::chrono::seconds Limit);

    const std::chrono::seconds FLimit;
    const std::chrono::seconds FOutsideLimit;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::uint64_t FPhase =
        0; // counts the starts and ends of tests, so that the watcher tells one from the next
    bool FRunning = false;
    bool FQuit = false;
    std::string FName;
    std::chrono::steady_clock::time_point FDeadline;
    std::chrono::steady_clock::duration FOutsideLeft; // of the time outside tests
    std::chrono::steady_clock::time_point FOutsideSince;
    std::thread FWatcher; // last: starts once the rest is set up
};

// Writes every thread's stack of this process to standard error, through gdb (bounded: a gdb that does
// not finish in Limit is stopped); when gdb is missing or cannot attach, says so instead. For a test
// that has hung, just before it fails.
void PrintEveryThreadsStack(std::chrono::seconds Limit = std::chrono::seconds(60)) noexcept;

} // namespace tvtest
