// The test programs' watchdog, seen from outside: this program runs itself as a child whose one test
// hangs, with a limit of a second, and reads what the child printed as it failed.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

constexpr char ChildVariable[] = "TV_DEADLINE_TEST_CHILD";

// Waits for good, as a lost wake-up would; a frame of its own for the stack to show.
[[gnu::noinline]] void HangHereForTheWatchdog() {
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock held(lock);
    never.wait(held, [] { return false; });
}

struct ChildRun {
    bool Finished = false;
    QProcess::ExitStatus Status = QProcess::NormalExit;
    int Code = -1;
    std::string Errors;
    qint64 Milliseconds = 0;
};

ChildRun RunChild(const char* Test) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ChildVariable, "1");
    environment.insert("TV_TEST_TIME_LIMIT", "1");
    child.setProcessEnvironment(environment);
    child.setProgram("/proc/self/exe");
    child.setArguments({QString("--gtest_filter=") + Test});
    QElapsedTimer clock;
    clock.start();
    child.start();
    ChildRun run;
    run.Finished = child.waitForStarted(10000) && child.waitForFinished(120000);
    run.Milliseconds = clock.elapsed();
    if (!run.Finished)
        child.kill(), child.waitForFinished(10000);
    run.Status = child.exitStatus();
    run.Code = child.exitCode();
    run.Errors = child.readAllStandardError().toStdString();
    return run;
}

} // namespace

TEST(DeadlineChild, HangsInAFunctionOfItsOwn) {
    if (qEnvironmentVariableIsEmpty(ChildVariable))
        GTEST_SKIP() << "run only as the child of TestDeadline.AHungTestIsNamedWithEveryThreadsStackAndFails";
    HangHereForTheWatchdog();
}

TEST(TestDeadline, AHungTestIsNamedWithEveryThreadsStackAndFails) {
    const ChildRun run = RunChild("DeadlineChild.HangsInAFunctionOfItsOwn");
    ASSERT_TRUE(run.Finished) << "the hung child did not end in 2 minutes:\n" << run.Errors;
    EXPECT_EQ(run.Status, QProcess::NormalExit) << run.Errors;
    EXPECT_EQ(run.Code, 1) << run.Errors;
    EXPECT_NE(run.Errors.find("[  TIMEOUT ] DeadlineChild.HangsInAFunctionOfItsOwn timed out after 1 s"),
              std::string::npos)
        << run.Errors;
    if (QStandardPaths::findExecutable("gdb").isEmpty()) {
        EXPECT_NE(run.Errors.find("no stacks: gdb cannot be started"), std::string::npos) << run.Errors;
        return;
    }
    // The hung thread's stack, down to the test's own frame, and the watchdog's thread beside it.
    EXPECT_NE(run.Errors.find("\n#0 "), std::string::npos) << run.Errors;
    EXPECT_NE(run.Errors.find("HangHereForTheWatchdog"), std::string::npos) << run.Errors;
    EXPECT_NE(run.Errors.find("TestDeadline::Watch"), std::string::npos) << run.Errors;
    EXPECT_EQ(run.Errors.find("no stacks"), std::string::npos) << run.Errors;
    std::printf("the child failed %lld ms after its start; what it printed:\n%s\n",
                static_cast<long long>(run.Milliseconds), run.Errors.c_str());
}
