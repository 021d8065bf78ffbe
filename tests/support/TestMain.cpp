// The main of every test program: a Qt application object on the main thread (the UI thread of the
// code under test), and for network tests a private network of their own, where they may bind any
// port on loopback without touching the machine's. Each test has a time limit, past which the
// program prints every thread's stack and fails (TestDeadline.h).

#include "tests/support/TestDeadline.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#ifdef TV_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#ifdef TV_TEST_NETNS
#include "tests/support/NetNamespace.h"
#endif

int main(int argc, char** argv) {
#ifdef TV_TEST_NETNS
    // Before any thread exists: a new network namespace needs a single-threaded process.
    std::string why;
    if (!tvtest::EnterPrivateNetwork(why)) {
        std::fprintf(stderr, "cannot enter a private network namespace: %s\n", why.c_str());
        return 1;
    }
#endif
    // Tests choose their own proxy; none comes from the caller's environment.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(name);
#ifdef TV_TEST_GUI
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The limits the build sets for this program (tv_add_test's TIME_LIMIT), well under ctest's.
    using std::chrono::seconds;
    tvtest::TestDeadline deadline(
        tvtest::TestDeadline::LimitFromEnvironment(seconds(TV_TEST_TIME_LIMIT_DEFAULT)),
        seconds(TV_TEST_OUTSIDE_LIMIT));
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(&deadline);
    const int result = RUN_ALL_TESTS();
    listeners.Release(&deadline);
    return result;
}
