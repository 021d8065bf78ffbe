// The main of every test program: a Qt application object on the main thread (the UI thread of the
// code under test), and for network tests a private network of their own, where they may bind any
// port on loopback without touching the machine's. Window tests get a time limit per test.

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#ifdef TV_TEST_GUI
#include "tests/support/TestDeadline.h"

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
#ifdef TV_TEST_GUI
    tvtest::TestDeadline deadline(tvtest::TestDeadline::LimitFromEnvironment());
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    listeners.Append(&deadline);
    const int result = RUN_ALL_TESTS();
    listeners.Release(&deadline);
    return result;
#else
    return RUN_ALL_TESTS();
#endif
}
