// What the desktop hears of a download over a private session bus of the test's own: the launcher
// entry's progress (com.canonical.Unity.LauncherEntry Update signals) rising to 1.0 and then hidden,
// and a notification (to a stand-in org.freedesktop.Notifications service) when a download ends
// while the window is not active, naming the file.

#include "platform/desktop/DesktopEntry.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using guitest::WindowFixture;

constexpr char Succeeded[] = "Pobieranie zakończone sukcesem!";
constexpr char Failed[] = "Pobieranie nie powiodło się!";
constexpr int TestRow = 1; // ":: PLIK TESTOWY ::", downloaded to test.txt
constexpr int JazzRow = 0;
const QString Id = QStringLiteral(TV_DESKTOP_ID);

std::string Bytes(size_t N) {
    return std::string(N, 'x');
}

std::string Head(size_t ContentLength) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(ContentLength) + "\r\n\r\n";
}

// A session bus for this test program alone, in its private network: no services to start, anyone
// may own any name.
class PrivateSessionBus : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        const QString config = FDir.filePath("session.conf");
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<busconfig><type>session</type><listen>unix:dir=" + FDir.path().toUtf8() +
                   "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        FDaemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
        ASSERT_TRUE(FDaemon.waitForStarted(10000)) << "dbus-daemon: " << FDaemon.errorString().toStdString();
        QByteArray address;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!address.contains('\n') && std::chrono::steady_clock::now() < deadline) {
            FDaemon.waitForReadyRead(200);
            address += FDaemon.readAllStandardOutput();
        }
        ASSERT_TRUE(address.contains('\n')) << "the bus gave no address";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.trimmed().constData(), 1);
    }
    void TearDown() override {
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(10000))
            FDaemon.kill();
        FDaemon.waitForFinished(10000);
    }

private:
    QTemporaryDir FDir;
    QProcess FDaemon;
};

[[maybe_unused]] ::testing::Environment* const Bus =
    ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

struct LauncherUpdate {
    QString Path;
    QString Uri;
    QVariantMap Properties;
    bool Visible() const { return Properties.value("progress-visible").toBool(); }
    double Progress() const { return Properties.value("progress").toDouble(); }
};

struct Notification {
    QString App;
    QString Icon;
    QString Summary;
    QString Body;
    QVariantMap Hints;
};

// Listens to the launcher entries' updates and stands in for the desktop's notification service, on
// one connection, so that what the program sends arrives here in the order it was sent.
class DesktopSide : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    DesktopSide() : FBus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "test-desktop-side")) {}
    ~DesktopSide() override {
        FBus.unregisterObject("/org/freedesktop/Notifications");
        FBus.unregisterService("org.freedesktop.Notifications");
    }
    DesktopSide(const DesktopSide&) = delete;
    DesktopSide& operator=(const DesktopSide&) = delete;

    bool Start() {
        return FBus.isConnected() &&
               FBus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                            SLOT(Update(QString, QVariantMap, QDBusMessage))) &&
               FBus.registerService("org.freedesktop.Notifications") &&
               FBus.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots);
    }

    std::vector<LauncherUpdate> Updates;
    std::vector<Notification> Notifications;

    // Waits (bounded) until the launcher entry's progress has been hidden.
    bool WaitForHidden() {
        return tvtest::ProcessEventsUntil([&] { return !Updates.empty() && !Updates.back().Visible(); }, 20s);
    }

public slots:
    void Update(const QString& Uri, const QVariantMap& Properties, const QDBusMessage& Message) {
        Updates.push_back({Message.path(), Uri, Properties});
    }
    uint Notify(const QString& App, uint /*ReplacesId*/, const QString& Icon, const QString& Summary,
                const QString& Body, const QStringList& /*Actions*/, const QVariantMap& Hints,
                int /*Timeout*/) {
        Notifications.push_back({App, Icon, Summary, Body, Hints});
        return static_cast<uint>(Notifications.size());
    }

private:
    QDBusConnection FBus;
};

class DesktopBusTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(Desktop.Start()) << "the test's side of the private bus";
        StartServer();
    }

    // Another window takes the focus, as when the user works elsewhere.
    void LookAway() {
        Elsewhere = std::make_unique<QWidget>();
        Elsewhere->resize(200, 100);
        Elsewhere->show();
        Elsewhere->activateWindow();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !Form->Window()->isActiveWindow(); }, 10s));
    }

    // One download of the test row; Succeeds: the whole body comes, else the server goes half-way.
    void Download(bool Succeeds) {
        const size_t length = 300 * 1025;
        if (Succeeds)
            Server->enqueue(tvtest::Ok(Bytes(length)));
        else
            Server->enqueue(tvtest::Pieces(Head(length), {Bytes(length / 2)}));
        ClickRow(TestRow);
        ClickDownload();
        ASSERT_TRUE(WaitForStatus(Succeeds ? Succeeded : Failed)) << "status: " << Status(1);
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(Desktop.WaitForHidden()) << "the taskbar progress was not hidden";
        // A notification would be on its way right behind the last update.
        tvtest::ProcessEventsUntil([] { return false; }, 300ms);
    }

    DesktopSide Desktop;
    std::unique_ptr<QWidget> Elsewhere;
};

struct EndCase {
    const char* Name;
    bool Succeeds;
};

class TaskbarProgress : public DesktopBusTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TaskbarProgress, RisesInWholePercentStepsAndIsHiddenWhenTheDownloadEnds) {
    const EndCase& c = GetParam();
    Download(c.Succeeds);

    const std::vector<LauncherUpdate>& updates = Desktop.Updates;
    ASSERT_GE(updates.size(), 2u);
    for (const LauncherUpdate& u : updates) {
        EXPECT_EQ(u.Uri, "application://" + Id + ".desktop");
        EXPECT_TRUE(u.Path.startsWith("/com/canonical/unity/launcherentry/")) << u.Path.toStdString();
        EXPECT_TRUE(u.Properties.contains("progress") && u.Properties.contains("progress-visible"));
    }
    // Shown while bytes arrive: each update a higher whole percent than the one before, none sent twice.
    double last = -1;
    for (size_t i = 0; i + 1 < updates.size(); ++i) {
        ASSERT_TRUE(updates[i].Visible()) << "update " << i << " hides the progress before the end";
        const double p = updates[i].Progress();
        EXPECT_GT(p, last) << "update " << i << " repeats or goes back";
        EXPECT_GE(p, 0.0);
        EXPECT_LE(p, 1.0);
        EXPECT_DOUBLE_EQ(p * 100, std::round(p * 100)) << "not a whole percent: " << p;
        last = p;
    }
    if (c.Succeeds)
        EXPECT_DOUBLE_EQ(last, 1.0);
    else
        EXPECT_LT(last, 0.6);
    EXPECT_FALSE(updates.back().Visible());
}

const EndCase EndCases[] = {{"success", true}, {"failure", false}};

INSTANTIATE_TEST_SUITE_P(Desktop, TaskbarProgress, ::testing::ValuesIn(EndCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

struct NotifyCase {
    const char* Name;
    bool Succeeds;
    bool Away;
    const char* Summary; // nullptr: no notification
};

class DownloadNotification : public DesktopBusTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(DownloadNotification, SaysWhichFileEndedHowOnlyWhileTheWindowIsNotActive) {
    const NotifyCase& c = GetParam();
    if (c.Away)
        LookAway();
    else
        ASSERT_TRUE(Form->Window()->isActiveWindow());
    Download(c.Succeeds);

    if (c.Summary == nullptr) {
        EXPECT_TRUE(Desktop.Notifications.empty()) << Desktop.Notifications[0].Summary.toStdString();
        return;
    }
    ASSERT_EQ(Desktop.Notifications.size(), 1u);
    const Notification& n = Desktop.Notifications[0];
    EXPECT_EQ(n.Summary.toStdString(), c.Summary);
    EXPECT_EQ(n.Body, "test.txt");
    EXPECT_EQ(n.App, "Tarvenox");
    EXPECT_EQ(n.Icon, Id);
    EXPECT_EQ(n.Hints.value("desktop-entry").toString(), Id);
}

const NotifyCase NotifyCases[] = {
    {"success_away", true, true, Succeeded},
    {"failure_away", false, true, Failed},
    {"success_active", true, false, nullptr},
    {"failure_active", false, false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Desktop, DownloadNotification, ::testing::ValuesIn(NotifyCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The button pressed on another row during a download changes the component's FileName; the
// notification still names the file that was being downloaded.
TEST_F(DesktopBusTest, AFailureNamesTheFileThatWasDownloadingNotTheNextOneAsked) {
    LookAway();
    const size_t length = 300 * 1025;
    Server->enqueue(tvtest::Pieces(Head(length), {Bytes(1025), Bytes(1025)}, 1500));
    ClickRow(TestRow);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus("Pobieranie pliku!"));
    ClickRow(JazzRow);
    ClickDownload();
    ASSERT_EQ(Form->pobieraj->FileName, "jazz2swf.zip");
    LookAway();
    ASSERT_TRUE(WaitForStatus(Failed)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Desktop.WaitForHidden());
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !Desktop.Notifications.empty(); }, 10s));
    EXPECT_EQ(Desktop.Notifications[0].Summary.toStdString(), Failed);
    EXPECT_EQ(Desktop.Notifications[0].Body, "test.txt");
}

// Wayland groups a window with its launcher by this name; on X11 the launcher's StartupWMClass does it.
TEST(DesktopEntry, TheWindowsDesktopFileNameIsTheLaunchersId) {
    EXPECT_EQ(DesktopEntryId(), Id.toStdString());
    UseDesktopEntry();
    EXPECT_EQ(QGuiApplication::desktopFileName(), Id);
}

} // namespace

#include "DesktopBusTest.moc"
