// Without a session bus the taskbar progress and the notifications do nothing and say nothing: no
// message on standard error, no bus started on demand.

#include "platform/desktop/DesktopNotification.h"
#include "platform/desktop/TaskbarProgress.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Standard error goes to a file for the life of the object.
class TCapturedStderr {
public:
    explicit TCapturedStderr(const QString& Path) : FSaved(dup(2)) {
        std::fflush(stderr);
        const int fd = open(Path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 2);
            close(fd);
        }
    }
    ~TCapturedStderr() {
        std::fflush(stderr);
        dup2(FSaved, 2);
        close(FSaved);
    }
    TCapturedStderr(const TCapturedStderr&) = delete;
    TCapturedStderr& operator=(const TCapturedStderr&) = delete;

private:
    int FSaved;
};

TEST(NoSessionBus, TheTaskbarAndTheNotificationsDoNothingAndSayNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A session without a bus: no address, no bus socket in the runtime folder, no display to start
    // one for.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
    setenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit().constData(), 1);
    const QString log = dir.filePath("stderr.txt");
    {
        const TCapturedStderr capture(log);
        TTaskbarProgress taskbar;
        taskbar.Show(1, 2);
        taskbar.Show(2, 2);
        taskbar.Hide();
        TDesktopNotification::Show("Pobieranie zakończone sukcesem!", "test.txt");
        tvtest::ProcessEventsUntil([] { return false; }, 200ms);
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "");
    EXPECT_FALSE(QDBusConnection::sessionBus().isConnected()) << "a session bus was found or started";
}

} // namespace
