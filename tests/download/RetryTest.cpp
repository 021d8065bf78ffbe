// Another attempt after a failure that may pass: which failures get one, the waits between them (on a
// clock the test holds), and what the next attempt asks for, against a scripted server on port 80 of a
// private loopback. Every download that ends in success is compared with the file the server sent.

#include "download/HTTPGet.h"
#include "platform/core/internet/Internet.h"
#include "tests/support/Files.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using tvtest::Script;

namespace {

using tvtest::Body;
using tvtest::ReadFile;

// Where two contents first differ, for a failure that does not print megabytes; empty when they are equal.
std::string Difference(const std::string& Got, const std::string& Expected) {
    // Callers compare the result with "", so equal contents must give an empty string.
    if (Got == Expected)
        return {};
    size_t at = 0;
    // The loop stops at the end of the shorter content. If 4000 correct bytes arrive of 10000, the
    // text is "4000 bytes for 10000, first difference at 4000".
    while (at < Got.size() && at < Expected.size() && Got[at] == Expected[at])
        ++at;
    return std::to_string(Got.size()) + " bytes for " + std::to_string(Expected.size()) +
           ", first difference at " + std::to_string(at);
}

// Gives the value of the Range header, or an empty string if the request has none, which the tests
// take to mean that the whole file was asked for. The line break in the search text keeps
// "If-Range: " from matching.
std::string RangeOf(const std::string& Request) {
    const size_t at = Request.find("\r\nRange: ");
    // The search text is 9 characters long, so the value starts at at + 9, and the search for its
    // end starts past the opening line break. With at = 20 and "bytes=4000-", the value starts at
    // 29, the line break is found at 40, and 40 - 20 - 9 = 11 characters are cut out.
    return at == std::string::npos ? std::string()
                                   : Request.substr(at + 9, Request.find("\r\n", at + 2) - at - 9);
}

// The waits the worker asked for, which end at once (or, once Hold is set, only when let go).
struct HeldClock {
    HeldClock() {
        // The hook holds a pointer to this object, so the clock must be set up before the download
        // starts and must outlive the waits of its worker. The lock is there because the hook and
        // the test may run on different threads.
        RetryTesting::SetWaitHook([this](std::chrono::milliseconds Delay) {
            std::lock_guard lock(mutex);
            waits.push_back(Delay);
            return true;
        });
    }
    // The hook is not tied to one download, so if left set it would point to a dead object in the
    // tests that follow.
    ~HeldClock() { RetryTesting::SetWaitHook(nullptr); }
    // Returns a copy made under the lock, so the caller can go through it while the hook adds
    // more.
    std::vector<std::chrono::milliseconds> Waits() {
        std::lock_guard lock(mutex);
        return waits;
    }
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> waits;
};

// Collects what the component reports. It has no lock, so the handlers must run on the thread that
// reads the fields, which is the one that processes events.
struct Events : TObject {
    std::vector<TRetryNotice> notices;
    std::vector<int64_t> readed; // every progress figure, in order
    int done = 0, errors = 0;
    std::function<void()> onRetry;
    void Progress(TObject*, int64_t, int64_t Readed) { readed.push_back(Readed); }
    void Retry(TObject*, TRetryNotice Notice) {
        notices.push_back(Notice);
        if (onRetry)
            onRetry();
    }
    void Done(TObject*, std::string, int32_t) { ++done; }
    void Error(TObject*) { ++errors; }
};

// Each test gets a folder, a server on port 80 and a component that are its own. Without a
// HeldClock in the test, the waits between attempts take real time.
class RetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("out.bin").toStdString();
        get.OnProgress64 = TOnProgress64Event(&events, &Events::Progress);
        get.OnRetry = TOnRetryEvent(&events, &Events::Retry);
        get.OnDoneFile = TOnDoneFileEvent(&events, &Events::Done);
        get.OnError = TNotifyEvent(&events, &Events::Error);
        get.URL = "http://127.0.0.1/file";
        get.FileName = target;
        // Retries are off unless asked for. Five of them mean at most six requests for one
        // download.
        get.Retries = 5;
    }
    // Waits first for the completion event and then for the worker to be gone, so that a clock or
    // a second download in the test does not meet a worker still running. The first condition
    // looks at running totals, so events must be emptied before a second Run.
    void Run() {
        get.DownloadToFile();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return events.done + events.errors > 0; }, 30s))
            << "no completion event";
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }));
    }

    // Members are destroyed in reverse order: the component goes first, while the events its
    // handlers point to, the server and the folder still exist.
    QTemporaryDir dir;
    std::string target;
    tvtest::TestHttpServer server{80};
    Events events;
    THTTPGet get{nullptr};
};

// A head for the first Sent bytes of a file of Size that then breaks off as Cut says.
Script Broken(size_t Size, size_t Sent, const std::string& ETag, bool Reset) {
    // The header promises Size bytes whatever is sent, so the client can tell that the body came
    // short. Without an ETag nothing identifies the file for a later range request.
    std::string head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(Size) + "\r\n";
    if (!ETag.empty())
        head += "ETag: " + ETag + "\r\n";
    // Body(Sent) must be the beginning of Body(10000), since tests join the part to the rest from
    // File and compare the whole.
    Script s = Script().send(head + "\r\n" + Body(Sent));
    return Reset ? s.reset() : s.close();
}

// The file of 10000 bytes as one that takes ranges, its connection closed after CloseAfter body bytes.
Script File(const std::string& ETag = {}, uint64_t CloseAfter = UINT64_MAX) {
    // With the default CloseAfter the limit lies far beyond the 10000 bytes, so the file is sent
    // whole.
    tvtest::Resource r;
    r.size = 10000;
    r.etag = ETag;
    // Counts the body bytes of one answer, not the position in the file: an answer that starts at
    // 3000 and closes after 3000 ends at 6000.
    r.closeAfter = CloseAfter;
    return tvtest::Serve(r);
}

// A length of zero makes the answer complete, so the failure the client sees is the status and not
// a body cut short.
Script Status(const std::string& Status, const std::string& RetryAfter = {}) {
    tvtest::Headers headers{{"Content-Length", "0"}};
    if (!RetryAfter.empty())
        headers.emplace_back("Retry-After", RetryAfter);
    return tvtest::Response(Status, headers, "");
}

} // namespace

TEST(RetryRules, WhatIsWorthAnotherAttempt) {
    const auto failure = [](TFailureKind Kind, int Status = 0, int64_t Got = 0, int64_t Expected = 0) {
        TTransferFailure f;
        f.Kind = Kind;
        f.Status = Status;
        f.Got = Got;
        f.Expected = Expected;
        return f;
    };
    // Broken connections and time-outs are worth another attempt, and of the statuses 429 and the
    // 5xx rows, but not 408. ReceivedFewer depends on its figures: 5 of 10 is a break, 12 of 10 is
    // not. Failures of certificates, of the disk, or of a range or length that does not fit are
    // final.
    const struct {
        TTransferFailure why;
        bool retried;
    } rows[] = {
        {failure(TFailureKind::CannotConnect), true},
        {failure(TFailureKind::TimedOut), true},
        {failure(TFailureKind::ConnectionBroken), true},
        {failure(TFailureKind::ProxyTimedOut), true},
        {failure(TFailureKind::ReceivedFewer, 0, 5, 10), true},
        {failure(TFailureKind::ReceivedFewer, 0, 12, 10), false}, // more than the length: no break
        {failure(TFailureKind::HttpStatus, 500), true},
        {failure(TFailureKind::HttpStatus, 503), true},
        {failure(TFailureKind::HttpStatus, 599), true},
        {failure(TFailureKind::HttpStatus, 429), true},
        {failure(TFailureKind::HttpStatus, 404), false},
        {failure(TFailureKind::HttpStatus, 408), false},
        {failure(TFailureKind::HttpStatus, 403), false},
        {failure(TFailureKind::HttpStatus, 301), false},
        {failure(TFailureKind::CertificateIssuer), false},
        {failure(TFailureKind::CertificateName), false},
        {failure(TFailureKind::CertificateDate), false},
        {failure(TFailureKind::SecureFailure), false},
        {failure(TFailureKind::CannotResolveHost), false},
        {failure(TFailureKind::DiskFull), false},
        {failure(TFailureKind::CannotWrite), false},
        {failure(TFailureKind::RangeStartMoved), false},
        {failure(TFailureKind::PartialAnswerToWholeRequest), false},
        {failure(TFailureKind::FileLengthChanged), false},
        {failure(TFailureKind::Stopped), false},
        {failure(TFailureKind::Raised), false},
    };
    // The kind is printed as its number, because an enum class has no stream output of its own.
    for (const auto& row : rows)
        EXPECT_EQ(Retry::Retryable(row.why), row.retried)
            << "kind " << static_cast<int>(row.why.Kind) << " status " << row.why.Status;
}

TEST(RetryRules, WaitsDoubleWithinTheirSpreadAndTheServersWaitIsCapped) {
    // The wait is 1000 ms doubled for each failure after the first, held at 16000, times 0.8 + 0.4
    // * draw. Failure 4 with draw 0 gives 8000 * 0.8 = 6400. Failure 1 with draw 0.9999 gives
    // 1199.96, rounded to 1200. Failure 40 shows that the doubling stops at the cap and does not
    // overflow.
    const struct {
        int failed;
        double draw;
        long long ms;
    } backoff[] = {{1, 0.0, 800},  {1, 0.5, 1000},  {1, 0.9999, 1200},  {2, 0.5, 2000},  {3, 0.5, 4000},
                   {4, 0.0, 6400}, {5, 0.5, 16000}, {5, 0.9999, 19199}, {6, 0.5, 16000}, {40, 0.5, 16000}};
    for (const auto& row : backoff)
        EXPECT_EQ(Retry::Delay(row.failed, std::nullopt, row.draw).count(), row.ms)
            << "after failure " << row.failed << ", draw " << row.draw;
    // A wait named by the server replaces the back-off and is not spread: the draw of 0.9 changes
    // nothing. Zero counts as a wait named, not as none, and 120 s is cut to 60 s.
    EXPECT_EQ(Retry::Delay(1, 3s, 0.9), 3s);
    EXPECT_EQ(Retry::Delay(3, 0ms, 0.9), 0ms);
    EXPECT_EQ(Retry::Delay(1, 120s, 0.9), 60s);

    // A fixed present makes the dates exact: date(10) must read as 10 s whenever the test runs.
    const std::time_t now = 1'800'000'000;
    const auto date = [&](int from) {
        return QDateTime::fromSecsSinceEpoch(now + from, Qt::UTC)
            .toString(u"ddd, dd MMM yyyy hh:mm:ss 'GMT'")
            .toStdString();
    };
    // ServerWait reads either seconds or a date. It does not apply the minute's cap, which belongs
    // to Delay: 120 stays 120 s, while a huge figure is held at 86400 s. A date already past gives
    // zero. Text that is not a whole non-negative number or a date gives none, which leaves Delay
    // to its own back-off.
    const struct {
        std::string value;
        std::optional<std::chrono::milliseconds> wait;
    } server[] = {
        {"5", 5s},
        {" 7 ", 7s},
        {"0", 0s},
        {"120", 120s},
        {"99999999999", 86400s},
        {date(10), 10s},
        {date(-30), 0s},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"-3", std::nullopt},
        {"1.5", std::nullopt},
        {"5 s", std::nullopt},
    };
    for (const auto& row : server)
        EXPECT_EQ(Retry::ServerWait(row.value, now), row.wait) << "Retry-After: " << row.value;
}

// Each fault that ends an attempt: whether another follows, how many requests the download made in all,
// and what the last asked for.
struct FaultRow {
    // Becomes the name of the test, so it holds only letters and digits and must be unique in the
    // table.
    const char* name;
    // Queues the server's answers before the download starts, one for each request expected, or
    // sets a default that answers them all.
    std::function<void(tvtest::TestHttpServer&)> serve;
    bool resume;                  // the component's Resume
    bool succeeds;                // otherwise: fails with error
    std::string error;            // the final ErrorText when it fails
    size_t requests;              // requests the server saw
    std::vector<long long> waits; // the waits, ms; -N: within 20 % of N
    // Empty means that the last request had no Range header and so asked for the whole file.
    std::string lastRange;        // the Range header of the last request
};

void PrintTo(const FaultRow& Row, std::ostream* Out) {
    *Out << Row.name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class RetryFaults : public RetryTest, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(RetryFaults, Row) {
    const FaultRow& row = GetParam();
    // Stands before Run so that the first wait is already caught. Run returns after the worker is
    // gone, so the hook is removed with nobody using it.
    HeldClock clock;
    row.serve(server);
    get.Resume = row.resume;
    Run();
    const std::vector<std::string> requests = server.requests();
    EXPECT_EQ(requests.size(), row.requests);
    if (!requests.empty()) {
        EXPECT_EQ(RangeOf(requests.back()), row.lastRange);
    }
    const std::vector<std::chrono::milliseconds> waits = clock.Waits();
    // The sizes must agree before the loop, which indexes both lists.
    ASSERT_EQ(waits.size(), row.waits.size());
    for (size_t i = 0; i < waits.size(); ++i) {
        if (row.waits[i] >= 0) {
            EXPECT_EQ(waits[i].count(), row.waits[i]) << "wait " << i;
        } else {
            // A negative entry stands for a spread wait, since the real draw is random: -1000
            // accepts 800 to 1200 ms, and -16000 accepts 12800 to 19200.
            EXPECT_GE(waits[i].count(), -row.waits[i] * 8 / 10) << "wait " << i;
            EXPECT_LE(waits[i].count(), -row.waits[i] * 12 / 10) << "wait " << i;
        }
    }
    // One notice before each wait, numbered, and one completion event in all.
    ASSERT_EQ(events.notices.size(), waits.size());
    // Attempt counts from 1, while Retries stays at the limit. Wait must equal the wait asked of
    // the clock exactly, spread included, so the delay may be drawn only once for both.
    for (size_t i = 0; i < waits.size(); ++i) {
        EXPECT_EQ(events.notices[i].Attempt, static_cast<int>(i + 1));
        EXPECT_EQ(events.notices[i].Retries, 5);
        EXPECT_EQ(events.notices[i].Wait, waits[i]);
        EXPECT_TRUE(events.notices[i].Why.Failed());
    }
    if (row.succeeds) {
        EXPECT_EQ(events.done, 1);
        EXPECT_EQ(events.errors, 0) << get.ErrorText();
        EXPECT_EQ(Difference(ReadFile(target), Body(10000)), "");
        // After success the part file must be gone, and after a failure, below, nothing may stand
        // under the target's name.
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(THTTPGetThread::PartFileName(target))));
    } else {
        EXPECT_EQ(events.done, 0);
        EXPECT_EQ(events.errors, 1);
        EXPECT_EQ(get.ErrorText(), row.error);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(target)));
    }
    // Progress only ever goes forward within an attempt that goes on from the part.
    if (!row.lastRange.empty()) {
        // Applies only where the last request asked for a range. A download that starts over may
        // report smaller figures again, so those rows are left out.
        for (size_t i = 1; i < events.readed.size(); ++i)
            ASSERT_GT(events.readed[i], events.readed[i - 1]) << "progress went back at " << i;
    }
}

const FaultRow FaultRows[] = {
    {"ResetMidBodyGoesOnFromThePart",
     [](auto& s) {
         // Resume is false and the second request still asks from 4000: within one download the
         // part is used whatever Resume says, provided the answer had an ETag.
         s.enqueue(Broken(10000, 4000, "\"v1\"", true));
         s.enqueue(File("\"v1\""));
     },
     false,
     true,
     "",
     2,
     {-1000},
     "bytes=4000-"},
    {"CutShortThenCutAgainGoesOnEachTime",
     [](auto& s) {
         // The first answer ends at 3000, the second brings 3000 more from there, and the third
         // request starts at 6000. Progress in between does not reset the back-off, so the second
         // wait is about 2000 ms.
         s.enqueue(Broken(10000, 3000, "\"v1\"", false));
         s.enqueue(File("\"v1\"", 3000));
         s.enqueue(File("\"v1\""));
     },
     true,
     true,
     "",
     3,
     {-1000, -2000},
     "bytes=6000-"},
    {"WithoutAValidatorStartsOver",
     [](auto& s) {
         // Without an ETag the client cannot know that the rest belongs to the same file, so the
         // 4000 bytes are given up and the whole file is asked for again.
         s.enqueue(Broken(10000, 4000, "", true));
         s.enqueue(File());
     },
     false,
     true,
     "",
     2,
     {-1000},
     ""},
    {"ServerErrorThenTheFile",
     [](auto& s) {
         s.enqueue(Status("503 Service Unavailable"));
         s.enqueue(File());
     },
     false,
     true,
     "",
     2,
     {-1000},
     ""},
    {"RetryAfterInSecondsIsTakenAsItStands",
     [](auto& s) {
         // The wait must be 3000 ms to the millisecond, with no spread, unlike the back-off of the
         // row above.
         s.enqueue(Status("503 Service Unavailable", "3"));
         s.enqueue(File());
     },
     false,
     true,
     "",
     2,
     {3000},
     ""},
    {"TooManyRequestsWaitsAtMostAMinute",
     [](auto& s) {
         // The server asks for 120 s, and the wait is cut to 60000 ms.
         s.enqueue(Status("429 Too Many Requests", "120"));
         s.enqueue(File());
     },
     false,
     true,
     "",
     2,
     {60000},
     ""},
    {"FiveRetriesThenTheLastFailureStands",
     [](auto& s) { s.setDefault(Status("500 Internal Server Error")); },
     false,
     false,
     "HTTP 500 Internal Server Error",
     6,
     {-1000, -2000, -4000, -8000, -16000},
     ""},
    {"NotFoundIsNotRetried",
     [](auto& s) { s.enqueue(Status("404 Not Found")); },
     false,
     false,
     "HTTP 404 Not Found",
     1,
     {},
     ""},
    {"ALying206IsNotRetried",
     [](auto& s) {
         // The 206 agrees with itself, 9900 bytes from 100 to 9999, but 4000 was asked for. Adding
         // it to the part would put byte 100 where byte 4000 belongs, so the download fails. The
         // single wait comes from the first break.
         s.enqueue(Broken(10000, 4000, "\"v1\"", true));
         s.enqueue(tvtest::Response("206 Partial Content",
                                    {{"Content-Range", "bytes 100-9999/10000"}, {"Content-Length", "9900"}},
                                    Body(9900)));
     },
     true,
     false,
     "the server's range starts at 100, not at 4000",
     2,
     {-1000},
     "bytes=4000-"},
};

INSTANTIATE_TEST_SUITE_P(, RetryFaults, ::testing::ValuesIn(FaultRows),
                         [](const auto& Info) { return std::string(Info.param.name); });

TEST_F(RetryTest, AStallPastTheLimitIsRetried) {
    HeldClock clock;
    const uint32_t oneSecond = 1000, standard = 60000;
    // Set without a handle, the limit holds for later downloads too, so it is put back right after
    // Run, before an ASSERT can leave the test.
    ASSERT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &oneSecond, sizeof oneSecond));
    server.enqueue(Script()
                       .send("HTTP/1.0 200 OK\r\nETag: \"v1\"\r\nContent-Length: 10000\r\n\r\n" + Body(2500))
                       .stall());
    server.enqueue(File("\"v1\""));
    Run();
    InternetSetOptionA(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &standard, sizeof standard);
    EXPECT_EQ(events.done, 1) << get.ErrorText();
    EXPECT_EQ(Difference(ReadFile(target), Body(10000)), "");
    ASSERT_EQ(events.notices.size(), 1u);
    // A body with a length that went silent is one that came short.
    EXPECT_EQ(events.notices[0].Why.Kind, TFailureKind::ReceivedFewer);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(RangeOf(server.requests()[1]), "bytes=2500-");
}

TEST_F(RetryTest, ARefusedConnectionIsRetriedAndAPostIsNotSentTwice) {
    HeldClock clock;
    // No server listens on port 1, so each attempt is refused: the first and five more, with five
    // waits between them.
    get.URL = "http://127.0.0.1:1/file";
    Run();
    EXPECT_EQ(get.Failure().Kind, TFailureKind::CannotConnect);
    EXPECT_EQ(clock.Waits().size(), 5u);

    // A form whose answer broke off may have been taken: it is not sent again.
    events = Events();
    // The refused download left one error in events, which would have ended the next Run at once.
    // The emptied object keeps its address, so the handlers bound in SetUp still reach it.
    get.OnRetry = TOnRetryEvent(&events, &Events::Retry);
    get.URL = "http://127.0.0.1/form";
    get.PostQuery = "a=1";
    server.enqueue(Broken(10000, 4000, "\"v1\"", true));
    Run();
    EXPECT_EQ(events.errors, 1);
    // The refused attempts went to another port, so the form is the only request this server has
    // seen.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(events.notices.empty());
}

TEST_F(RetryTest, NoRetriesByDefault) {
    HeldClock clock;
    // A component fresh from its constructor shows the default, because the fixture's own has
    // already been set to 5.
    THTTPGet plain(nullptr);
    EXPECT_EQ(plain.Retries, 0);
    get.Retries = 0;
    server.enqueue(Status("503 Service Unavailable"));
    Run();
    EXPECT_EQ(get.ErrorText(), "HTTP 503 Service Unavailable");
    EXPECT_TRUE(clock.Waits().empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

// On the real clock: a wait of half a minute, which a cancel ends at once, leaving the part kept.
TEST_F(RetryTest, ACancelDuringAWaitEndsItAtOnce) {
    // Set so that the part is kept when the download is stopped, which the end of the test checks.
    get.Resume = true;
    // No HeldClock here: the break costs a real wait of 0.8 to 1.2 s, and the 503 that follows
    // asks for the 30 s in which the cancel falls. Hence the second notice is the one waited for.
    server.enqueue(Broken(10000, 4000, "\"v1\"", true));
    server.setDefault(Status("503 Service Unavailable", "30"));
    get.DownloadToFile();
    ASSERT_TRUE(
        tvtest::ProcessEventsUntil([&] { return events.notices.size() == 2 || events.errors > 0; }, 20s));
    ASSERT_EQ(events.notices.size(), 2u);
    EXPECT_EQ(events.notices[1].Wait, 30s);
    // Half a second into the wait: the worker is asleep in it by then.
    tvtest::ProcessEventsUntil([] { return false; }, 500ms);
    const auto cancelled = std::chrono::steady_clock::now();
    get.CancelDownload();
    // About 29.5 s of the wait are left at this point, so an end within 5 s can only come from the
    // cancel.
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }, 5s))
        << "the wait was not ended by the cancel";
    const auto took = std::chrono::steady_clock::now() - cancelled;
    EXPECT_EQ(get.ErrorText(), "stopped");
    EXPECT_EQ(events.errors, 1);
    // The part still holds the 4000 bytes of the first attempt: neither the 503 nor the stop may
    // touch it.
    EXPECT_EQ(Difference(ReadFile(THTTPGetThread::PartFileName(target)), Body(4000)), "");
    EXPECT_TRUE(get.Failure().Kept);
    std::printf("cancel during a 30 s wait ended the download in %.0f ms\n",
                std::chrono::duration<double, std::milli>(took).count());
}

// A stop while the answer is awaited ends the download at once, not at the stall limit.
TEST_F(RetryTest, ACancelWhileTheAnswerIsAwaitedEndsAtOnce) {
    server.enqueue(tvtest::NoAnswer());
    get.DownloadToFile();
    // Once the server has the request, the worker is waiting for an answer that does not come, and
    // the cancel falls into that wait.
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return server.requests().size() == 1; }, 5s));
    const auto cancelled = std::chrono::steady_clock::now();
    get.CancelDownload();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }, 5s))
        << "the send was not given up for the cancel";
    const auto took = std::chrono::steady_clock::now() - cancelled;
    EXPECT_EQ(get.ErrorText(), "stopped");
    // Retries is 5 here, so the absence of a notice shows that a stop is not treated as a failure
    // to retry.
    EXPECT_TRUE(events.notices.empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(THTTPGetThread::PartFileName(target))));
    std::printf("cancel while the answer was awaited ended the download in %.0f ms\n",
                std::chrono::duration<double, std::milli>(took).count());
}

// A stop while the body waits for bytes of its length that a silent server does not send ends the
// download at once, not at the stall limit; the part holds what came (four whole reads of 1025).
TEST_F(RetryTest, ACancelWhileTheBodyWaitsForMoreEndsAtOnce) {
    get.Resume = true;
    server.enqueue(Script()
                       .send("HTTP/1.0 200 OK\r\nETag: \"v1\"\r\nContent-Length: 10000\r\n\r\n" + Body(4100))
                       .stall());
    get.DownloadToFile();
    // 4100 is 4 * 1025, so the last bytes fill a read and are reported before the worker waits for
    // more. An error also ends this wait, so that a failure shows at once and not after 5 s.
    ASSERT_TRUE(tvtest::ProcessEventsUntil(
        [&] { return (!events.readed.empty() && events.readed.back() == 4100) || events.errors > 0; }, 5s))
        << "progress: " << (events.readed.empty() ? -1 : events.readed.back());
    const auto cancelled = std::chrono::steady_clock::now();
    get.CancelDownload();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }, 5s))
        << "the read waiting for the rest was not given up for the cancel";
    const auto took = std::chrono::steady_clock::now() - cancelled;
    EXPECT_EQ(get.ErrorText(), "stopped");
    EXPECT_TRUE(events.notices.empty());
    // The bytes reported before the cancel must be in the file by the time the worker is gone, or
    // a later resume would start from less than was shown.
    EXPECT_EQ(Difference(ReadFile(THTTPGetThread::PartFileName(target)), Body(4100)), "");
    EXPECT_TRUE(get.Failure().Kept);
    std::printf("cancel while the body waited for more ended the download in %.0f ms\n",
                std::chrono::duration<double, std::milli>(took).count());
}
