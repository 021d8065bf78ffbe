#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>

namespace tvtest {

// A time limit for each test of a program: a test still running when it passes is named on standard
// error as timed out, and the program ends with a failure at once, rather than hanging until ctest's
// limit for the whole program, which names no test. A thread of its own waits for the limit while a
// test runs and sleeps otherwise.
class TestDeadline : public ::testing::EmptyTestEventListener {
public:
    explicit TestDeadline(std::chrono::seconds Limit);
    ~TestDeadline() override;
    TestDeadline(const TestDeadline&) = delete;
    TestDeadline& operator=(const TestDeadline&) = delete;

    // TV_TEST_TIME_LIMIT in seconds when it is a positive number, else 90 seconds (300 in sanitized builds).
    static std::chrono::seconds LimitFromEnvironment();

    void OnTestStart(const ::testing::TestInfo& Info) override;
    void OnTestEnd(const ::testing::TestInfo& Info) override;

private:
    void Watch();

    const std::chrono::seconds FLimit;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::uint64_t FTest = 0; // counts the tests started, so that the watcher tells one from the next
    bool FRunning = false;
    bool FQuit = false;
    std::string FName;
    std::chrono::steady_clock::time_point FDeadline;
    std::thread FWatcher; // last: starts once the rest is set up
};

} // namespace tvtest
