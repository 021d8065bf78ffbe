// What the desktop hears of a download over a private session bus of the test's own: the launcher
// entry's progress (com.canonical.Unity.LauncherEntry Update signals) rising to 1.0 and then hidden,
// also when the window goes during a download; its urgent mark after a failure while the user is
// elsewhere; and a notification (to a stand-in org.freedesktop.Notifications service) when a download
// ends while the window is not active, naming the file's full path, or the reason of a failure, and
// offering to open the file or show it in its folder (a stand-in org.freedesktop.FileManager1).

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/DesktopNotification.h"
#include "platform/media/WebView.h"
#include "tests/app/WindowFixture.h"
#include "tests/platform/media/PageServer.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramBus.h"
#include "tests/support/Wait.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using guitest::Failed;
using guitest::JazzRow;
using guitest::Stopped;
using guitest::Succeeded;
using guitest::TestRow;
using guitest::WindowFixture;

const QString Id = QStringLiteral(TV_DESKTOP_ID);

std::string Bytes(size_t N) {
    return std::string(N, 'x');
}

std::string Head(size_t ContentLength) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(ContentLength) + "\r\n\r\n";
}

// A session bus for this test program alone, in its private network: no services to start, anyone
// may own any name.
[[maybe_unused]] ::testing::Environment* const Bus = ::testing::AddGlobalTestEnvironment(
    new tvtest::ProgramBus("<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/>",
                           {"DBUS_SESSION_BUS_ADDRESS"}));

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
    QStringList Actions;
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

    // The progress updates; the ones that only mark the entry urgent or not are in Urgent.
    std::vector<LauncherUpdate> Updates;
    std::vector<bool> Urgent;
    std::vector<Notification> Notifications;

    // The user's click on one of a notification's actions.
    void Invoke(uint Notification, const QString& Action) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "ActionInvoked");
        signal << Notification << Action;
        FBus.send(signal);
    }

    // Waits (bounded) until the launcher entry's progress has been hidden.
    bool WaitForHidden() {
        return tvtest::ProcessEventsUntil([&] { return !Updates.empty() && !Updates.back().Visible(); }, 20s);
    }

public slots:
    void Update(const QString& Uri, const QVariantMap& Properties, const QDBusMessage& Message) {
        if (Properties.contains("urgent") && !Properties.contains("progress"))
            Urgent.push_back(Properties.value("urgent").toBool());
        else
            Updates.push_back({Message.path(), Uri, Properties});
    }
    uint Notify(const QString& App, uint /*ReplacesId*/, const QString& Icon, const QString& Summary,
                const QString& Body, const QStringList& Actions, const QVariantMap& Hints, int /*Timeout*/) {
        Notifications.push_back({App, Icon, Summary, Body, Actions, Hints});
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
    const char* Reason;  // the body's second line; nullptr: none, and the file's actions instead
};

class DownloadNotification : public DesktopBusTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(DownloadNotification, SaysWhichFileEndedHowOnlyWhileTheWindowIsNotActive) {
    const NotifyCase& c = GetParam();
    if (c.Away)
        LookAway();
    else
        ASSERT_TRUE(Form->Window()->isActiveWindow());
    Download(c.Succeeds);

    // The taskbar entry asks for attention after a failure that the user did not see.
    EXPECT_EQ(Desktop.Urgent, c.Away && !c.Succeeds ? std::vector<bool>{true} : std::vector<bool>{});
    if (c.Summary == nullptr) {
        EXPECT_TRUE(Desktop.Notifications.empty()) << Desktop.Notifications[0].Summary.toStdString();
        return;
    }
    ASSERT_EQ(Desktop.Notifications.size(), 1u);
    const Notification& n = Desktop.Notifications[0];
    EXPECT_EQ(n.Summary.toStdString(), c.Summary);
    const QString path = QDir::current().absoluteFilePath("test.txt");
    if (c.Reason != nullptr) {
        EXPECT_EQ(n.Body, path + "\n" + c.Reason);
        EXPECT_TRUE(n.Actions.isEmpty());
    } else {
        EXPECT_EQ(n.Body, path);
        EXPECT_EQ(n.Actions, (QStringList{"open", "Open", "show-in-folder", "Show in folder"}));
    }
    EXPECT_EQ(n.App, "Tarvenox");
    EXPECT_EQ(n.Icon, Id);
    EXPECT_EQ(n.Hints.value("desktop-entry").toString(), Id);

    if (!c.Succeeds) {
        // Back in the window, the entry no longer asks.
        Elsewhere.reset();
        Form->Window()->activateWindow();
        EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return Desktop.Urgent.size() == 2; }, 10s));
        EXPECT_EQ(Desktop.Urgent, (std::vector<bool>{true, false}));
    }
}

const NotifyCase NotifyCases[] = {
    {"success_away", true, true, Succeeded, nullptr},
    {"failure_away", false, true, Failed, "Reason: received 150.1 KB of 300.3 KB"},
    {"success_active", true, false, nullptr, nullptr},
    {"failure_active", false, false, nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Desktop, DownloadNotification, ::testing::ValuesIn(NotifyCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Stands in for the desktop's file manager (org.freedesktop.FileManager1).
class FileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    FileManager() : FBus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "test-file-manager")) {}
    ~FileManager() override {
        FBus.unregisterObject("/org/freedesktop/FileManager1");
        FBus.unregisterService("org.freedesktop.FileManager1");
    }
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;
    bool Start() {
        return FBus.registerService("org.freedesktop.FileManager1") &&
               FBus.registerObject("/org/freedesktop/FileManager1", this, QDBusConnection::ExportAllSlots);
    }
    std::vector<QStringList> Shown;

public slots:
    void ShowItems(const QStringList& Uris, const QString& /*StartupId*/) { Shown.push_back(Uris); }

private:
    QDBusConnection FBus;
};

struct ActionCase {
    const char* Name;
    const char* Action;
    bool WithFileManager;
    const char* Opened; // what is opened: "file", "folder", or nothing
};

class NotificationAction : public DesktopBusTest, public ::testing::WithParamInterface<ActionCase> {
protected:
    void SetUp() override {
        DesktopBusTest::SetUp();
        FSavedOpen = TDesktopNotification::OpenUrl;
        TDesktopNotification::OpenUrl = [this](const QUrl& Url) {
            Opened.push_back(Url);
            return true;
        };
    }
    void TearDown() override {
        TDesktopNotification::OpenUrl = FSavedOpen;
        DesktopBusTest::TearDown();
    }
    std::vector<QUrl> Opened;

private:
    std::function<bool(const QUrl&)> FSavedOpen;
};

TEST_P(NotificationAction, OpensTheFileOrShowsItInTheFileManagerOrElseOpensItsFolder) {
    const ActionCase& c = GetParam();
    std::unique_ptr<FileManager> files;
    if (c.WithFileManager) {
        files = std::make_unique<FileManager>();
        ASSERT_TRUE(files->Start());
    }
    LookAway();
    Download(true);
    ASSERT_EQ(Desktop.Notifications.size(), 1u);
    Desktop.Invoke(1, c.Action);
    const QString file = QDir::current().absoluteFilePath("test.txt");
    const std::string opened = c.Opened;
    if (opened.empty()) {
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !files->Shown.empty(); }, 10s));
        EXPECT_EQ(files->Shown[0], QStringList{QUrl::fromLocalFile(file).toString()});
        EXPECT_TRUE(Opened.empty());
        return;
    }
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !Opened.empty(); }, 10s));
    EXPECT_EQ(Opened[0], QUrl::fromLocalFile(opened == "file" ? file : QDir::currentPath()));
    if (files) {
        EXPECT_TRUE(files->Shown.empty());
    }
}

const ActionCase ActionCases[] = {
    {"open", "open", true, "file"},
    {"show_in_folder", "show-in-folder", true, ""},
    {"show_in_folder_without_a_file_manager", "show-in-folder", false, "folder"},
};

INSTANTIATE_TEST_SUITE_P(Desktop, NotificationAction, ::testing::ValuesIn(ActionCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The window goes during a download (a close ends the program, which destroys it): the taskbar's
// progress goes too.
TEST_F(DesktopBusTest, ClosingTheWindowDuringADownloadHidesTheTaskbarProgress) {
    const size_t length = 300 * 1025;
    Server->enqueue(tvtest::Pieces(Head(length), {Bytes(1025), Bytes(1025)}, 1500));
    ClickRow(TestRow);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus("Pobieranie pliku!"));
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !Desktop.Updates.empty(); }, 10s));
    ASSERT_TRUE(Desktop.Updates.back().Visible());
    delete Form;
    Form = nullptr;
    EXPECT_TRUE(Desktop.WaitForHidden()) << "the taskbar progress stays after the window";
}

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
    EXPECT_TRUE(Desktop.Notifications[0].Body.startsWith(QDir::current().absoluteFilePath("test.txt") + "\n"))
        << Desktop.Notifications[0].Body.toStdString();
}

// The window lets go of a download's file at its end: the next download can be cancelled from the
// gauge, and its failure names its own file.
TEST_F(DesktopBusTest, ASecondDownloadCanBeCancelledAndItsEndNamesItsOwnFile) {
    Server->enqueue(tvtest::Ok("first"));
    ClickRow(TestRow);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Succeeded)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Desktop.WaitForHidden());

    // The worker stops at its next check, which comes with the next piece.
    Server->enqueue(tvtest::Pieces(Head(200 * 1025), std::vector<std::string>(200, Bytes(1025)), 50));
    ClickRow(JazzRow);
    ClickDownload();
    ASSERT_TRUE(WaitForGauge(1025));
    QWidget* gauge = Form->Gauge1->Widget();
    ASSERT_EQ(gauge->actions().size(), 1);
    EXPECT_TRUE(gauge->actions()[0]->isEnabled()) << "the second download cannot be cancelled";
    LookAway();
    Form->CancelRunningDownload();
    ASSERT_TRUE(WaitForStatus(Stopped)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !Desktop.Notifications.empty(); }, 10s));
    EXPECT_EQ(Desktop.Notifications.back().Summary.toStdString(), Stopped);
    // The answer names no version, so nothing is kept to be continued and nothing more is said.
    EXPECT_EQ(Desktop.Notifications.back().Body, QDir::current().absoluteFilePath("jazz2swf.zip"));
}

// A file that the portal page offers, saved through the web view's dialog, reaches the desktop as a
// catalogue download does.
TEST_F(DesktopBusTest, ADownloadFromThePortalPageShowsInTheTaskbarAndTheNotifications) {
    tvtest::TPageServer pages;
    pages.Route("/files", "text/html",
                "<!DOCTYPE html><html><body><a id=\"file\" href=\"/tovrel/game.zip\">game</a>"
                "<script>document.getElementById('file').click();</script></body></html>");
    const QByteArray content(200 * 1024, 'g');
    pages.Route("/tovrel/game.zip", "application/zip", content,
                "Content-Disposition: attachment; filename=\"game.zip\"\r\n");
    const QString saved = QDir::current().absoluteFilePath("game.zip");
    const TWebView::TSaveDialog savedDialog = TWebView::SaveDialog;
    TWebView::SaveDialog = [&](QWidget*, const QString&) { return saved; };
    LookAway();
    Form->WebBrowser1->Navigate(pages.Url("/files").toStdU16String());
    const bool notified = tvtest::ProcessEventsUntil([&] { return !Desktop.Notifications.empty(); }, 60s);
    TWebView::SaveDialog = savedDialog;
    ASSERT_TRUE(notified) << "no notification of the page's download";
    EXPECT_EQ(Desktop.Notifications[0].Summary.toStdString(), Succeeded);
    EXPECT_EQ(Desktop.Notifications[0].Body, saved);
    EXPECT_FALSE(Desktop.Notifications[0].Actions.isEmpty());
    ASSERT_TRUE(Desktop.WaitForHidden());
    ASSERT_GE(Desktop.Updates.size(), 2u);
    EXPECT_TRUE(Desktop.Updates[Desktop.Updates.size() - 2].Visible());
    EXPECT_EQ(QFileInfo(saved).size(), content.size());
}

// A page that offers game.zip (Size bytes of 'g') for download as soon as it loads.
struct PortalFile {
    tvtest::TPageServer Pages;
    QByteArray Content;
    explicit PortalFile(int Size) : Content(Size, 'g') {
        Pages.Route("/files", "text/html",
                    "<!DOCTYPE html><html><body><a id=\"file\" href=\"/tovrel/game.zip\">game</a>"
                    "<script>document.getElementById('file').click();</script></body></html>");
        Pages.Route("/tovrel/game.zip", "application/zip", Content,
                    "Content-Disposition: attachment; filename=\"game.zip\"\r\n");
    }
};

// The page's download that ends while the catalogue's goes on leaves the catalogue's progress on the
// taskbar; the catalogue's end hides it.
TEST_F(DesktopBusTest, APortalDownloadThatEndsLeavesTheCataloguesProgressShown) {
    const size_t length = 300 * 1025;
    Server->enqueue(tvtest::Script().send(Head(length) + Bytes(length / 4)).stall());
    ClickRow(TestRow);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus("Pobieranie pliku!"));
    ASSERT_TRUE(tvtest::ProcessEventsUntil(
        [&] { return !Desktop.Updates.empty() && Desktop.Updates.back().Progress() >= 0.25; }, 20s));

    PortalFile file(200 * 1024);
    const QString saved = QDir::current().absoluteFilePath("game.zip");
    const TWebView::TSaveDialog savedDialog = TWebView::SaveDialog;
    TWebView::SaveDialog = [&](QWidget*, const QString&) { return saved; };
    LookAway();
    Form->WebBrowser1->Navigate(file.Pages.Url("/files").toStdU16String());
    // The notification goes out after the page's share of the taskbar is hidden, on the same connection.
    const bool notified = tvtest::ProcessEventsUntil([&] { return !Desktop.Notifications.empty(); }, 60s);
    TWebView::SaveDialog = savedDialog;
    ASSERT_TRUE(notified) << "no notification of the page's download";
    EXPECT_EQ(Desktop.Notifications[0].Body, saved);
    EXPECT_EQ(FileContents("game.zip"), file.Content.toStdString());
    ASSERT_EQ(Status(1), "Pobieranie pliku!");
    EXPECT_TRUE(Desktop.Updates.back().Visible()) << "the catalogue's progress went with the page's download";

    // The server goes: the catalogue's download fails.
    StopServer();
    ASSERT_TRUE(WaitForStatus(Failed)) << "status: " << Status(1);
    EXPECT_TRUE(Desktop.WaitForHidden()) << "the catalogue's end left its progress; status: " << Status(1);
}

// The page's save dialog starts in the program's download folder, made again when it went away.
TEST_F(DesktopBusTest, APortalDownloadsDialogStartsInTheDownloadFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("Pobrane");
    Form->DownloadFolder = folder.toStdString();
    PortalFile file(1025);
    QString suggested;
    bool folderThere = false;
    const TWebView::TSaveDialog savedDialog = TWebView::SaveDialog;
    TWebView::SaveDialog = [&](QWidget*, const QString& Suggested) {
        suggested = Suggested;
        folderThere = QFileInfo(folder).isDir();
        return Suggested;
    };
    LookAway();
    Form->WebBrowser1->Navigate(file.Pages.Url("/files").toStdU16String());
    const bool notified = tvtest::ProcessEventsUntil([&] { return !Desktop.Notifications.empty(); }, 60s);
    TWebView::SaveDialog = savedDialog;
    ASSERT_TRUE(notified) << "no notification of the page's download";
    EXPECT_EQ(suggested, QDir(folder).filePath("game.zip"));
    EXPECT_TRUE(folderThere) << "the dialog was asked to start in a folder that is not there";
    EXPECT_EQ(Desktop.Notifications[0].Body, QDir(folder).filePath("game.zip"));
    QFile saved(QDir(folder).filePath("game.zip"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), file.Content);
}

// The catalogue's download folder, removed during the session, is made again at the next download.
TEST_F(DesktopBusTest, ADownloadFolderRemovedDuringTheSessionIsMadeAgain) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("Pobrane");
    ASSERT_TRUE(QDir().mkpath(folder));
    Form->DownloadFolder = folder.toStdString();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const std::string body = Bytes(3 * 1025 + 1);
    Server->enqueue(tvtest::Ok(body));
    ClickRow(TestRow);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Succeeded)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());
    QFile saved(QDir(folder).filePath("test.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "no " << saved.fileName().toStdString();
    EXPECT_EQ(saved.readAll().toStdString(), body);
}

// Wayland groups a window with its launcher by this name; on X11 the launcher's StartupWMClass does it.
TEST(DesktopEntry, TheWindowsDesktopFileNameIsTheLaunchersId) {
    EXPECT_EQ(DesktopEntryId(), Id.toStdString());
    UseDesktopEntry();
    EXPECT_EQ(QGuiApplication::desktopFileName(), Id);
}

} // namespace

#include "DesktopBusTest.moc"
