// The lock against sleep that the program holds while a download runs, against stand-ins for logind
// (org.freedesktop.login1.Manager.Inhibit, answered with one end of a pipe whose other end the stand-in
// keeps: it hangs up once the program has closed its end) and for the desktop portal
// (org.freedesktop.portal.Inhibit, answered with a request object whose Close the stand-in records),
// on one private bus of the test's own that serves as both the system and the session bus. Run with
// TV_SLEEP_TEST_WITHOUT_BUS set, the program has neither bus.

#include "platform/desktop/SleepInhibitor.h"

#include "platform/core/UniqueFd.h"
#include "platform/desktop/Translations.h"
#include "platform/media/WebView.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/HeldRetryWait.h"
#include "tests/support/ProgramBus.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QLocale>
#include <QObject>
#include <QVariantMap>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using guitest::Downloading;
using guitest::Failed;
using guitest::Stopped;
using guitest::Succeeded;
using guitest::TestRow;
using guitest::WindowFixture;

// How long a lock may take to come or to go: the services answer within milliseconds.
constexpr auto LockWait = 5s;

bool WithoutBus() {
    const char* value = std::getenv("TV_SLEEP_TEST_WITHOUT_BUS");
    return value != nullptr && *value != '\0';
}

// Bytes that differ from one position to the next, so that a piece out of place shows.
std::string Body(size_t N) {
    std::string body(N, '\0');
    for (size_t i = 0; i < N; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

std::string Head(size_t ContentLength, const std::string& Extra = {}) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(ContentLength) + "\r\n" + Extra + "\r\n";
}

// Body in Count pieces of about the same size.
std::vector<std::string> Split(const std::string& Body, size_t Count) {
    std::vector<std::string> pieces;
    const size_t size = (Body.size() + Count - 1) / Count;
    for (size_t at = 0; at < Body.size(); at += size)
        pieces.push_back(Body.substr(at, size));
    return pieces;
}

// One bus for the whole test program, as both the system and the session bus: no services to start,
// anyone may own any name. Without it, both addresses lead nowhere.
class SystemAndSessionBus : public tvtest::ProgramBus {
public:
    SystemAndSessionBus()
        : ProgramBus("<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>",
                     {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"}) {}
    void SetUp() override {
        if (WithoutBus()) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tarvenox-test-system-bus", 1);
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvenox-test-session-bus", 1);
            return;
        }
        ProgramBus::SetUp();
    }
};

[[maybe_unused]] ::testing::Environment* const Bus =
    ::testing::AddGlobalTestEnvironment(new SystemAndSessionBus);

// A lock the program asked a stand-in for.
struct AskedLock {
    QString Service; // "logind" or "portal"
    // logind's: what, who, why, mode; the portal's: the window, the reason.
    QStringList Words;
    uint Flags = 0;      // the portal's
    UniqueFd ReadEnd;    // logind's: hangs up once the program has closed the end it was given
    bool Closed = false; // the portal's request
    bool Answered = false;

    bool Released() const {
        if (Service == "portal")
            return Closed;
        if (!Answered)
            return false;
        pollfd p{ReadEnd.get(), POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
    }
};

// How a stand-in answers.
enum class Answer {
    Gives,   // the lock, at once
    Refuses, // an error, as logind does for a session not allowed to block sleep
    Holds,   // nothing until the test calls Release
};

// The locks both stand-ins were asked for, in the order asked.
struct Asked {
    std::deque<AskedLock> Locks;
    AskedLock& Ask(const QString& Service, const QStringList& Words, uint Flags = 0) {
        AskedLock& lock = Locks.emplace_back();
        lock.Service = Service;
        lock.Words = Words;
        lock.Flags = Flags;
        return lock;
    }
};

// What both stand-ins share: a connection of their own, the name and the object they answer at, and
// how they answer, with the calls they hold back.
class StandInBus {
public:
    StandInBus(QDBusConnection::BusType Type, const QString& Connection, const QString& Name,
               const QString& Path, Answer How)
        : Bus(QDBusConnection::connectToBus(Type, Connection)), FName(Name), FPath(Path), FHow(How) {}
    ~StandInBus() {
        Bus.unregisterObject(FPath);
        Bus.unregisterService(FName);
    }
    StandInBus(const StandInBus&) = delete;
    StandInBus& operator=(const StandInBus&) = delete;

    bool Start(QObject* Object) {
        return Bus.isConnected() && Bus.registerService(FName) &&
               Bus.registerObject(FPath, Object, QDBusConnection::ExportAllSlots);
    }
    // Whether the call that asked for Lock is to be answered with it at once. If not, it is refused or
    // held, and what the slot returns is not sent.
    bool GivesAtOnce(const QDBusMessage& Message, AskedLock& Lock) {
        if (FHow == Answer::Gives)
            return true;
        Message.setDelayedReply(true);
        if (FHow == Answer::Refuses)
            Bus.send(Message.createErrorReply(QDBusError::AccessDenied, "Permission denied"));
        else
            FHeld.emplace_back(Message, &Lock);
        return false;
    }
    // Answers the calls held back, each with what Give makes of its lock.
    template <typename TGive> void Release(TGive Give) {
        for (auto& [message, lock] : FHeld)
            Bus.send(message.createReply(QVariant::fromValue(Give(*lock))));
        FHeld.clear();
    }

    QDBusConnection Bus;

private:
    QString FName;
    QString FPath;
    Answer FHow;
    std::vector<std::pair<QDBusMessage, AskedLock*>> FHeld;
};

class LogindStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    LogindStandIn(Asked& Record, Answer How)
        : FBus(QDBusConnection::SystemBus, "test-logind", "org.freedesktop.login1", "/org/freedesktop/login1",
               How),
          FAsked(Record) {}

    bool Start() { return FBus.Start(this); }
    // Answers the calls held back, with their locks.
    void Release() { FBus.Release(Give); }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& What, const QString& Who, const QString& Why,
                                    const QString& Mode, const QDBusMessage& Message) {
        AskedLock& lock = FAsked.Ask("logind", {What, Who, Why, Mode});
        return FBus.GivesAtOnce(Message, lock) ? Give(lock) : QDBusUnixFileDescriptor();
    }

private:
    // One end of a new pipe for the program; the stand-in keeps the other.
    static QDBusUnixFileDescriptor Give(AskedLock& Lock) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return {};
        Lock.ReadEnd.reset(ends[0]);
        const UniqueFd writeEnd(ends[1]);
        Lock.Answered = true;
        // The descriptor is copied into the answer; this one closes when the function returns.
        return QDBusUnixFileDescriptor(writeEnd.get());
    }

    StandInBus FBus;
    Asked& FAsked;
};

// One lock's request object of the portal, which the program closes to give it back.
class PortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    PortalRequest(AskedLock& Lock, QObject* Parent) : QObject(Parent), FLock(Lock) {}

public slots:
    void Close() { FLock.Closed = true; }

private:
    AskedLock& FLock;
};

class PortalStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    PortalStandIn(Asked& Record, Answer How)
        : FBus(QDBusConnection::SessionBus, "test-portal", "org.freedesktop.portal.Desktop",
               "/org/freedesktop/portal/desktop", How),
          FAsked(Record) {}
    ~PortalStandIn() override {
        for (const QString& path : FPaths)
            FBus.Bus.unregisterObject(path);
    }

    bool Start() { return FBus.Start(this); }
    void Release() {
        FBus.Release([this](AskedLock& Lock) { return Give(Lock); });
    }

public slots:
    QDBusObjectPath Inhibit(const QString& Window, uint Flags, const QVariantMap& Options,
                            const QDBusMessage& Message) {
        AskedLock& lock = FAsked.Ask("portal", {Window, Options.value("reason").toString()}, Flags);
        return FBus.GivesAtOnce(Message, lock) ? Give(lock) : QDBusObjectPath();
    }

private:
    QDBusObjectPath Give(AskedLock& Lock) {
        const QString path =
            "/org/freedesktop/portal/desktop/request/test/t" + QString::number(FPaths.size());
        FBus.Bus.registerObject(path, new PortalRequest(Lock, this), QDBusConnection::ExportAllSlots);
        FPaths.push_back(path);
        Lock.Answered = true;
        return QDBusObjectPath(path);
    }

    StandInBus FBus;
    Asked& FAsked;
    std::vector<QString> FPaths;
};

enum class Service {
    Logind,
    Portal,
    Neither,
    StuckLogind, // logind that takes the call and does not answer until the test lets it
};

// The stand-ins a row has on the bus.
struct StandIns {
    Asked Record;
    std::unique_ptr<LogindStandIn> Logind;
    std::unique_ptr<PortalStandIn> Portal;

    bool Start(std::optional<Answer> LogindAnswer, std::optional<Answer> PortalAnswer) {
        if (LogindAnswer) {
            Logind = std::make_unique<LogindStandIn>(Record, *LogindAnswer);
            if (!Logind->Start())
                return false;
        }
        if (PortalAnswer) {
            Portal = std::make_unique<PortalStandIn>(Record, *PortalAnswer);
            if (!Portal->Start())
                return false;
        }
        return true;
    }
    bool Start(Service Which) {
        switch (Which) {
        case Service::Logind:
            return Start(Answer::Gives, std::nullopt);
        case Service::Portal:
            return Start(std::nullopt, Answer::Gives);
        case Service::Neither:
            return Start(std::nullopt, std::nullopt);
        case Service::StuckLogind:
            return Start(Answer::Holds, std::nullopt);
        }
        return false;
    }
    bool WaitForAsks(size_t N) {
        return tvtest::ProcessEventsUntil([&] { return Record.Locks.size() >= N; }, LockWait);
    }
    bool WaitForRelease(size_t I) {
        return tvtest::ProcessEventsUntil([&] { return Record.Locks.at(I).Released(); }, LockWait);
    }
};

// What the program says it holds the lock for, and that it blocks sleep, not merely delays it.
void ExpectLockWords(const AskedLock& Lock, const QString& Why = "Downloading a game") {
    if (Lock.Service == "logind") {
        EXPECT_EQ(Lock.Words, (QStringList{"sleep", "Tarvenox", Why, "block"}))
            << Lock.Words.join('|').toStdString();
    } else {
        EXPECT_EQ(Lock.Words, (QStringList{"", Why})) << Lock.Words.join('|').toStdString();
        EXPECT_EQ(Lock.Flags, 4u) << "the portal's flag for suspending";
    }
}

enum class End {
    Arrives,      // the whole file
    ServerGoes,   // half-way: a failure
    Cancelled,    // by the user
    WindowCloses, // during the download
};

struct DownloadCase {
    const char* Name;
    Service Which;
    End How;
};

class CatalogueDownload : public WindowFixture, public ::testing::WithParamInterface<DownloadCase> {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(Side.Start(GetParam().Which)) << "the stand-ins on the private bus";
        StartServer();
    }
    StandIns Side;
};

TEST_P(CatalogueDownload, HoldsTheLockWhileTheDownloadRunsAndGivesItBackAtItsEnd) {
    const DownloadCase& c = GetParam();
    const std::string body = Body(200 * 1025);
    switch (c.How) {
    case End::Arrives:
        // About three seconds, to see the lock held in the middle.
        Server->enqueue(tvtest::Pieces(Head(body.size()), Split(body, 40), 75));
        break;
    case End::Cancelled:
        // The worker sees a cancel with its next piece.
        Server->enqueue(tvtest::Pieces(Head(body.size()), Split(body, 200), 50));
        break;
    case End::ServerGoes:
    case End::WindowCloses:
        Server->enqueue(tvtest::Script().send(Head(body.size()) + body.substr(0, body.size() / 4)).stall());
        break;
    }
    ClickRow(TestRow);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Downloading)) << "status: " << Status(1);

    if (c.Which == Service::StuckLogind) {
        ASSERT_TRUE(WaitWhileDownloading([&] { return Side.Record.Locks.size() == 1; }))
            << "logind was not asked while the download ran";
        ExpectLockWords(Side.Record.Locks[0]);
    } else if (c.Which != Service::Neither) {
        ASSERT_TRUE(WaitWhileDownloading([&] {
            return Side.Record.Locks.size() == 1 && Side.Record.Locks[0].Answered;
        })) << "no lock asked for while the download ran";
        ASSERT_NE(Form->pobieraj->Worker, nullptr) << "the download ended before the lock was seen";
        const AskedLock& lock = Side.Record.Locks[0];
        EXPECT_EQ(lock.Service.toStdString(), c.Which == Service::Logind ? "logind" : "portal");
        ExpectLockWords(lock);
        EXPECT_FALSE(lock.Released()) << "the lock is given back while the download runs";
    }

    switch (c.How) {
    case End::Arrives:
        ASSERT_TRUE(WaitForStatus(Succeeded)) << "status: " << Status(1);
        break;
    case End::ServerGoes:
        StopServer();
        ASSERT_TRUE(WaitForStatus(Failed)) << "status: " << Status(1);
        break;
    case End::Cancelled:
        Form->CancelRunningDownload();
        ASSERT_TRUE(WaitForStatus(Stopped)) << "status: " << Status(1);
        break;
    case End::WindowCloses:
        delete Form;
        Form = nullptr;
        break;
    }
    if (Form != nullptr) {
        ASSERT_TRUE(WaitIdle());
    }

    if (c.Which == Service::StuckLogind) {
        // The download went on without the lock; logind's answer after its end is given back at once.
        ASSERT_EQ(Side.Record.Locks.size(), 1u);
        ASSERT_FALSE(Side.Record.Locks[0].Answered);
        Side.Logind->Release();
        EXPECT_TRUE(Side.WaitForRelease(0)) << "a lock that came after the download's end is kept";
    } else if (c.Which != Service::Neither) {
        EXPECT_TRUE(Side.WaitForRelease(0)) << "the lock stays after the download's end";
        EXPECT_EQ(Side.Record.Locks.size(), 1u) << "the lock was asked for more than once";
    } else {
        EXPECT_TRUE(Side.Record.Locks.empty());
    }
    if (c.How == End::Arrives) {
        EXPECT_EQ(FileContents("test.txt"), body);
    }
}

const DownloadCase DownloadCases[] = {
    {"logind_success", Service::Logind, End::Arrives},
    {"logind_failure", Service::Logind, End::ServerGoes},
    {"logind_cancel", Service::Logind, End::Cancelled},
    {"logind_window_closes", Service::Logind, End::WindowCloses},
    {"portal_success", Service::Portal, End::Arrives},
    {"portal_window_closes", Service::Portal, End::WindowCloses},
    {"neither_success", Service::Neither, End::Arrives},
    {"stuck_logind_success", Service::StuckLogind, End::Arrives},
};

INSTANTIATE_TEST_SUITE_P(Sleep, CatalogueDownload, ::testing::ValuesIn(DownloadCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Two downloads one after the other: each takes a lock of its own and gives it back.
TEST_F(WindowFixture, EachCatalogueDownloadTakesALockOfItsOwn) {
    StandIns side;
    ASSERT_TRUE(side.Start(Service::Logind));
    StartServer();
    for (size_t i = 0; i < 2; ++i) {
        const std::string body = Body(3 * 1025 + i);
        Server->enqueue(tvtest::Ok(body));
        ClickRow(TestRow);
        ClickDownload();
        ASSERT_TRUE(WaitForStatus(Succeeded)) << "status: " << Status(1);
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(side.WaitForAsks(i + 1));
        EXPECT_TRUE(side.WaitForRelease(i)) << "download " << i;
        EXPECT_EQ(FileContents("test.txt"), body);
        // The next download's status must be seen afresh.
        Form->StatusBar1->Panels()->Items(1)->SetText("");
    }
    EXPECT_EQ(side.Record.Locks.size(), 2u);
}

// A download that breaks and is tried again keeps the one lock through the wait before the next
// attempt, and gives it back once the file is whole.
TEST_F(WindowFixture, TheLockIsHeldThroughTheWaitBeforeAnotherAttempt) {
    StandIns side;
    ASSERT_TRUE(side.Start(Service::Logind));
    Form->pobieraj->Retries = 1;
    StartServer();
    Server->enqueue(tvtest::Serve(ResumableTestFile(2050)));
    Server->enqueue(tvtest::Serve(ResumableTestFile()));
    tvtest::HeldRetryWait held;
    ClickRow(TestRow);
    ClickDownload();
    ASSERT_TRUE(WaitWhileDownloading([&] {
        return QString::fromStdString(Status(1)).startsWith("Retrying (1/1)") &&
               side.Record.Locks.size() == 1 && side.Record.Locks[0].Answered;
    })) << "status: "
        << Status(1) << "; locks asked: " << side.Record.Locks.size();
    EXPECT_FALSE(side.Record.Locks[0].Released()) << "the lock is given back during the wait";
    held.Release();
    ASSERT_TRUE(WaitForStatus(Succeeded)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(side.WaitForRelease(0)) << "the lock stays after the download's end";
    EXPECT_EQ(side.Record.Locks.size(), 1u) << "another attempt asked for another lock";
    std::string whole(ResumableTestFile().size, '\0');
    for (size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(FileContents("test.txt"), whole);
}

// A file that the portal page offers, saved through the web view, holds the lock as the catalogue's do.
class PortalPageDownload : public WindowFixture, public ::testing::WithParamInterface<Service> {};

TEST_P(PortalPageDownload, HoldsTheLockWhileThePagesDownloadRunsAndGivesItBackAtItsEnd) {
    StandIns side;
    ASSERT_TRUE(side.Start(GetParam()));
    const std::string content = Body(120 * 1024);
    // The page that offers the file, and the file, each from a loopback server of its own; every
    // connection gets the same answer, whatever the web engine opens first. The file comes in pieces
    // over about three seconds.
    tvtest::TestHttpServer files(0);
    tvtest::TestHttpServer pages(0);
    const std::string pageWithLink =
        "<!DOCTYPE html><html><body><a id=\"file\" href=\"http://127.0.0.1:" + std::to_string(files.port()) +
        "/tovrel/game.zip\">game</a><script>document.getElementById('file').click();</script></body></html>";
    pages.setDefault(tvtest::Response("200 OK", {{"Content-Type", "text/html"}}, pageWithLink));
    files.setDefault(tvtest::Pieces(
        Head(content.size(),
             "Content-Type: application/zip\r\nContent-Disposition: attachment; filename=\"game.zip\"\r\n"),
        Split(content, 30), 100));
    const QString saved = QDir::current().absoluteFilePath("game.zip");
    const TWebView::TSaveDialog savedDialog = TWebView::SaveDialog;
    TWebView::SaveDialog = [&](QWidget*, const QString&) { return saved; };
    bool finished = false;
    Form->WebBrowser1->View()->Downloads.Finished =
        [&, chained = Form->WebBrowser1->View()->Downloads.Finished](const QString& Path,
                                                                     const QString& Reason) {
            chained(Path, Reason);
            finished = true;
        };
    Form->WebBrowser1->Navigate(
        QString::fromStdString("http://127.0.0.1:" + std::to_string(pages.port()) + "/").toStdU16String());
    const bool asked = tvtest::ProcessEventsUntil(
        [&] { return side.Record.Locks.size() == 1 && side.Record.Locks[0].Answered; },
        [&] { return finished; }, 60s);
    TWebView::SaveDialog = savedDialog;
    ASSERT_TRUE(asked) << "no lock asked for while the page's download ran";
    ASSERT_FALSE(finished) << "the page's download ended before the lock was seen";
    ExpectLockWords(side.Record.Locks[0]);
    EXPECT_FALSE(side.Record.Locks[0].Released());
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return finished; }, 60s))
        << "the page's download did not end";
    EXPECT_TRUE(side.WaitForRelease(0)) << "the lock stays after the page's download";
    EXPECT_EQ(side.Record.Locks.size(), 1u);
    EXPECT_EQ(FileContents("game.zip"), content);
}

INSTANTIATE_TEST_SUITE_P(Sleep, PortalPageDownload, ::testing::Values(Service::Logind, Service::Portal),
                         [](const auto& Info) {
                             return Info.param == Service::Logind ? "logind" : "portal";
                         });

// The lock itself, without a window: which service gives it, and a lock that comes after the object
// has gone.
struct LockCase {
    const char* Name;
    std::optional<Answer> Logind, Portal; // none: the service is not on the bus
    const char* Holder;                   // the service that ends up giving the lock
    bool GoneBeforeTheAnswer;
};

class SleepLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(SleepLock, IsTakenFromTheFirstServiceThatGivesItAndAlwaysGivenBack) {
    const LockCase& c = GetParam();
    StandIns side;
    ASSERT_TRUE(side.Start(c.Logind, c.Portal));
    auto inhibitor = std::make_optional<TSleepInhibitor>();
    const size_t asks = (c.Logind ? 1 : 0) + (std::string(c.Holder) == "portal" && c.Portal ? 1 : 0);
    ASSERT_TRUE(side.WaitForAsks(asks)) << "asked " << side.Record.Locks.size();
    const AskedLock& lock = side.Record.Locks.back();
    EXPECT_EQ(lock.Service.toStdString(), c.Holder);
    ExpectLockWords(lock);
    if (c.GoneBeforeTheAnswer) {
        ASSERT_FALSE(lock.Answered);
        inhibitor.reset();
        if (side.Logind)
            side.Logind->Release();
        if (side.Portal)
            side.Portal->Release();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return lock.Answered; }, LockWait));
        EXPECT_TRUE(side.WaitForRelease(side.Record.Locks.size() - 1)) << "a lock that came late is kept";
    } else {
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return lock.Answered; }, LockWait));
        // Given, it stays while the object lives.
        tvtest::ProcessEventsUntil([&] { return lock.Released(); }, 200ms);
        EXPECT_FALSE(lock.Released());
        inhibitor.reset();
        EXPECT_TRUE(side.WaitForRelease(side.Record.Locks.size() - 1));
    }
    EXPECT_EQ(side.Record.Locks.size(), asks) << "a service was asked that need not be";
}

const LockCase LockCases[] = {
    {"logind_first", Answer::Gives, Answer::Gives, "logind", false},
    {"portal_when_logind_refuses", Answer::Refuses, Answer::Gives, "portal", false},
    {"portal_without_logind", std::nullopt, Answer::Gives, "portal", false},
    {"logind_answers_after_the_object_has_gone", Answer::Holds, Answer::Gives, "logind", true},
    {"portal_answers_after_the_object_has_gone", std::nullopt, Answer::Holds, "portal", true},
};

INSTANTIATE_TEST_SUITE_P(Sleep, SleepLock, ::testing::ValuesIn(LockCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The reason the system shows is in the user's language.
TEST(SleepLockWords, TheReasonIsInTheUsersLanguage) {
    StandIns side;
    ASSERT_TRUE(side.Start(Service::Logind));
    QLocale::setDefault(QLocale(QStringLiteral("pl_PL")));
    {
        const TTranslations translations;
        const TSleepInhibitor inhibitor;
        ASSERT_TRUE(side.WaitForAsks(1));
        ExpectLockWords(side.Record.Locks[0], "Pobieranie gry");
    }
    QLocale::setDefault(QLocale::c());
}

} // namespace

#include "SleepInhibitorTest.moc"
