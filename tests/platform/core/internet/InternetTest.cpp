// The internet client against the scripted server on 127.0.0.1:80 of the test's own network: the
// bytes that go on the wire, the header queries, how the body is framed and read, failures.

#include "platform/core/internet/Internet.h"

#include "platform/core/internet/InternetProxy.h"
#include "platform/core/testing/InternetTesting.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestTls.h"

#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tvtest::Script;
using tvtest::TestHttpServer;

// What the download worker passes, and what the tests vary.
struct Call {
    const char* agent = "Tarvenox-test";
    std::string host = "127.0.0.1";
    uint16_t port = 80;
    std::string user;
    std::string password;
    std::string verb = "GET";
    std::string object = "/file.bin";
    std::string referrer;
    std::vector<const char*> accept = {"Accept: */*"};
    uint32_t flags = 0;
    std::string headers;
    std::string body;
    uint32_t toRead = 1025;
};

struct Outcome {
    bool sent = false;
    uint32_t sendError = 0;
    std::string sendInfo;              // InternetGetLastResponseInfoA after a failed send
    std::optional<std::string> length; // HTTP_QUERY_CONTENT_LENGTH
    uint32_t lengthError = 0;
    std::optional<std::string> status;     // HTTP_QUERY_STATUS_CODE
    std::optional<std::string> statusText; // HTTP_QUERY_STATUS_TEXT
    std::string body;
    bool readOk = true; // the read loop ended with true and 0
    uint32_t readError = 0;
    std::vector<uint32_t> readSizes;
};

std::optional<std::string> Query(HINTERNET Request, uint32_t Level, uint32_t* Error) {
    char buf[1024];
    uint32_t len = sizeof buf;
    uint32_t index = 0;
    if (!HttpQueryInfoA(Request, Level, buf, &len, &index)) {
        if (Error)
            *Error = InternetGetLastError();
        return std::nullopt;
    }
    EXPECT_EQ(std::strlen(buf), len);
    return std::string(buf, len);
}

// Reads until the end of the body or a failure, as the worker does; bounded in count.
void ReadAll(HINTERNET Request, uint32_t ToRead, Outcome& O) {
    std::vector<char> buf(ToRead + 16, '\xAB');
    for (int i = 0; i < 1'000'000; ++i) {
        uint32_t n = 12345;
        if (!InternetReadFile(Request, buf.data(), ToRead, &n)) {
            O.readOk = false;
            O.readError = InternetGetLastError();
            return;
        }
        if (n == 0)
            return;
        O.readSizes.push_back(n);
        EXPECT_LE(n, ToRead);
        EXPECT_EQ(buf[ToRead], '\xAB') << "wrote past ToRead";
        O.body.append(buf.data(), std::min(n, ToRead));
    }
    ADD_FAILURE() << "the body never ended";
}

Outcome Fetch(const Call& C) {
    Outcome o;
    TInternetHandle session(InternetOpenA(C.agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    TInternetHandle connection(InternetConnectA(session.get(), C.host.c_str(), C.port, C.user.c_str(),
                                                C.password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
    std::vector<const char*> accept = C.accept;
    accept.push_back(nullptr);
    TInternetHandle request(HttpOpenRequestA(connection.get(), C.verb.c_str(), C.object.c_str(), "HTTP/1.0",
                                             C.referrer.c_str(), accept.data(), C.flags, 0));
    o.sent = HttpSendRequestA(request.get(), C.headers.c_str(), static_cast<uint32_t>(C.headers.size()),
                              C.body.empty() ? nullptr : C.body.data(), static_cast<uint32_t>(C.body.size()));
    if (!o.sent) {
        o.sendError = InternetGetLastError();
        char info[1024] = {};
        uint32_t infoLength = sizeof info;
        uint32_t infoError = 0;
        if (InternetGetLastResponseInfoA(&infoError, info, &infoLength)) {
            EXPECT_EQ(infoError, o.sendError);
            o.sendInfo.assign(info, infoLength);
        }
    }
    o.length = Query(request.get(), HTTP_QUERY_CONTENT_LENGTH, &o.lengthError);
    o.status = Query(request.get(), HTTP_QUERY_STATUS_CODE, nullptr);
    o.statusText = Query(request.get(), HTTP_QUERY_STATUS_TEXT, nullptr);
    ReadAll(request.get(), C.toRead, o);
    return o;
}

std::string Head(const std::string& Extra = "") {
    return "HTTP/1.0 200 OK\r\n" + Extra + "\r\n";
}

std::string Bytes(size_t N) {
    std::string s(N, '\0');
    for (size_t i = 0; i < N; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

// Sets an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* Name, const char* Value) : name_(Name) { setenv(Name, Value, 1); }
    ~ScopedEnv() { unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
};

// Changes a process default for the handles of one test.
class ScopedOption {
public:
    ScopedOption(uint32_t Option, uint32_t Ms, uint32_t Restore) : option_(Option), restore_(Restore) {
        EXPECT_TRUE(InternetSetOptionA(nullptr, option_, &Ms, sizeof Ms));
    }
    ~ScopedOption() { InternetSetOptionA(nullptr, option_, &restore_, sizeof restore_); }
    ScopedOption(const ScopedOption&) = delete;
    ScopedOption& operator=(const ScopedOption&) = delete;

private:
    uint32_t option_;
    uint32_t restore_;
};

template <class Row> std::string RowName(const ::testing::TestParamInfo<Row>& Info) {
    return Info.param.name;
}

// The header that user "user" with password "secret" goes out as.
const std::string UserAuthorization = "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n";

class Internet : public ::testing::Test {
protected:
    // Fetched as user "user" with password "secret", through the answers already queued to a last one
    // of "done": the requests the server got, once it has Count of them.
    std::vector<std::string> RequestsAsUser(size_t Count) {
        server.enqueue(tvtest::Ok("done"));
        Call c;
        c.user = "user";
        c.password = "secret";
        const Outcome o = Fetch(c);
        EXPECT_EQ(o.body, "done");
        EXPECT_TRUE(server.waitForRequests(Count));
        return server.requests();
    }

    TestHttpServer server;
};

// ---- the request on the wire ----

struct WireRow {
    const char* name;
    std::function<void(Call&)> setUp;
    std::string expected;
};
void PrintTo(const WireRow& R, std::ostream* Os) {
    *Os << R.name; // a row prints as its name in failure messages
}

class RequestBytes : public Internet, public ::testing::WithParamInterface<WireRow> {};

TEST_P(RequestBytes, AreExactly) {
    Call c;
    GetParam().setUp(c);
    server.enqueue(tvtest::Ok("x"));
    const Outcome o = Fetch(c);
    EXPECT_TRUE(o.sent) << o.sendError;
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests().at(0), GetParam().expected);
    EXPECT_EQ(o.body, "x");
}

const std::string Host = "Host: 127.0.0.1\r\n";
const std::string Agent = "User-Agent: Tarvenox-test\r\n";
const std::string AcceptAll = "Accept: */*\r\n";

INSTANTIATE_TEST_SUITE_P(
    Wire, RequestBytes,
    ::testing::Values(
        WireRow{"get", [](Call&) {}, "GET /file.bin HTTP/1.0\r\n" + Host + Agent + AcceptAll + "\r\n"},
        WireRow{"no_agent", [](Call& c) { c.agent = nullptr; },
                "GET /file.bin HTTP/1.0\r\n" + Host + AcceptAll + "\r\n"},
        WireRow{"accept_entries_joined",
                [](Call& c) {
                    c.accept = {"text/html", "Accept:  image/png ", "Accept:"};
                },
                "GET /file.bin HTTP/1.0\r\n" + Host + Agent + "Accept: text/html, image/png\r\n\r\n"},
        WireRow{"accept_empty_entry_sends_none", [](Call& c) { c.accept = {"Accept: "}; },
                "GET /file.bin HTTP/1.0\r\n" + Host + Agent + "\r\n"},
        WireRow{"accept_no_entries_sends_none", [](Call& c) { c.accept = {}; },
                "GET /file.bin HTTP/1.0\r\n" + Host + Agent + "\r\n"},
        WireRow{"referrer", [](Call& c) { c.referrer = "http://portal.test/games"; },
                "GET /file.bin HTTP/1.0\r\n" + Host + Agent + "Referer: http://portal.test/games\r\n" +
                    AcceptAll + "\r\n"},
        WireRow{"reload", [](Call& c) { c.flags = INTERNET_FLAG_RELOAD; },
                "GET /file.bin HTTP/1.0\r\n" + Host + Agent + AcceptAll + "Pragma: no-cache\r\n\r\n"},
        WireRow{"credentials",
                [](Call& c) {
                    c.user = "user";
                    c.password = "secret";
                },
                "GET /file.bin HTTP/1.0\r\n" + Host + UserAuthorization + Agent + AcceptAll + "\r\n"},
        WireRow{"user_without_password", [](Call& c) { c.user = "user"; },
                "GET /file.bin HTTP/1.0\r\n" + Host + "Authorization: Basic dXNlcjo=\r\n" + Agent +
                    AcceptAll + "\r\n"},
        WireRow{
            "post",
            [](Call& c) {
                c.verb = "POST";
                c.headers = "Content-Type: application/x-www-form-urlencoded";
                c.body = "a=1&b=%C5%BC";
            },
            "POST /file.bin HTTP/1.0\r\n" + Host + Agent + AcceptAll +
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 12\r\n\r\na=1&b=%C5%BC"},
        WireRow{"post_without_content_type",
                [](Call& c) {
                    c.verb = "POST";
                    c.body = "raw";
                },
                "POST /file.bin HTTP/1.0\r\n" + Host + Agent + AcceptAll + "Content-Length: 3\r\n\r\nraw"},
        WireRow{"extra_header_lines",
                [](Call& c) { c.headers = "X-One: 1\r\nX-Empty:\r\nX-Two: two words\r\n"; },
                "GET /file.bin HTTP/1.0\r\n" + Host + Agent + AcceptAll +
                    "X-One: 1\r\nX-Empty:\r\nX-Two: two words\r\n\r\n"},
        WireRow{"object_encoded", [](Call& c) { c.object = "/gry/My Game \"2\"<x>{y}|^`\\1?q=a b&p=%41"; },
                "GET /gry/My%20Game%20%222%22%3Cx%3E%7By%7D%7C%5E%60%5C1?q=a%20b&p=%41 HTTP/1.0\r\n" + Host +
                    Agent + AcceptAll + "\r\n"},
        WireRow{"object_fragment_not_sent", [](Call& c) { c.object = "/file.bin#frag"; },
                "GET /file.bin HTTP/1.0\r\n" + Host + Agent + AcceptAll + "\r\n"},
        WireRow{"object_query_then_fragment", [](Call& c) { c.object = "/a b?q=1#x y#z"; },
                "GET /a%20b?q=1 HTTP/1.0\r\n" + Host + Agent + AcceptAll + "\r\n"},
        WireRow{"object_only_fragment", [](Call& c) { c.object = "#top"; },
                "GET / HTTP/1.0\r\n" + Host + Agent + AcceptAll + "\r\n"},
        WireRow{"object_high_bytes_and_controls", [](Call& c) { c.object = "/\xC5\x82\x7F\x01.zip"; },
                "GET /%C5%82%7F%01.zip HTTP/1.0\r\n" + Host + Agent + AcceptAll + "\r\n"},
        WireRow{"object_dot_segments_kept", [](Call& c) { c.object = "/a/../b/./c"; },
                "GET /a/../b/./c HTTP/1.0\r\n" + Host + Agent + AcceptAll + "\r\n"},
        WireRow{"object_without_slash", [](Call& c) { c.object = "file"; },
                "GET /file HTTP/1.0\r\n" + Host + Agent + AcceptAll + "\r\n"},
        WireRow{"object_empty", [](Call& c) { c.object = ""; },
                "GET / HTTP/1.0\r\n" + Host + Agent + AcceptAll + "\r\n"}),
    RowName<WireRow>);

// ---- header queries and body framing ----

struct ResponseRow {
    const char* name;
    Script script;
    std::optional<std::string> length; // expected Content-Length text
    std::string status;
    std::string body;
    uint32_t readError; // 0: the body ends normally
    uint32_t toRead = 1025;
};
void PrintTo(const ResponseRow& R, std::ostream* Os) {
    *Os << R.name;
}

class Responses : public Internet, public ::testing::WithParamInterface<ResponseRow> {};

TEST_P(Responses, QueriedAndReadBack) {
    const ResponseRow& row = GetParam();
    server.enqueue(row.script);
    Call c;
    c.toRead = row.toRead;
    const Outcome o = Fetch(c);
    ASSERT_TRUE(o.sent) << o.sendError;
    EXPECT_EQ(o.length, row.length);
    if (!row.length) {
        EXPECT_EQ(o.lengthError, ERROR_HTTP_HEADER_NOT_FOUND);
    }
    EXPECT_EQ(o.status, row.status);
    EXPECT_TRUE(o.body == row.body) << "got " << o.body.size() << " bytes, want " << row.body.size();
    EXPECT_EQ(o.readOk, row.readError == 0);
    EXPECT_EQ(o.readError, row.readError);
    // Every read but the last is full: the caller's chunks do not depend on how the bytes arrived.
    for (size_t i = 0; i + 1 < o.readSizes.size(); ++i)
        ASSERT_EQ(o.readSizes[i], row.toRead) << "read " << i;
}

std::vector<std::string> Split(const std::string& S, size_t Piece) {
    std::vector<std::string> out;
    for (size_t i = 0; i < S.size(); i += Piece)
        out.push_back(S.substr(i, Piece));
    return out;
}

// A chunked HTTP/1.1 answer (to our HTTP/1.0 request) with the given chunk lines, closed after them.
std::string Chunked(const std::string& Chunks) {
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + Chunks;
}

ResponseRow WithLength(const char* Name, size_t N) {
    return {Name, tvtest::Ok(Bytes(N)), std::to_string(N), "200", Bytes(N), 0};
}

ResponseRow WithoutLength(const char* Name, size_t N) {
    return {Name, tvtest::OkWithoutLength(Bytes(N)), std::nullopt, "200", Bytes(N), 0};
}

// Rows that the plain and the TLS tables share.
ResponseRow SmallPiecesWithoutLength() {
    return {"small_pieces_nolen", tvtest::Pieces(Head(), Split(Bytes(3000), 13), 1),
            std::nullopt,         "200",
            Bytes(3000),          0};
}
ResponseRow ShorterThanLength() {
    return {"shorter_than_length_fails",
            tvtest::Response("200 OK", {{"Content-Length", "2051"}}, Bytes(2050)),
            "2051",
            "200",
            Bytes(2050),
            ERROR_INTERNET_CONNECTION_ABORTED};
}
ResponseRow ResetMidBody() {
    return {"reset_mid_body_fails",
            tvtest::Script{}.send(Head("Content-Length: 5000\r\n") + Bytes(2000)).sleep(50).reset(),
            "5000",
            "200",
            Bytes(2000),
            ERROR_INTERNET_CONNECTION_RESET};
}
ResponseRow ResetMidBodyWithoutLength() {
    return {"reset_mid_body_without_length_fails",
            tvtest::Script{}.send(Head() + Bytes(2000)).sleep(50).reset(),
            std::nullopt,
            "200",
            Bytes(2000),
            ERROR_INTERNET_CONNECTION_RESET};
}
// A clean close right after the head is an empty body without a length, complete.
ResponseRow CleanCloseRightAfterHead() {
    return {"clean_close_right_after_head_without_length_is_empty",
            tvtest::Script{}.send(Head()).close(),
            std::nullopt,
            "200",
            "",
            0};
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, Responses,
    ::testing::Values(
        WithLength("len_0", 0), WithLength("len_1", 1), WithLength("len_1024", 1024),
        WithLength("len_1025", 1025), WithLength("len_1026", 1026), WithLength("len_2050", 2050),
        WithLength("len_100000", 100000), WithoutLength("nolen_0", 0), WithoutLength("nolen_1025", 1025),
        WithoutLength("nolen_1026", 1026),
        ResponseRow{"small_pieces", tvtest::Pieces(Head("Content-Length: 3000\r\n"), Split(Bytes(3000), 7)),
                    "3000", "200", Bytes(3000), 0},
        SmallPiecesWithoutLength(),
        ResponseRow{"read_by_one_byte", tvtest::Ok(Bytes(300)), "300", "200", Bytes(300), 0, 1},
        ResponseRow{"read_by_seven", tvtest::Pieces(Head("Content-Length: 100\r\n"), Split(Bytes(100), 30)),
                    "100", "200", Bytes(100), 0, 7},
        // The body runs to the connection's end: bytes past the length are the caller's to judge.
        ResponseRow{"longer_than_length_delivered",
                    tvtest::Response("200 OK", {{"Content-Length", "1026"}}, Bytes(5000)), "1026", "200",
                    Bytes(5000), 0},
        ResponseRow{"far_past_length_delivered",
                    tvtest::Response("200 OK", {{"Content-Length", "1000"}}, Bytes(3 << 20)), "1000", "200",
                    Bytes(3 << 20), 0},
        ResponseRow{"past_length_after_a_pause_delivered",
                    tvtest::Pieces(Head("Content-Length: 1026\r\n"), {Bytes(1026), "tail"}, 300), "1026",
                    "200", Bytes(1026) + "tail", 0},
        ResponseRow{"past_empty_length_delivered",
                    tvtest::Response("200 OK", {{"Content-Length", "0"}}, "abc"), "0", "200", "abc", 0},
        ShorterThanLength(), ResetMidBody(), ResetMidBodyWithoutLength(),
        // Without a length only a clean close ends the body: a reset, even before a byte of it, breaks it.
        ResponseRow{"reset_right_after_head_without_length_fails", tvtest::Script{}.send(Head()).reset(),
                    std::nullopt, "200", "", ERROR_INTERNET_CONNECTION_RESET},
        ResponseRow{"reset_after_a_pause_without_length_fails",
                    tvtest::Script{}.send(Head()).sleep(50).reset(), std::nullopt, "200", "",
                    ERROR_INTERNET_CONNECTION_RESET},
        ResponseRow{"chunked_body_read",
                    tvtest::Script{}.send(Chunked("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")), std::nullopt,
                    "200", "hello world", 0},
        ResponseRow{"bad_chunk_size_fails", tvtest::Script{}.send(Chunked("5\r\nhello\r\nzz\r\n world\r\n")),
                    std::nullopt, "200", "hello", ERROR_INTERNET_CONNECTION_RESET},
        ResponseRow{"bad_first_chunk_size_fails", tvtest::Script{}.send(Chunked("x\r\nhello\r\n0\r\n\r\n")),
                    std::nullopt, "200", "", ERROR_INTERNET_CONNECTION_RESET},
        // A clean close inside a chunk is a body cut short, as one shorter than its length.
        ResponseRow{"chunked_cut_off_fails", tvtest::Script{}.send(Chunked("5\r\nhello\r\n6\r\n wo")),
                    std::nullopt, "200", "hello wo", ERROR_INTERNET_CONNECTION_ABORTED},
        CleanCloseRightAfterHead(),
        ResponseRow{"clean_close_after_a_pause_without_length_is_empty",
                    tvtest::Script{}.send(Head()).sleep(50).close(), std::nullopt, "200", "", 0},
        // A server that keeps the connection after the whole body: the body ends after a short quiet,
        // long before the late bytes (which a read to the connection's end would take in).
        ResponseRow{
            "complete_body_on_open_connection_ends",
            tvtest::Script{}.send(Head("Content-Length: 1500\r\n") + Bytes(1500)).sleep(10000).send("late"),
            "1500", "200", Bytes(1500), 0},
        ResponseRow{"empty_body_on_open_connection_ends",
                    tvtest::Script{}.send(Head("Content-Length: 0\r\n")).sleep(10000).send("late"), "0",
                    "200", "", 0},
        // Once the length is in, a reset only ends the body.
        ResponseRow{"reset_after_complete_body_ends",
                    tvtest::Script{}.send(Head("Content-Length: 1500\r\n") + Bytes(1500)).sleep(50).reset(),
                    "1500", "200", Bytes(1500), 0}),
    RowName<ResponseRow>);

INSTANTIATE_TEST_SUITE_P(
    Headers, Responses,
    ::testing::Values(
        ResponseRow{"rubbish_length", tvtest::Response("200 OK", {{"Content-Length", "abc"}}, "body"), "abc",
                    "200", "body", 0},
        ResponseRow{"negative_length", tvtest::Response("200 OK", {{"Content-Length", "-5"}}, "body"), "-5",
                    "200", "body", 0},
        ResponseRow{"empty_length", tvtest::Response("200 OK", {{"Content-Length", ""}}, "body"), "", "200",
                    "body", 0},
        ResponseRow{"blanks_trimmed",
                    tvtest::Response("200 OK", {{"Content-Length", " 12 \t"}}, "twelve bytes"), "12", "200",
                    "twelve bytes", 0},
        ResponseRow{"junk_after_digits", tvtest::Response("200 OK", {{"Content-Length", "4x"}}, "body+more"),
                    "4x", "200", "body+more", 0},
        ResponseRow{"past_64_bits",
                    tvtest::Response("200 OK", {{"Content-Length", "99999999999999999999"}}, "body"),
                    "99999999999999999999", "200", "body", 0},
        // One length of 3: a shorter body fails (a longer one would not show the length).
        ResponseRow{"repeated_equal_is_one",
                    tvtest::Response("200 OK", {{"Content-Length", "3"}, {"content-length", "3"}}, "ab"), "3",
                    "200", "ab", ERROR_INTERNET_CONNECTION_ABORTED},
        ResponseRow{"list_of_equal_is_one", tvtest::Response("200 OK", {{"Content-Length", "3, 3,3"}}, "ab"),
                    "3", "200", "ab", ERROR_INTERNET_CONNECTION_ABORTED},
        ResponseRow{"equal_written_differently",
                    tvtest::Response("200 OK", {{"Content-Length", "3"}, {"Content-Length", "003"}}, "ab"),
                    "3", "200", "ab", ERROR_INTERNET_CONNECTION_ABORTED},
        ResponseRow{"not_found_page", tvtest::Response("404 Not Found", {{"Content-Length", "4"}}, "gone"),
                    "4", "404", "gone", 0},
        ResponseRow{"server_error", tvtest::Response("500 Oops", {}, "err"), std::nullopt, "500", "err", 0},
        ResponseRow{"continue_then_answer",
                    tvtest::Script{}.send("HTTP/1.1 100 Continue\r\nContent-Length: 9\r\n\r\n" +
                                          Head("Content-Length: 2\r\n") + "hi"),
                    "2", "200", "hi", 0},
        // No body, whatever the length says and whatever follows the head.
        ResponseRow{"no_content", tvtest::Response("204 No Content", {{"Content-Length", "5"}}, ""), "5",
                    "204", "", 0},
        ResponseRow{"not_modified", tvtest::Response("304 Not Modified", {{"Content-Length", "5"}}, ""), "5",
                    "304", "", 0},
        ResponseRow{"not_modified_then_bytes",
                    tvtest::Response("304 Not Modified", {{"Content-Length", "5"}}, "12345"), "5", "304", "",
                    0},
        ResponseRow{"unauthorized", tvtest::Response("401 Unauthorized", {{"Content-Length", "2"}}, "no"),
                    "2", "401", "no", 0}),
    RowName<ResponseRow>);

// Whatever a server sends after the head of a HEAD answer is no body.
TEST_F(Internet, HeadAnswerHasNoBody) {
    server.enqueue(Script{}.send(Head("Content-Length: 5\r\n") + "12345"));
    Call c;
    c.verb = "HEAD";
    const Outcome o = Fetch(c);
    ASSERT_TRUE(o.sent) << o.sendError;
    EXPECT_EQ(o.length, "5");
    EXPECT_EQ(o.body, "");
    EXPECT_TRUE(o.readOk) << o.readError;
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests().front().rfind("HEAD /file.bin HTTP/1.0\r\n", 0), 0u);
}

struct StatusTextRow {
    const char* name;
    Script script;
    std::string status;
    std::string text;
};
void PrintTo(const StatusTextRow& R, std::ostream* Os) {
    *Os << R.name;
}

class StatusText : public Internet, public ::testing::WithParamInterface<StatusTextRow> {};

TEST_P(StatusText, IsTheFinalReasonPhraseAsSent) {
    const StatusTextRow& row = GetParam();
    server.enqueue(row.script);
    server.enqueue(tvtest::Ok("after the redirect"));
    const Outcome o = Fetch(Call{});
    ASSERT_TRUE(o.sent) << o.sendError;
    EXPECT_EQ(o.status, row.status);
    EXPECT_EQ(o.statusText, row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, StatusText,
    ::testing::Values(
        StatusTextRow{"ok", tvtest::Ok("x"), "200", "OK"},
        StatusTextRow{"not_found", tvtest::Response("404 Not Found", {{"Content-Length", "1"}}, "x"), "404",
                      "Not Found"},
        StatusTextRow{"words_and_blanks_kept", tvtest::Response("503 Try  again later ", {}, ""), "503",
                      "Try  again later "},
        StatusTextRow{"utf8", tvtest::Response("404 Nie znaleziono pliku \xC5\xBC", {}, ""), "404",
                      "Nie znaleziono pliku \xC5\xBC"},
        StatusTextRow{"none", Script{}.send("HTTP/1.0 204\r\n\r\n"), "204", ""},
        StatusTextRow{
            "continue_then_final",
            Script{}.send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 201 Made\r\nContent-Length: 0\r\n\r\n"),
            "201", "Made"},
        StatusTextRow{"redirect_then_final",
                      tvtest::Response("302 Moved Elsewhere", {{"Location", "/next"}}, ""), "200", "OK"}),
    RowName<StatusTextRow>);

TEST_F(Internet, QueryBufferTooSmallGivesSizeNeeded) {
    server.enqueue(tvtest::Response("200 OK", {{"Content-Length", "123456"}}, ""));
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
    TInternetHandle request(HttpOpenRequestA(connection.get(), "GET", "/", "HTTP/1.0", "", nullptr, 0, 0));
    ASSERT_TRUE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));

    char buf[8];
    for (uint32_t size : {0u, 1u, 6u}) {
        uint32_t len = size;
        EXPECT_FALSE(HttpQueryInfoA(request.get(), HTTP_QUERY_CONTENT_LENGTH, buf, &len, nullptr)) << size;
        EXPECT_EQ(InternetGetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
        EXPECT_EQ(len, 7u) << size;
    }
    uint32_t len = 7;
    uint32_t index = 0;
    ASSERT_TRUE(HttpQueryInfoA(request.get(), HTTP_QUERY_CONTENT_LENGTH, buf, &len, &index));
    EXPECT_STREQ(buf, "123456");
    EXPECT_EQ(len, 6u);
    // Only one value of a header is kept.
    len = sizeof buf;
    EXPECT_FALSE(HttpQueryInfoA(request.get(), HTTP_QUERY_CONTENT_LENGTH, buf, &len, &index));
    EXPECT_EQ(InternetGetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
}

// A header asked for by name: the first of that name, without case, its value with the blanks around it
// trimmed; a name the final response lacks, an empty or unterminated name, are failures.
TEST_F(Internet, CustomQueryGivesAHeaderByName) {
    server.enqueue(tvtest::Response("302 Found", {{"Location", "/next"}, {"ETag", "\"old\""}}, ""));
    server.enqueue(
        tvtest::Script().send("HTTP/1.0 206 Partial Content\r\nETag:   \"v1\"  \r\n"
                              "content-range: bytes 5-9/10\r\nX-Twice: first\r\nX-Twice: second\r\n"
                              "X-Empty:\r\nX-L: a long value\r\nContent-Length: 5\r\n\r\nabcde"));
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
    TInternetHandle request(HttpOpenRequestA(connection.get(), "GET", "/", "HTTP/1.0", "", nullptr, 0, 0));
    ASSERT_TRUE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));
    struct Row {
        const char* name;
        std::optional<std::string> value; // none: ERROR_HTTP_HEADER_NOT_FOUND
    } rows[] = {
        {"ETag", "\"v1\""},                // of the final response, trimmed
        {"Content-Range", "bytes 5-9/10"}, // the name without case
        {"X-Twice", "first"},
        {"X-Empty", ""},
        {"Location", std::nullopt}, // only the redirect had it
        {"Last-Modified", std::nullopt},
    };
    for (const Row& r : rows) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", r.name);
        uint32_t len = sizeof buf;
        const bool found = HttpQueryInfoA(request.get(), HTTP_QUERY_CUSTOM, buf, &len, nullptr);
        EXPECT_EQ(found, r.value.has_value()) << r.name;
        if (found) {
            EXPECT_EQ(std::string(buf, len), *r.value) << r.name;
        } else {
            EXPECT_EQ(InternetGetLastError(), ERROR_HTTP_HEADER_NOT_FOUND) << r.name;
        }
    }
    char small[6] = "X-L";
    uint32_t len = sizeof small;
    EXPECT_FALSE(HttpQueryInfoA(request.get(), HTTP_QUERY_CUSTOM, small, &len, nullptr));
    EXPECT_EQ(InternetGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(len, 13u);
    char unterminated[4] = {'E', 'T', 'a', 'g'};
    len = sizeof unterminated;
    EXPECT_FALSE(HttpQueryInfoA(request.get(), HTTP_QUERY_CUSTOM, unterminated, &len, nullptr));
    EXPECT_EQ(InternetGetLastError(), ERROR_INVALID_PARAMETER);
    char empty[4] = "";
    len = sizeof empty;
    EXPECT_FALSE(HttpQueryInfoA(request.get(), HTTP_QUERY_CUSTOM, empty, &len, nullptr));
    EXPECT_EQ(InternetGetLastError(), ERROR_INVALID_PARAMETER);
}

// ---- failures before and around the response ----

struct SendFailureRow {
    const char* name;
    std::string host;
    uint16_t port;
    std::optional<Script> script; // queued on the server at 127.0.0.1:80
    uint32_t error;
};
void PrintTo(const SendFailureRow& R, std::ostream* Os) {
    *Os << R.name;
}

class SendFailures : public Internet, public ::testing::WithParamInterface<SendFailureRow> {};

TEST_P(SendFailures, LeaveNothingToQueryOrRead) {
    const SendFailureRow& row = GetParam();
    if (row.script)
        server.enqueue(*row.script);
    Call c;
    c.host = row.host;
    c.port = row.port;
    const Outcome o = Fetch(c);
    EXPECT_FALSE(o.sent);
    EXPECT_EQ(o.sendError, row.error);
    EXPECT_EQ(o.length, std::nullopt);
    EXPECT_EQ(o.lengthError, ERROR_HTTP_HEADER_NOT_FOUND);
    EXPECT_EQ(o.status, std::nullopt);
    EXPECT_FALSE(o.readOk);
    EXPECT_EQ(o.readError, row.error);
    EXPECT_EQ(o.body, "");
    if (!row.script) {
        EXPECT_EQ(server.connectionCount(), 0u) << "the request reached the server";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SendFailures,
    ::testing::Values(
        SendFailureRow{"empty", "", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"with_port", "127.0.0.1:80", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"with_user", "user@127.0.0.1", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"with_path", "127.0.0.1/x", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"ipv6_without_brackets", "::1", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"ipv6_with_a_zone", "[fe80::1%lo]", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"ipv6_not_an_address", "[x::1]", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"ipv6_literal_taken_nothing_listens", "[::1]", 80, {}, ERROR_INTERNET_CANNOT_CONNECT},
        SendFailureRow{"percent", "127.0.0.%31", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"space", "127.0.0.1 ", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"scheme", "http://127.0.0.1", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"unresolvable", "nonexistent.invalid", 80, {}, ERROR_INTERNET_NAME_NOT_RESOLVED},
        SendFailureRow{"refused", "127.0.0.1", 81, {}, ERROR_INTERNET_CANNOT_CONNECT},
        SendFailureRow{"refused_other_address", "127.0.0.2", 80, {}, ERROR_INTERNET_CANNOT_CONNECT}),
    RowName<SendFailureRow>);

INSTANTIATE_TEST_SUITE_P(
    Answers, SendFailures,
    ::testing::Values(
        SendFailureRow{"closed_without_answer", "127.0.0.1", 80, Script{}.close(),
                       ERROR_HTTP_INVALID_SERVER_RESPONSE},
        SendFailureRow{"not_http", "127.0.0.1", 80, Script{}.send("hello there\r\n\r\n"),
                       ERROR_HTTP_INVALID_SERVER_RESPONSE},
        SendFailureRow{"reset_before_answer", "127.0.0.1", 80, Script{}.reset(),
                       ERROR_INTERNET_CONNECTION_RESET},
        SendFailureRow{"headers_cut_off", "127.0.0.1", 80, Script{}.send("HTTP/1.0 200 OK\r\nContent-Le"),
                       ERROR_HTTP_INVALID_SERVER_RESPONSE},
        // A body with two lengths has no length: taking either could pass a cut body for whole.
        SendFailureRow{
            "conflicting_lengths", "127.0.0.1", 80,
            tvtest::Response("200 OK", {{"Content-Length", "10"}, {"Content-Length", "5"}}, "0123456789"),
            ERROR_HTTP_INVALID_SERVER_RESPONSE},
        SendFailureRow{"conflicting_lengths_in_one_list", "127.0.0.1", 80,
                       tvtest::Response("200 OK", {{"Content-Length", "10, 5"}}, "0123456789"),
                       ERROR_HTTP_INVALID_SERVER_RESPONSE},
        SendFailureRow{
            "length_and_rubbish", "127.0.0.1", 80,
            tvtest::Response("200 OK", {{"Content-Length", "10"}, {"Content-Length", "ten"}}, "0123456789"),
            ERROR_HTTP_INVALID_SERVER_RESPONSE}),
    RowName<SendFailureRow>);

// The receive time-out, shortened to 1 s; each server goes on after 10 s with something that would
// fail the check differently, so a time-out that never comes does not hang the test.
TEST_F(Internet, StallsFailOnTheReceiveTimeout) {
    ScopedOption timeout(INTERNET_OPTION_RECEIVE_TIMEOUT, 1000, 60000);
    {
        server.enqueue(Script{}.sleep(10000).send(Head("Content-Length: 0\r\n")));
        const Outcome o = Fetch(Call{});
        EXPECT_FALSE(o.sent);
        EXPECT_EQ(o.sendError, ERROR_INTERNET_TIMEOUT);
    }
    {
        server.enqueue(Script{}.send(Head("Content-Length: 10\r\n")).sleep(10000).send("0123456789"));
        const Outcome o = Fetch(Call{});
        EXPECT_TRUE(o.sent);
        EXPECT_EQ(o.length, "10");
        EXPECT_FALSE(o.readOk);
        EXPECT_EQ(o.readError, ERROR_INTERNET_TIMEOUT);
    }
    {
        server.enqueue(Script{}.send(Head() + Bytes(3000)).sleep(10000).send("more"));
        const Outcome o = Fetch(Call{});
        EXPECT_TRUE(o.sent);
        EXPECT_TRUE(o.body == Bytes(3000)) << o.body.size();
        EXPECT_FALSE(o.readOk);
        EXPECT_EQ(o.readError, ERROR_INTERNET_TIMEOUT);
    }
}

// The limit is on the gap between bytes, not on the average speed: a byte every 1.2 s passes a 2 s
// limit (an average below 1 byte a second), and the limit still counts from the last byte.
TEST_F(Internet, StallLimitIsTheGapSinceTheLastByte) {
    ScopedOption timeout(INTERNET_OPTION_RECEIVE_TIMEOUT, 2000, 60000);
    {
        server.enqueue(tvtest::Pieces(Head("Content-Length: 5\r\n"), {"a", "b", "c", "d", "e"}, 1200));
        const Outcome o = Fetch(Call{});
        EXPECT_TRUE(o.sent) << o.sendError;
        EXPECT_EQ(o.body, "abcde");
        EXPECT_TRUE(o.readOk) << o.readError;
    }
    {
        // A head in pieces within the limit in all, then a body byte 1.2 s after the head's end.
        server.enqueue(Script{}
                           .sleep(600)
                           .send("HTTP/1.0 200 OK\r\n")
                           .sleep(600)
                           .send("Content-Length: 2\r\n\r\n")
                           .sleep(1200)
                           .send("ok"));
        const Outcome o = Fetch(Call{});
        EXPECT_TRUE(o.sent) << o.sendError;
        EXPECT_EQ(o.body, "ok");
        EXPECT_TRUE(o.readOk) << o.readError;
    }
    {
        server.enqueue(
            Script{}.send(Head("Content-Length: 3\r\n") + "a").sleep(1200).send("b").sleep(10000).send("c"));
        const Outcome o = Fetch(Call{});
        EXPECT_TRUE(o.sent) << o.sendError;
        EXPECT_EQ(o.body, "ab");
        EXPECT_FALSE(o.readOk);
        EXPECT_EQ(o.readError, ERROR_INTERNET_TIMEOUT);
    }
}

// Text sent a byte at a time, PauseMs apart.
Script Trickled(const std::string& Text, int PauseMs) {
    Script s;
    for (char c : Text)
        s.send(std::string(1, c)).sleep(PauseMs);
    return s;
}

// The head has one limit in all, from the request sent to its end: lines that each come well within
// the limit do not restart it. Each head would be complete after about 3 s; the limit is 1 s.
TEST_F(Internet, TheWholeHeadHasOneDeadline) {
    ScopedOption timeout(INTERNET_OPTION_RECEIVE_TIMEOUT, 1000, 60000);
    const std::string head = "HTTP/1.0 200 OK\r\nX-A: 1\r\nX-B: 2\r\nX-C: 3\r\nContent-Length: 2\r\n\r\n";
    {
        server.enqueue(Trickled(head, 50).send("ok"));
        const Outcome o = Fetch(Call{});
        EXPECT_FALSE(o.sent);
        EXPECT_EQ(o.sendError, ERROR_INTERNET_TIMEOUT);
    }
    {
        // An interim answer is part of the head's time.
        server.enqueue(Script{}
                           .sleep(700)
                           .send("HTTP/1.1 100 Continue\r\n\r\n")
                           .sleep(700)
                           .send(Head("Content-Length: 2\r\n") + "ok"));
        const Outcome o = Fetch(Call{});
        EXPECT_FALSE(o.sent);
        EXPECT_EQ(o.sendError, ERROR_INTERNET_TIMEOUT);
    }
}

// A listener whose accept queue is full drops new SYNs, so a connect to it never completes.
TEST_F(Internet, ConnectTimeoutApplies) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    std::vector<int> fillers;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(82);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    {
        ScopedOption timeout(INTERNET_OPTION_CONNECT_TIMEOUT, 500, 30000);
        Call c;
        c.port = 82;
        const Outcome o = Fetch(c);
        EXPECT_FALSE(o.sent);
        EXPECT_EQ(o.sendError, ERROR_INTERNET_TIMEOUT);
        EXPECT_EQ(o.sendInfo, ""); // the server's own
    }
    {
        // The same listener as the proxy: the time-out names it.
        ScopedOption timeout(INTERNET_OPTION_CONNECT_TIMEOUT, 500, 30000);
        const ScopedEnv proxy("http_proxy", "http://127.0.0.1:82");
        Call c;
        c.host = "files.velquoria.example";
        const Outcome o = Fetch(c);
        EXPECT_FALSE(o.sent);
        EXPECT_EQ(o.sendError, ERROR_INTERNET_TIMEOUT);
        EXPECT_EQ(o.sendInfo, "proxy 127.0.0.1:82");
    }
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);
}

TEST_F(Internet, SetOptionChecksItsArguments) {
    uint32_t ms = 5000;
    EXPECT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms));
    ms = 30000;
    EXPECT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms));
    EXPECT_FALSE(InternetSetOptionA(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, 2));
    EXPECT_EQ(InternetGetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(InternetSetOptionA(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, nullptr, 4));
    EXPECT_EQ(InternetGetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(InternetSetOptionA(nullptr, 12345, &ms, sizeof ms));
    EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_INVALID_OPTION);
}

// ---- the receive speed limit ----

// Sets the receive speed limit on Handle; false when it is refused (InternetGetLastError says why).
bool SetSpeed(HINTERNET Handle, uint64_t BytesPerSecond, uint32_t Length = sizeof(uint64_t)) {
    return InternetSetOptionA(Handle, INTERNET_OPTION_MAX_RECV_SPEED, &BytesPerSecond, Length);
}

TEST_F(Internet, SpeedLimitOptionChecksItsHandleAndArguments) {
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
    TInternetHandle request(HttpOpenRequestA(connection.get(), "GET", "/", nullptr, "", nullptr, 0, 0));
    HINTERNET closed = InternetOpenA(nullptr, 0, nullptr, nullptr, 0);
    ASSERT_TRUE(InternetCloseHandle(closed));
    struct Row {
        const char* name;
        HINTERNET handle;
        uint64_t rate;
        uint32_t length;
        uint32_t error; // 0: taken
    };
    const Row rows[] = {
        {"a session", session.get(), 1024, 8, 0},
        {"a connection", connection.get(), 1024, 8, 0},
        {"a request before its send", request.get(), 1024, 8, 0},
        {"none again", request.get(), 0, 8, 0},
        {"the largest", request.get(), uint64_t{INT64_MAX}, 8, 0},
        {"past what libcurl takes", request.get(), uint64_t{INT64_MAX} + 1, 8, ERROR_INVALID_PARAMETER},
        {"a 32-bit value", request.get(), 1024, 4, ERROR_INVALID_PARAMETER},
        {"the process's default", nullptr, 1024, 8, ERROR_INTERNET_INVALID_OPTION},
        {"a closed handle", closed, 1024, 8, ERROR_INVALID_HANDLE},
    };
    for (const Row& row : rows) {
        const bool taken = SetSpeed(row.handle, row.rate, row.length);
        EXPECT_EQ(taken, row.error == 0) << row.name;
        if (row.error != 0) {
            EXPECT_EQ(InternetGetLastError(), row.error) << row.name;
        }
    }
    uint64_t rate = 1024;
    EXPECT_FALSE(InternetSetOptionA(request.get(), INTERNET_OPTION_MAX_RECV_SPEED, nullptr, sizeof rate));
    EXPECT_EQ(InternetGetLastError(), ERROR_INVALID_PARAMETER);
    // The time-outs are still the process's only.
    uint32_t ms = 1000;
    EXPECT_FALSE(InternetSetOptionA(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms));
    EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_INVALID_OPTION);

    server.enqueue(tvtest::Ok("sent"));
    ASSERT_TRUE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));
    EXPECT_FALSE(SetSpeed(request.get(), 1024));
    EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
}

// Where the limit is set and whether the request takes it: a session's and a connection's go to the
// handles opened from them afterwards. 48 KiB at 24 KiB a second take about two seconds; without
// the limit they take a few milliseconds.
struct SpeedRow {
    const char* name;
    enum Where { Session, Connection, Request, SessionAfterTheConnection, Nowhere } where;
    uint64_t rate;
    bool limited;
};

void PrintTo(const SpeedRow& R, std::ostream* Os) {
    *Os << R.name;
}

class SpeedLimits : public Internet, public ::testing::WithParamInterface<SpeedRow> {};

TEST_P(SpeedLimits, ApplyToTheRequestsOpenedUnderThem) {
    const SpeedRow& row = GetParam();
    constexpr size_t size = 48 * 1024;
    constexpr uint64_t rate = 24 * 1024;
    const std::string body = Bytes(size);
    server.enqueue(tvtest::Ok(body));
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    if (row.where == SpeedRow::Session) {
        ASSERT_TRUE(SetSpeed(session.get(), row.rate));
    }
    TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
    if (row.where == SpeedRow::SessionAfterTheConnection) {
        ASSERT_TRUE(SetSpeed(session.get(), row.rate));
    }
    if (row.where == SpeedRow::Connection) {
        ASSERT_TRUE(SetSpeed(connection.get(), row.rate));
    }
    TInternetHandle request(HttpOpenRequestA(connection.get(), "GET", "/", nullptr, "", nullptr, 0, 0));
    if (row.where == SpeedRow::Request) {
        ASSERT_TRUE(SetSpeed(request.get(), row.rate));
    }

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0)) << InternetGetLastError();
    Outcome o;
    ReadAll(request.get(), 1025, o);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(o.readOk) << o.readError;
    EXPECT_TRUE(o.body == body) << o.body.size();
    std::printf("%s: %.3f s\n", row.name, seconds);
    if (row.limited) {
        // The first piece, a sixteenth of a second's bytes, comes at once.
        const double least = static_cast<double>(size - rate / 16) / static_cast<double>(rate);
        EXPECT_GE(seconds, 0.95 * least);
        EXPECT_LE(seconds, 1.5 * least);
    } else {
        EXPECT_LT(seconds, 0.5 * static_cast<double>(size) / static_cast<double>(rate));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SpeedLimits,
                         ::testing::Values(SpeedRow{"on_the_session", SpeedRow::Session, 24 * 1024, true},
                                           SpeedRow{"on_the_connection", SpeedRow::Connection, 24 * 1024,
                                                    true},
                                           SpeedRow{"on_the_request", SpeedRow::Request, 24 * 1024, true},
                                           SpeedRow{"on_the_session_after_its_connection",
                                                    SpeedRow::SessionAfterTheConnection, 24 * 1024, false},
                                           SpeedRow{"zero_on_the_request", SpeedRow::Request, 0, false},
                                           SpeedRow{"nowhere", SpeedRow::Nowhere, 0, false}),
                         RowName<SpeedRow>);

// Under a limit of 1 KiB a second the body is taken a KiB at a time, a second apart: with a stall limit
// of half a second, that steady flow is no stall, nor is a server's silence while the limit holds the
// transfer back, and a server that really goes silent still is one.
TEST_F(Internet, ALimitedBodyIsNoStallButASilentServerStillIs) {
    ScopedOption timeout(INTERNET_OPTION_RECEIVE_TIMEOUT, 500, 60000);
    const std::string body = Bytes(3 * 1024);
    struct Row {
        const char* name;
        Script script;
        std::string expected;
        uint32_t readError;
    };
    const Row rows[] = {
        {"steady", tvtest::Ok(body), body, 0},
        // Two KiB at once after the head, taken by about 2 s; the last KiB 0.3 s after that, within the
        // stall limit of the end of the hold, though 1.3 s after the last byte that came.
        {"in bursts",
         Script{}
             .send(Head("Content-Length: 3072\r\n"))
             .sleep(100)
             .send(body.substr(0, 2048))
             .sleep(2300)
             .send(body.substr(2048)),
         body, 0},
        {"silent after two KiB",
         Script{}
             .send(Head("Content-Length: 3072\r\n") + body.substr(0, 2048))
             .sleep(10000)
             .send(body.substr(2048)),
         body.substr(0, 2048), ERROR_INTERNET_TIMEOUT},
    };
    for (const Row& row : rows) {
        server.enqueue(row.script);
        TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
        ASSERT_TRUE(SetSpeed(session.get(), 1024));
        TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
        TInternetHandle request(HttpOpenRequestA(connection.get(), "GET", "/", nullptr, "", nullptr, 0, 0));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0)) << row.name;
        Outcome o;
        ReadAll(request.get(), 1025, o);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %.3f s\n", row.name, seconds);
        EXPECT_TRUE(o.body == row.expected) << row.name << ": " << o.body.size();
        EXPECT_EQ(o.readOk, row.readError == 0) << row.name;
        EXPECT_EQ(o.readError, row.readError) << row.name;
        if (row.readError == ERROR_INTERNET_TIMEOUT) { // the second KiB's second, then the stall limit
            EXPECT_LT(seconds, 5.0) << row.name;
        }
    }
}

// At 128 bytes a second a KiB holds the transfer back for 8 s: a close ends it at once all the same.
TEST_F(Internet, ACloseEndsATransferHeldBackByItsLimit) {
    const std::string body = Bytes(4096);
    server.enqueue(tvtest::Ok(body));
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    ASSERT_TRUE(SetSpeed(session.get(), 128));
    TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
    HINTERNET request = HttpOpenRequestA(connection.get(), "GET", "/", nullptr, "", nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    char buf[100];
    uint32_t n = 0;
    ASSERT_TRUE(InternetReadFile(request, buf, sizeof buf, &n)) << InternetGetLastError();
    EXPECT_EQ(std::string(buf, n), body.substr(0, sizeof buf));
    auto closing = std::async(std::launch::async, [request] { return InternetCloseHandle(request); });
    ASSERT_EQ(closing.wait_for(2s), std::future_status::ready) << "the close waited for the limit";
    EXPECT_TRUE(closing.get());
}

// ---- redirects ----

Script Redirect(const std::string& Location, const char* Status = "302 Found") {
    return tvtest::Response(Status, {{"Location", Location}, {"Content-Length", "5"}}, "moved");
}

TEST_F(Internet, RedirectsAreFollowedUpToTen) {
    struct Row {
        const char* name;
        int redirects;
        std::string status;
        size_t requests;
    };
    for (const Row& row :
         {Row{"one", 1, "200", 2}, Row{"ten", 10, "200", 11}, Row{"eleven", 11, "302", 11}}) {
        TestHttpServer local(0);
        for (int i = 0; i < row.redirects; ++i)
            local.enqueue(Redirect("/hop" + std::to_string(i + 1), i % 2 ? "301 Moved" : "302 Found"));
        local.enqueue(tvtest::Ok("landed"));
        Call c;
        c.port = local.port();
        const Outcome o = Fetch(c);
        EXPECT_TRUE(o.sent) << row.name;
        EXPECT_EQ(o.status, row.status) << row.name;
        if (row.status == "200") {
            EXPECT_EQ(o.body, "landed") << row.name;
        } else {
            EXPECT_FALSE(o.readOk) << row.name; // the body of an unfollowed redirect is not there
        }
        ASSERT_TRUE(local.waitForRequests(row.requests)) << row.name;
        const auto got = local.requests();
        EXPECT_EQ(got.size(), row.requests) << row.name;
        EXPECT_EQ(got.back().substr(0, got.back().find("\r\n")),
                  "GET /hop" + std::to_string(row.requests - 1) + " HTTP/1.0")
            << row.name;
    }
}

TEST_F(Internet, RedirectOnAKeptConnectionIsFollowedAtOnce) {
    // Waiting for this connection's end would meet the reset and fail the send.
    server.enqueue(Script{}
                       .send("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 5\r\n\r\nmoved")
                       .sleep(10000)
                       .reset());
    server.enqueue(tvtest::Ok("next"));
    const Outcome o = Fetch(Call{});
    EXPECT_TRUE(o.sent) << o.sendError;
    EXPECT_EQ(o.body, "next");
}

TEST_F(Internet, RedirectToAnotherSchemeIsNotFollowed) {
    server.enqueue(Redirect("ftp://127.0.0.1/file"));
    const Outcome o = Fetch(Call{});
    EXPECT_TRUE(o.sent);
    EXPECT_EQ(o.status, "302");
    EXPECT_EQ(o.length, "5");
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(Internet, CredentialsStayWithTheirHost) {
    const std::string& auth = UserAuthorization;
    server.enqueue(Redirect("/same-host"));
    server.enqueue(Redirect("http://localhost/other-host"));
    const auto got = RequestsAsUser(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].find(auth), std::string::npos) << got[0];
    EXPECT_NE(got[1].find(auth), std::string::npos) << got[1];
    EXPECT_EQ(got[2].find("Authorization"), std::string::npos) << got[2];
    EXPECT_NE(got[2].find("Host: localhost\r\n"), std::string::npos) << got[2];
}

// ---- proxy ----

struct NoProxyRow {
    const char* name;
    const char* list;
    const char* host;
    bool named;
};
void PrintTo(const NoProxyRow& R, std::ostream* Os) {
    *Os << R.name;
}

class NoProxyLists : public ::testing::TestWithParam<NoProxyRow> {};

// The bypass list read as libcurl reads it, so that a failure is put on the proxy only when libcurl
// went through one.
TEST_P(NoProxyLists, NameTheirHosts) {
    const NoProxyRow& row = GetParam();
    EXPECT_EQ(InternetImpl::NoProxyNames(row.list, row.host), row.named);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NoProxyLists,
    ::testing::Values(
        NoProxyRow{"empty", "", "example.com", false}, NoProxyRow{"star", "*", "example.com", true},
        NoProxyRow{"star_among_others_is_no_wildcard", "a.test,*", "example.com", false},
        NoProxyRow{"same_host", "example.com", "example.com", true},
        NoProxyRow{"without_case", "EXAMPLE.com", "example.COM", true},
        NoProxyRow{"sub_domain", "example.com", "files.example.com", true},
        NoProxyRow{"leading_dot", ".example.com", "files.example.com", true},
        NoProxyRow{"leading_dot_names_the_domain_too", ".example.com", "example.com", true},
        NoProxyRow{"only_on_a_dot", "example.com", "badexample.com", false},
        NoProxyRow{"host_trailing_dot", "example.com", "example.com.", true},
        NoProxyRow{"second_entry_after_comma_and_space", "a.test, example.com", "example.com", true},
        NoProxyRow{"space_separated", "a.test example.com", "example.com", true},
        NoProxyRow{"address", "127.0.0.1", "127.0.0.1", true},
        NoProxyRow{"other_address", "127.0.0.2", "127.0.0.1", false},
        NoProxyRow{"network", "127.0.0.0/8", "127.1.2.3", true},
        NoProxyRow{"outside_the_network", "10.0.0.0/8", "127.0.0.1", false},
        NoProxyRow{"narrow_network", "192.168.1.0/25", "192.168.1.200", false},
        NoProxyRow{"address_is_no_domain", "0.0.1", "127.0.0.1", false},
        NoProxyRow{"ipv6", "::1", "[::1]", true}, NoProxyRow{"ipv6_network", "fd00::/8", "[fd12::5]", true},
        NoProxyRow{"ipv6_outside", "fd00::/8", "[fe80::1]", false}),
    RowName<NoProxyRow>);

// The proxy variables a row may set; every one is unset around each row.
constexpr const char* ProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                          "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

void UnsetProxyVariables() {
    for (const char* name : ProxyVariables)
        unsetenv(name);
}

struct ProxyFailureRow {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    const char* host;
    uint16_t port;
    bool secure;
    uint32_t error;
    std::string info; // "proxy HOST:PORT" for a failure at the proxy, empty for one at the server
};
void PrintTo(const ProxyFailureRow& R, std::ostream* Os) {
    *Os << R.name;
}

class ProxyFailures : public Internet, public ::testing::WithParamInterface<ProxyFailureRow> {
protected:
    void SetUp() override { UnsetProxyVariables(); }
    void TearDown() override { UnsetProxyVariables(); }
};

// Nothing listens on port 1 or 1080 here: a connection there is refused at once.
TEST_P(ProxyFailures, NameWhereTheSendFailed) {
    const ProxyFailureRow& row = GetParam();
    for (const auto& [name, value] : row.environment)
        setenv(name, value, 1);
    Call c;
    c.host = row.host;
    c.port = row.port;
    c.flags = row.secure ? INTERNET_FLAG_SECURE : 0;
    const Outcome o = Fetch(c);
    EXPECT_FALSE(o.sent);
    EXPECT_EQ(o.sendError, row.error);
    EXPECT_EQ(o.sendInfo, row.info);
    EXPECT_FALSE(o.readOk);
    EXPECT_EQ(server.connectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxyFailures,
    ::testing::Values(
        ProxyFailureRow{"dead_proxy",
                        {{"http_proxy", "http://127.0.0.1:1"}},
                        "127.0.0.1",
                        80,
                        false,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        "proxy 127.0.0.1:1"},
        ProxyFailureRow{"dead_proxy_for_a_host_only_it_knows",
                        {{"http_proxy", "http://127.0.0.1:1"}},
                        "files.velquoria.example",
                        80,
                        false,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        "proxy 127.0.0.1:1"},
        ProxyFailureRow{"dead_proxy_without_scheme",
                        {{"http_proxy", "127.0.0.1:1"}},
                        "127.0.0.1",
                        80,
                        false,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        "proxy 127.0.0.1:1"},
        ProxyFailureRow{"dead_proxy_credentials_not_shown",
                        {{"http_proxy", "http://user:secret@127.0.0.1:1"}},
                        "127.0.0.1",
                        80,
                        false,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        "proxy 127.0.0.1:1"},
        ProxyFailureRow{"dead_proxy_on_its_default_port",
                        {{"http_proxy", "http://127.0.0.1"}},
                        "127.0.0.1",
                        80,
                        false,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        "proxy 127.0.0.1:1080"},
        ProxyFailureRow{"dead_all_proxy",
                        {{"all_proxy", "http://127.0.0.1:1"}},
                        "127.0.0.1",
                        80,
                        false,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        "proxy 127.0.0.1:1"},
        ProxyFailureRow{"dead_tunnel_proxy",
                        {{"https_proxy", "http://127.0.0.1:1"}, {"http_proxy", "http://127.0.0.1:2"}},
                        "secure.velquoria.example",
                        443,
                        true,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        "proxy 127.0.0.1:1"},
        ProxyFailureRow{"unresolvable_proxy",
                        {{"http_proxy", "http://proxy.nonexistent.invalid:3128"}},
                        "127.0.0.1",
                        80,
                        false,
                        ERROR_INTERNET_NAME_NOT_RESOLVED,
                        "proxy proxy.nonexistent.invalid:3128"},
        ProxyFailureRow{"unresolvable_tunnel_proxy",
                        {{"HTTPS_PROXY", "proxy.nonexistent.invalid:8080"}},
                        "127.0.0.1",
                        443,
                        true,
                        ERROR_INTERNET_NAME_NOT_RESOLVED,
                        "proxy proxy.nonexistent.invalid:8080"},
        // The server's own failures say nothing of a proxy.
        ProxyFailureRow{"dead_server", {}, "127.0.0.1", 1, false, ERROR_INTERNET_CANNOT_CONNECT, ""},
        ProxyFailureRow{"unresolvable_server",
                        {},
                        "files.nonexistent.invalid",
                        80,
                        false,
                        ERROR_INTERNET_NAME_NOT_RESOLVED,
                        ""},
        // HTTP_PROXY is never read (a CGI program gets it from a request header).
        ProxyFailureRow{"upper_case_http_proxy_not_read",
                        {{"HTTP_PROXY", "http://127.0.0.1:2"}},
                        "127.0.0.1",
                        1,
                        false,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        ""},
        ProxyFailureRow{"dead_server_past_a_bypassed_proxy",
                        {{"http_proxy", "http://127.0.0.1:2"}, {"no_proxy", "127.0.0.1"}},
                        "127.0.0.1",
                        1,
                        false,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        ""},
        ProxyFailureRow{"dead_server_in_a_bypassed_network",
                        {{"http_proxy", "http://127.0.0.1:2"}, {"NO_PROXY", "10.0.0.0/8, 127.0.0.0/8"}},
                        "127.0.0.1",
                        1,
                        false,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        ""},
        ProxyFailureRow{"unresolvable_server_in_a_bypassed_domain",
                        {{"http_proxy", "http://127.0.0.1:2"}, {"no_proxy", ".nonexistent.invalid"}},
                        "files.nonexistent.invalid",
                        80,
                        false,
                        ERROR_INTERNET_NAME_NOT_RESOLVED,
                        ""},
        ProxyFailureRow{"dead_server_past_every_proxy",
                        {{"http_proxy", "http://127.0.0.1:2"}, {"no_proxy", "*"}},
                        "127.0.0.1",
                        1,
                        false,
                        ERROR_INTERNET_CANNOT_CONNECT,
                        ""}),
    RowName<ProxyFailureRow>);

TEST_F(Internet, ProxyFromTheEnvironment) {
    TestHttpServer proxy(0);
    proxy.enqueue(tvtest::Ok("via proxy"));
    const ScopedEnv env("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
    {
        Call c;
        c.host = "localhost";
        c.object = "/a b.zip";
        const Outcome o = Fetch(c);
        EXPECT_EQ(o.body, "via proxy");
        ASSERT_TRUE(proxy.waitForRequests(1));
        // No Proxy-Connection: keep-alive, since a redirect's body on a kept connection has no end we could
        // see.
        EXPECT_EQ(proxy.requests().at(0), "GET http://localhost/a%20b.zip HTTP/1.0\r\nHost: localhost\r\n" +
                                              Agent + AcceptAll + "\r\n");
        EXPECT_EQ(server.connectionCount(), 0u);
    }
    {
        const ScopedEnv bypass("no_proxy", "localhost");
        server.enqueue(tvtest::Ok("direct"));
        Call c;
        c.host = "localhost";
        const Outcome o = Fetch(c);
        EXPECT_EQ(o.body, "direct");
        EXPECT_EQ(proxy.connectionCount(), 1u);
    }
}

// ---- https ----

// Certificates made for the test, a relay speaking TLS with each of them in front of the scripted
// server, and the test CA in a file of its own.
class Secure : public Internet {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(ca.writePem(caFile));
        ASSERT_TRUE(stranger.writePem(strangerFile));
        for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_DIR", "SSL_CERT_FILE"})
            unsetenv(name);
    }
    void TearDown() override {
        for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_DIR", "SSL_CERT_FILE"})
            unsetenv(name);
    }
    tvtest::TestTlsRelay::Options With(tvtest::TestCertificate Certificate) {
        return {std::move(Certificate), false};
    }
    // A secure call to a relay.
    static Call To(const tvtest::TestTlsRelay& Relay, const char* HostName = "127.0.0.1") {
        Call c;
        c.host = HostName;
        c.port = Relay.port();
        c.flags = INTERNET_FLAG_SECURE;
        return c;
    }

    QTemporaryDir dir;
    const std::string caFile = dir.filePath("ca.pem").toStdString();
    const std::string strangerFile = dir.filePath("stranger.pem").toStdString();
    tvtest::TestCertificateAuthority ca;
    tvtest::TestCertificateAuthority stranger{"A CA nobody knows"};
    const std::vector<std::string> names = {"127.0.0.1", "localhost"};
    tvtest::TestTlsRelay good{0, server.port(), With(ca.issue(names))};
    tvtest::TestTlsRelay expired{0, server.port(), With(ca.issue(names, -30, -1))};
    tvtest::TestTlsRelay notYetValid{0, server.port(), With(ca.issue(names, 1, 30))};
    tvtest::TestTlsRelay otherName{0, server.port(), With(ca.issue({"other.example"}))};
    tvtest::TestTlsRelay unknownIssuer{0, server.port(), With(stranger.issue(names))};
};

struct TlsRow {
    const char* name;
    tvtest::TestTlsRelay Secure::*relay;
    std::vector<std::pair<const char*, std::string>> environment; // "{ca}", "{stranger}": the CA files
    uint32_t error;                                               // 0: the answer comes
    std::string info;                                             // libcurl's words for a failure
    const char* host = "127.0.0.1";
};
void PrintTo(const TlsRow& R, std::ostream* Os) {
    *Os << R.name;
}

class Certificates : public Secure, public ::testing::WithParamInterface<TlsRow> {};

// A refused certificate fails the send before the request goes out: the scripted server behind the
// relay never sees a connection.
TEST_P(Certificates, AreVerified) {
    const TlsRow& row = GetParam();
    for (const auto& [name, value] : row.environment) {
        const std::string path = value == "{ca}" ? caFile : value == "{stranger}" ? strangerFile : value;
        setenv(name, path.c_str(), 1);
    }
    if (row.error == 0)
        server.enqueue(tvtest::Ok("secure"));
    const Outcome o = Fetch(To(this->*row.relay, row.host));
    EXPECT_EQ(o.sent, row.error == 0);
    EXPECT_EQ(o.sendError, row.error);
    EXPECT_EQ(o.sendInfo, row.info);
    if (row.error == 0) {
        EXPECT_EQ(o.body, "secure");
        ASSERT_TRUE(server.waitForRequests(1));
        EXPECT_EQ(server.requests().at(0).substr(0, server.requests().at(0).find("\r\n\r\n") + 4),
                  "GET /file.bin HTTP/1.0\r\nHost: " + std::string(row.host) + ":" +
                      std::to_string((this->*row.relay).port()) + "\r\n" + Agent + AcceptAll + "\r\n");
    } else {
        EXPECT_FALSE(o.readOk);
        EXPECT_EQ(o.readError, row.error);
        EXPECT_EQ(server.connectionCount(), 0u) << "the request went out";
    }
}

const std::string UnknownIssuer = "SSL certificate problem: unable to get local issuer certificate";

// The test's CA trusted (SSL_CERT_FILE), and the relay's certificate refused for a fault of its own.
TlsRow TrustingTheCa(const char* Name, tvtest::TestTlsRelay Secure::*Relay, uint32_t Error,
                     std::string Info) {
    return {Name, Relay, {{"SSL_CERT_FILE", "{ca}"}}, Error, std::move(Info)};
}

INSTANTIATE_TEST_SUITE_P(
    Tls, Certificates,
    ::testing::Values(
        TlsRow{"ca_from_ssl_cert_file", &Secure::good, {{"SSL_CERT_FILE", "{ca}"}}, 0, ""},
        TlsRow{"ca_from_curl_ca_bundle", &Secure::good, {{"CURL_CA_BUNDLE", "{ca}"}}, 0, ""},
        TlsRow{"by_host_name", &Secure::good, {{"SSL_CERT_FILE", "{ca}"}}, 0, "", "localhost"},
        // The system's bundle, which cannot know the test's CA.
        TlsRow{"no_ca_named", &Secure::good, {}, ERROR_INTERNET_INVALID_CA, UnknownIssuer},
        TlsRow{"empty_name_is_none",
               &Secure::good,
               {{"SSL_CERT_FILE", ""}},
               ERROR_INTERNET_INVALID_CA,
               UnknownIssuer},
        // curl's tool reads CURL_CA_BUNDLE first, then SSL_CERT_DIR, and SSL_CERT_FILE only without either.
        TlsRow{"curl_ca_bundle_before_ssl_cert_file",
               &Secure::good,
               {{"CURL_CA_BUNDLE", "{stranger}"}, {"SSL_CERT_FILE", "{ca}"}},
               ERROR_INTERNET_INVALID_CA,
               UnknownIssuer},
        TlsRow{"ssl_cert_dir_before_ssl_cert_file",
               &Secure::good,
               {{"SSL_CERT_DIR", "/nonexistent"}, {"SSL_CERT_FILE", "{ca}"}},
               ERROR_INTERNET_INVALID_CA,
               UnknownIssuer},
        TlsRow{"ca_file_missing",
               &Secure::good,
               {{"SSL_CERT_FILE", "/nonexistent/ca.pem"}},
               ERROR_INTERNET_SECURE_FAILURE,
               "error setting certificate file: /nonexistent/ca.pem"},
        TrustingTheCa("expired", &Secure::expired, ERROR_INTERNET_SEC_CERT_DATE_INVALID,
                      "SSL certificate problem: certificate has expired"),
        TrustingTheCa("not_valid_yet", &Secure::notYetValid, ERROR_INTERNET_SEC_CERT_DATE_INVALID,
                      "SSL certificate problem: certificate is not yet valid"),
        TrustingTheCa("another_name", &Secure::otherName, ERROR_INTERNET_SEC_CERT_CN_INVALID,
                      "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"),
        TrustingTheCa("unknown_issuer", &Secure::unknownIssuer, ERROR_INTERNET_INVALID_CA, UnknownIssuer)),
    RowName<TlsRow>);

// The body's framing over TLS: a length, the server's close (with its close_notify), a reset.
class SecureResponses : public Secure, public ::testing::WithParamInterface<ResponseRow> {};

TEST_P(SecureResponses, QueriedAndReadBack) {
    const ResponseRow& row = GetParam();
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    server.enqueue(row.script);
    Call c = To(good);
    c.toRead = row.toRead;
    const Outcome o = Fetch(c);
    ASSERT_TRUE(o.sent) << o.sendError << " " << o.sendInfo;
    EXPECT_EQ(o.length, row.length);
    EXPECT_EQ(o.status, row.status);
    EXPECT_TRUE(o.body == row.body) << "got " << o.body.size() << " bytes, want " << row.body.size();
    EXPECT_EQ(o.readError, row.readError);
}

INSTANTIATE_TEST_SUITE_P(
    OverTls, SecureResponses,
    ::testing::Values(
        WithLength("len_0", 0), WithLength("len_1025", 1025), WithLength("len_100000", 100000),
        WithoutLength("nolen_0", 0), WithoutLength("nolen_100000", 100000), SmallPiecesWithoutLength(),
        ShorterThanLength(), ResetMidBody(), ResetMidBodyWithoutLength(),
        ResponseRow{"reset_right_after_head_without_length_fails",
                    tvtest::Script{}.send(Head()).sleep(50).reset(), std::nullopt, "200", "",
                    ERROR_INTERNET_CONNECTION_RESET},
        CleanCloseRightAfterHead(),
        ResponseRow{
            "complete_body_on_open_connection_ends",
            tvtest::Script{}.send(Head("Content-Length: 1500\r\n") + Bytes(1500)).sleep(10000).reset(),
            "1500", "200", Bytes(1500), 0},
        ResponseRow{"not_found_page", tvtest::Response("404 Not Found", {{"Content-Length", "4"}}, "gone"),
                    "4", "404", "gone", 0}),
    RowName<ResponseRow>);

TEST_F(Secure, AServerThatSpeaksNoTlsFailsTheSend) {
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    Script plain = tvtest::Response("400 Bad Request", {{"Content-Length", "0"}}, "");
    plain.readRequest = false;
    server.enqueue(plain);
    Call c;
    c.flags = INTERNET_FLAG_SECURE;
    const Outcome o = Fetch(c);
    EXPECT_FALSE(o.sent);
    EXPECT_EQ(o.sendError, ERROR_INTERNET_SECURE_FAILURE);
    EXPECT_NE(o.sendInfo.find("wrong version number"), std::string::npos) << o.sendInfo;
}

// Port 0 is the scheme's default: 443 for a secure request, 80 for the others.
TEST_F(Secure, DefaultPortOfTheScheme) {
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    tvtest::TestTlsRelay on443(443, server.port(), With(ca.issue(names)));
    for (const uint32_t flags : {INTERNET_FLAG_SECURE, 0u}) {
        SCOPED_TRACE(flags);
        server.enqueue(tvtest::Ok(flags ? "via 443" : "via 80"));
        Call c;
        c.port = 0;
        c.flags = flags;
        const Outcome o = Fetch(c);
        EXPECT_TRUE(o.sent) << o.sendError << " " << o.sendInfo;
        EXPECT_EQ(o.body, flags ? "via 443" : "via 80");
    }
    const auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("Host: 127.0.0.1\r\n"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("Host: 127.0.0.1\r\n"), std::string::npos) << got[1];
}

TEST_F(Secure, RedirectsUpToHttpsAndNeverDown) {
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    const std::string secure = "https://127.0.0.1:" + std::to_string(good.port());
    struct Row {
        const char* name;
        bool startSecure;
        std::vector<Script> answers; // in the order the server gives them, over http or the relay
        uint32_t error;
        std::string info;
        std::string body;
    } rows[] = {
        {"http to https is followed", false, {Redirect(secure + "/up"), tvtest::Ok("up")}, 0, "", "up"},
        {"https to https is followed", true, {Redirect(secure + "/on"), tvtest::Ok("on")}, 0, "", "on"},
        {"relative from https stays https", true, {Redirect("/next"), tvtest::Ok("next")}, 0, "", "next"},
        {"https to http is refused",
         true,
         {Redirect("http://127.0.0.1/down")},
         ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR,
         "http://127.0.0.1/down",
         ""},
        {"a downgrade after an upgrade is refused",
         false,
         {Redirect(secure + "/up"), Redirect("HTTP://127.0.0.1/down", "301 Moved")},
         ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR,
         "HTTP://127.0.0.1/down",
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = server.connectionCount();
        for (const Script& s : row.answers)
            server.enqueue(s);
        Call c = row.startSecure ? To(good) : Call{};
        const Outcome o = Fetch(c);
        EXPECT_EQ(o.sent, row.error == 0);
        EXPECT_EQ(o.sendError, row.error);
        EXPECT_EQ(o.sendInfo, row.info);
        EXPECT_EQ(o.body, row.body);
        EXPECT_EQ(server.connectionCount() - before, row.answers.size()) << "a request too many";
    }
}

TEST_F(Secure, CredentialsStayWithTheirHostAndScheme) {
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    const std::string& auth = UserAuthorization;
    server.enqueue(Redirect("https://127.0.0.1:" + std::to_string(good.port()) + "/secure"));
    const auto got = RequestsAsUser(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find(auth), std::string::npos) << got[0];
    EXPECT_EQ(got[1].find("Authorization"), std::string::npos) << got[1];
}

// Through the ring and its pauses, a body of several MiB read in the worker's pieces comes out whole.
TEST_F(Secure, ALargeBodyArrivesIntact) {
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    const std::string body = Bytes(3 << 20);
    server.enqueue(tvtest::Ok(body));
    const Outcome o = Fetch(To(good));
    EXPECT_TRUE(o.readOk) << o.readError;
    EXPECT_TRUE(o.body == body) << o.body.size();
}

// An https:// proxy: its certificate is verified as a server's is, against the same CA bundle; one
// refused fails the send before the request reaches the proxy. The scripted server behind the relay
// plays the proxy.
struct ProxyTlsRow {
    const char* name;
    tvtest::TestTlsRelay Secure::*relay;
    const char* caVariable; // set to the test CA's file; null: the system's bundle
    uint32_t error;         // 0: the answer comes through the proxy
    std::string info;       // after "proxy 127.0.0.1:PORT: "
};
void PrintTo(const ProxyTlsRow& R, std::ostream* Os) {
    *Os << R.name;
}

class ProxyCertificates : public Secure, public ::testing::WithParamInterface<ProxyTlsRow> {
protected:
    void SetUp() override {
        Secure::SetUp();
        UnsetProxyVariables();
    }
    void TearDown() override {
        UnsetProxyVariables();
        Secure::TearDown();
    }
};

TEST_P(ProxyCertificates, AreVerified) {
    const ProxyTlsRow& row = GetParam();
    if (row.caVariable)
        setenv(row.caVariable, caFile.c_str(), 1);
    const std::string proxy = "127.0.0.1:" + std::to_string((this->*row.relay).port());
    setenv("http_proxy", ("https://" + proxy).c_str(), 1);
    if (row.error == 0)
        server.enqueue(tvtest::Ok("via proxy"));
    Call c;
    c.host = "files.velquoria.example"; // only the proxy could reach it
    const Outcome o = Fetch(c);
    ASSERT_EQ(o.sent, row.error == 0) << o.sendError << " " << o.sendInfo;
    EXPECT_EQ(o.sendError, row.error);
    if (row.error == 0) {
        EXPECT_EQ(o.body, "via proxy");
        ASSERT_TRUE(server.waitForRequests(1));
        const std::string first = server.requests().at(0);
        EXPECT_EQ(first.substr(0, first.find("\r\n")),
                  "GET http://files.velquoria.example/file.bin HTTP/1.0");
    } else {
        EXPECT_EQ(o.sendInfo, "proxy " + proxy + ": " + row.info);
        EXPECT_FALSE(o.readOk);
        EXPECT_EQ(server.connectionCount(), 0u) << "the request reached the proxy";
    }
}

INSTANTIATE_TEST_SUITE_P(
    HttpsProxy, ProxyCertificates,
    ::testing::Values(ProxyTlsRow{"trusted", &Secure::good, "SSL_CERT_FILE", 0, ""},
                      ProxyTlsRow{"trusted_by_curl_ca_bundle", &Secure::good, "CURL_CA_BUNDLE", 0, ""},
                      ProxyTlsRow{"ca_unknown_to_the_system", &Secure::good, nullptr,
                                  ERROR_INTERNET_INVALID_CA, UnknownIssuer},
                      ProxyTlsRow{"unknown_issuer", &Secure::unknownIssuer, "SSL_CERT_FILE",
                                  ERROR_INTERNET_INVALID_CA, UnknownIssuer},
                      ProxyTlsRow{"expired", &Secure::expired, "SSL_CERT_FILE",
                                  ERROR_INTERNET_SEC_CERT_DATE_INVALID,
                                  "SSL certificate problem: certificate has expired"},
                      ProxyTlsRow{"made_out_for_another_name", &Secure::otherName, "SSL_CERT_FILE",
                                  ERROR_INTERNET_SEC_CERT_CN_INVALID,
                                  "SSL: no alternative certificate subject name matches target host name "
                                  "'127.0.0.1'"}),
    RowName<ProxyTlsRow>);

TEST_F(Secure, ThroughTheProxyTunnel) {
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    tvtest::TestTlsRelay proxy(0, server.port(), {ca.issue({"secure.velquoria.example"}), true});
    const ScopedEnv https("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
    // Not for https: a request through it would fail.
    const ScopedEnv http("http_proxy", "http://127.0.0.1:1");
    server.enqueue(tvtest::Ok("tunnelled"));
    Call c;
    c.host = "secure.velquoria.example"; // only the proxy could reach it
    c.port = 443;
    c.flags = INTERNET_FLAG_SECURE;
    const Outcome o = Fetch(c);
    EXPECT_TRUE(o.sent) << o.sendError << " " << o.sendInfo;
    EXPECT_EQ(o.body, "tunnelled");
    const auto connects = proxy.connectRequests();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].substr(0, connects[0].find("\r\n")),
              "CONNECT secure.velquoria.example:443 HTTP/1.1");
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests()[0].find("GET /file.bin HTTP/1.0\r\nHost: secure.velquoria.example\r\n"), 0u)
        << server.requests()[0];
    {
        // no_proxy: straight to the host.
        const ScopedEnv bypass("no_proxy", "127.0.0.1");
        server.enqueue(tvtest::Ok("direct"));
        const Outcome direct = Fetch(To(good));
        EXPECT_EQ(direct.body, "direct") << direct.sendError << " " << direct.sendInfo;
        EXPECT_EQ(proxy.connectRequests().size(), 1u);
    }
}

TEST_F(Secure, AProxyThatRefusesTheTunnelFailsTheSend) {
    TestHttpServer proxy(0);
    proxy.enqueue(tvtest::Response("403 Forbidden", {{"Content-Length", "0"}}, ""));
    const ScopedEnv https("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str());
    Call c;
    c.host = "secure.velquoria.example";
    c.port = 0;
    c.flags = INTERNET_FLAG_SECURE;
    const Outcome o = Fetch(c);
    EXPECT_FALSE(o.sent);
    EXPECT_EQ(o.sendError, ERROR_INTERNET_PROXY_SERVER_UNREACHABLE);
    EXPECT_EQ(o.sendInfo, "CONNECT tunnel failed, response 403");
    ASSERT_TRUE(proxy.waitForRequests(1));
    EXPECT_EQ(proxy.requests()[0].substr(0, proxy.requests()[0].find("\r\n")),
              "CONNECT secure.velquoria.example:443 HTTP/1.1");
}

// What a failure has to say stays until the next failure, and a call for it that fails (a buffer too
// small) leaves it for the next try.
TEST_F(Secure, ResponseInfoOfTheLastFailure) {
    const Outcome o = Fetch(To(expired));
    ASSERT_EQ(o.sendError, ERROR_INTERNET_INVALID_CA); // no CA named: the system's
    char small[8];
    uint32_t length = sizeof small;
    uint32_t error = 0;
    // The reads after the send failed too, with the send's code and nothing more to say.
    EXPECT_TRUE(InternetGetLastResponseInfoA(&error, small, &length));
    EXPECT_EQ(length, 0u);

    const std::string expected = UnknownIssuer;
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    TInternetHandle connection(
        InternetConnectA(session.get(), "127.0.0.1", expired.port(), "", "", INTERNET_SERVICE_HTTP, 0, 0));
    TInternetHandle request(
        HttpOpenRequestA(connection.get(), "GET", "/", nullptr, "", nullptr, INTERNET_FLAG_SECURE, 0));
    ASSERT_FALSE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));
    length = sizeof small;
    EXPECT_FALSE(InternetGetLastResponseInfoA(&error, small, &length));
    EXPECT_EQ(InternetGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, expected.size() + 1);
    std::string text(length, '?');
    EXPECT_TRUE(InternetGetLastResponseInfoA(&error, text.data(), &length));
    EXPECT_EQ(error, ERROR_INTERNET_INVALID_CA);
    EXPECT_EQ(text.c_str(), expected);
    EXPECT_EQ(length, expected.size());
    EXPECT_FALSE(InternetGetLastResponseInfoA(nullptr, text.data(), &length));
    EXPECT_EQ(InternetGetLastError(), ERROR_INVALID_PARAMETER);
}

// ---- ports ----

TEST_F(Internet, APortIsUsedAndNamedInTheHostHeader) {
    TestHttpServer local(0);
    local.enqueue(tvtest::Ok("local"));
    Call c;
    c.port = local.port();
    const Outcome o = Fetch(c);
    EXPECT_EQ(o.body, "local");
    ASSERT_TRUE(local.waitForRequests(1));
    EXPECT_EQ(local.requests()[0], "GET /file.bin HTTP/1.0\r\nHost: 127.0.0.1:" +
                                       std::to_string(local.port()) + "\r\n" + Agent + AcceptAll + "\r\n");
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(Internet, AnIpv6AddressInBrackets) {
    std::unique_ptr<TestHttpServer> local;
    try {
        local = std::make_unique<TestHttpServer>(0, "::1");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    local->enqueue(tvtest::Ok("six"));
    Call c;
    c.host = "[::1]";
    c.port = local->port();
    const Outcome o = Fetch(c);
    EXPECT_EQ(o.body, "six") << o.sendError;
    ASSERT_TRUE(local->waitForRequests(1));
    EXPECT_NE(local->requests()[0].find("\r\nHost: [::1]:" + std::to_string(local->port()) + "\r\n"),
              std::string::npos)
        << local->requests()[0];
}

// ---- refused values and handles ----

TEST_F(Internet, HeaderValuesWithLineBreaksAreRefused) {
    struct Row {
        const char* name;
        std::function<void(Call&)> setUp;
    };
    const Row rows[] = {
        {"agent", [](Call& c) { c.agent = "Agent\r\nX-Evil: 1"; }},
        {"referrer", [](Call& c) { c.referrer = "http://a/\nX-Evil: 1"; }},
        {"accept", [](Call& c) { c.accept = {"Accept: */*\rX-Evil: 1"}; }},
        {"user", [](Call& c) { c.user = "user\r\nX-Evil: 1"; }},
        {"header_lone_lf", [](Call& c) { c.headers = "X-A: 1\nX-Evil: 1"; }},
        {"header_lone_cr", [](Call& c) { c.headers = "X-A: 1\rX-Evil: 1"; }},
        {"header_without_colon", [](Call& c) { c.headers = "X-A: 1\r\nnot a header"; }},
    };
    for (const Row& row : rows) {
        Call c;
        row.setUp(c);
        const Outcome o = Fetch(c);
        EXPECT_FALSE(o.sent) << row.name;
        EXPECT_FALSE(o.readOk) << row.name;
        EXPECT_EQ(o.length, std::nullopt) << row.name;
    }
    EXPECT_EQ(server.connectionCount(), 0u);

    // Where the value is given, the call itself fails and says why.
    EXPECT_EQ(InternetOpenA("a\nb", 0, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_INVALID_HEADER);
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    EXPECT_EQ(InternetConnectA(session.get(), "127.0.0.1", 80, "u\r", "", 3, 0, 0), nullptr);
    EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_INVALID_HEADER);
    TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
    EXPECT_EQ(HttpOpenRequestA(connection.get(), "GET", "/", nullptr, "r\n", nullptr, 0, 0), nullptr);
    EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_INVALID_HEADER);
    TInternetHandle request(HttpOpenRequestA(connection.get(), "GET", "/", nullptr, "", nullptr, 0, 0));
    EXPECT_FALSE(HttpSendRequestA(request.get(), "X: 1\r\nY: 2\n", 12, nullptr, 0));
    EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_INVALID_HEADER);
}

TEST_F(Internet, BadHandlesFailCleanly) {
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
    TInternetHandle request(HttpOpenRequestA(connection.get(), "GET", "/", nullptr, "", nullptr, 0, 0));
    ASSERT_NE(request.get(), nullptr);
    HINTERNET closed = InternetOpenA(nullptr, 0, nullptr, nullptr, 0);
    ASSERT_TRUE(InternetCloseHandle(closed));

    struct Row {
        const char* name;
        HINTERNET handle;
    };
    char buf[64];
    uint32_t n = 0;
    for (const Row& bad : {Row{"null", nullptr}, Row{"closed", closed}, Row{"foreign", &n}}) {
        auto check = [&](bool failed, const char* call) {
            EXPECT_TRUE(failed) << bad.name << " " << call;
            EXPECT_EQ(InternetGetLastError(), ERROR_INVALID_HANDLE) << bad.name << " " << call;
        };
        check(!InternetConnectA(bad.handle, "127.0.0.1", 80, "", "", 3, 0, 0), "connect");
        check(!HttpOpenRequestA(bad.handle, "GET", "/", nullptr, "", nullptr, 0, 0), "open");
        check(!HttpSendRequestA(bad.handle, nullptr, 0, nullptr, 0), "send");
        uint32_t len = sizeof buf;
        check(!HttpQueryInfoA(bad.handle, HTTP_QUERY_CONTENT_LENGTH, buf, &len, nullptr), "query");
        check(!InternetReadFile(bad.handle, buf, sizeof buf, &n), "read");
        check(!InternetCloseHandle(bad.handle), "close");
    }
    // The wrong kind of handle.
    EXPECT_EQ(InternetConnectA(request.get(), "127.0.0.1", 80, "", "", 3, 0, 0), nullptr);
    EXPECT_EQ(InternetGetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(HttpOpenRequestA(session.get(), "GET", "/", nullptr, "", nullptr, 0, 0), nullptr);
    EXPECT_EQ(InternetGetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(InternetReadFile(connection.get(), buf, sizeof buf, &n));
    EXPECT_EQ(InternetGetLastError(), ERROR_INVALID_HANDLE);

    // A request read before its send, or sent twice.
    EXPECT_FALSE(InternetReadFile(request.get(), buf, sizeof buf, &n));
    EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    server.enqueue(tvtest::Ok("once"));
    EXPECT_TRUE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));
    EXPECT_FALSE(HttpSendRequestA(request.get(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(InternetGetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);

    // Parents closed first: the request keeps what it needs; the end of the body repeats.
    session.reset();
    connection.reset();
    ASSERT_TRUE(InternetReadFile(request.get(), buf, sizeof buf, &n));
    EXPECT_EQ(std::string(buf, n), "once");
    for (int i = 0; i < 2; ++i) {
        n = 99;
        EXPECT_TRUE(InternetReadFile(request.get(), buf, sizeof buf, &n));
        EXPECT_EQ(n, 0u);
    }
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(Internet, CloseFromAnotherThreadEndsABlockedRead) {
    server.enqueue(Script{}.send(Head("Content-Length: 10\r\n")).sleep(30000));
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
    HINTERNET request = HttpOpenRequestA(connection.get(), "GET", "/", nullptr, "", nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    auto reader = std::async(std::launch::async, [request] {
        char buf[1025];
        uint32_t n = 0;
        const bool ok = InternetReadFile(request, buf, sizeof buf, &n);
        return std::make_pair(ok, InternetGetLastError());
    });
    EXPECT_EQ(reader.wait_for(200ms), std::future_status::timeout); // the body does not come
    ASSERT_TRUE(InternetCloseHandle(request));
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready) << "the read was not ended by the close";
    const auto [ok, error] = reader.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
}

TEST_F(Internet, CloseFromAnotherThreadEndsAWaitingSend) {
    server.enqueue(tvtest::NoAnswer());
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
    HINTERNET request = HttpOpenRequestA(connection.get(), "GET", "/", nullptr, "", nullptr, 0, 0);
    auto sender = std::async(std::launch::async, [request] {
        const bool ok = HttpSendRequestA(request, nullptr, 0, nullptr, 0);
        return std::make_pair(ok, InternetGetLastError());
    });
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(sender.wait_for(200ms), std::future_status::timeout); // no answer comes
    ASSERT_TRUE(InternetCloseHandle(request));
    ASSERT_EQ(sender.wait_for(10s), std::future_status::ready) << "the send was not ended by the close";
    const auto [ok, error] = sender.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
}

// ---- the bounded buffer and its pauses ----

uint64_t Fnv1a(const char* P, size_t N, uint64_t H = 1469598103934665603ull) {
    for (size_t i = 0; i < N; ++i)
        H = (H ^ static_cast<unsigned char>(P[i])) * 1099511628211ull;
    return H;
}

// A GET of /big to the test server; the handles close in the reverse order.
struct BigRequest {
    TInternetHandle session{InternetOpenA(nullptr, 0, nullptr, nullptr, 0)};
    TInternetHandle connection{InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0)};
    TInternetHandle request{HttpOpenRequestA(connection.get(), "GET", "/big", nullptr, "", nullptr, 0, 0)};
};

TEST_F(Internet, LargeBodyReadSlowlyStaysBoundedAndIntact) {
    const std::string body = Bytes(8 << 20);
    server.enqueue(tvtest::Ok(body));
    BigRequest big;
    HINTERNET request = big.request.get();
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));

    uint64_t hash = 1469598103934665603ull;
    size_t total = 0;
    char buf[1025];
    for (size_t reads = 0; reads < 2 * body.size() / sizeof buf; ++reads) {
        uint32_t n = 0;
        ASSERT_TRUE(InternetReadFile(request, buf, sizeof buf, &n)) << InternetGetLastError();
        if (n == 0)
            break;
        ASSERT_LE(n, sizeof buf);
        hash = Fnv1a(buf, n, hash);
        total += n;
        if (reads % 64 == 0)
            std::this_thread::sleep_for(1ms); // a slow reader: the server gets ahead and the buffer fills
    }
    EXPECT_EQ(total, body.size());
    EXPECT_EQ(hash, Fnv1a(body.data(), body.size()));
    InternetRequestStats stats;
    ASSERT_TRUE(InternetTestingRequestStats(request, stats));
    EXPECT_LE(stats.bufferHighWater, 1024u * 1024u); // received ahead, but never more than 1 MiB
    EXPECT_GT(stats.pauses, 0u);
}

// The stall limit is on the server: a reader that stops for longer than it while the ring is full,
// and the server with it, still gets the whole body once it reads again.
TEST_F(Internet, AReaderThatStopsIsNoStall) {
    ScopedOption timeout(INTERNET_OPTION_RECEIVE_TIMEOUT, 1000, 60000);
    const std::string body = Bytes(3 << 20);
    server.enqueue(tvtest::Ok(body));
    BigRequest big;
    HINTERNET request = big.request.get();
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    std::this_thread::sleep_for(2500ms);

    std::string got;
    char buf[1025];
    for (;;) {
        uint32_t n = 0;
        ASSERT_TRUE(InternetReadFile(request, buf, sizeof buf, &n)) << InternetGetLastError();
        if (n == 0)
            break;
        got.append(buf, n);
    }
    EXPECT_TRUE(got == body) << got.size();
}

// The body is received while nobody reads, up to the 1 MiB ring; a full ring pauses the transfer, and
// a close then still ends it at once.
TEST_F(Internet, ReceivesAheadOfTheReaderIntoABoundedRing) {
    const std::string body = Bytes(3 << 20);
    server.enqueue(tvtest::Ok(body));
    TInternetHandle session(InternetOpenA(nullptr, 0, nullptr, nullptr, 0));
    TInternetHandle connection(InternetConnectA(session.get(), "127.0.0.1", 80, "", "", 3, 0, 0));
    HINTERNET request = HttpOpenRequestA(connection.get(), "GET", "/big", nullptr, "", nullptr, 0, 0);
    ASSERT_TRUE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));

    InternetRequestStats stats;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (InternetTestingRequestStats(request, stats) && stats.pauses == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Filled to within one receive piece (at most 256 KiB) of the ring's 1 MiB, never past it.
    EXPECT_GE(stats.bufferHighWater, (1024u - 256u) * 1024u) << "not received ahead";
    EXPECT_LE(stats.bufferHighWater, 1024u * 1024u);
    EXPECT_GT(stats.pauses, 0u);

    // The first reads come out of the ring, in full pieces, and the transfer goes on after them.
    std::string got;
    char buf[1025];
    for (int i = 0; i < 2000; ++i) {
        uint32_t n = 0;
        ASSERT_TRUE(InternetReadFile(request, buf, sizeof buf, &n)) << InternetGetLastError();
        ASSERT_EQ(n, sizeof buf);
        got.append(buf, n);
    }
    EXPECT_TRUE(got == body.substr(0, got.size()));

    auto closing = std::async(std::launch::async, [request] { return InternetCloseHandle(request); });
    ASSERT_EQ(closing.wait_for(10s), std::future_status::ready) << "the close did not end the transfer";
    EXPECT_TRUE(closing.get());
}

} // namespace
