// The test server itself, seen from a plain socket client: what it records, and that its scripts
// reach the wire as written.

#include "tests/support/TestHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using tvtest::TestHttpServer;

// A blocking loopback client that owns its socket, so it cannot be copied: two copies would close
// one descriptor twice. A failed connect is only remembered, and a test has to ask connected() to
// learn of it.
class Client {
public:
    explicit Client(uint16_t Port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(Port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool connected() const { return connected_; }
    // The bytes must leave in a single send call. ASSERT_EQ on failure returns from this method
    // only, so the calling test goes on. MSG_NOSIGNAL turns a write to a closed peer into an error
    // instead of SIGPIPE.
    void send(const std::string& Bytes) {
        ASSERT_EQ(::send(fd_, Bytes.data(), Bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(Bytes.size()));
    }
    // Ends only the sending direction: the server sees the end of the stream while readAll can
    // still collect an answer.
    void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }
    // Everything until the server closes (bounded); Error gets errno of a failed read, else 0.
    std::string readAll(int& Error) {
        std::string data;
        Error = 0;
        char buf[65536];
        // Two bounds keep a faulty server from hanging the test: 10 seconds of silence, and 100000
        // reads of at most 64 KiB. Whatever arrived before a failure is still returned.
        for (int rounds = 0; rounds < 100000; ++rounds) {
            pollfd p{fd_, POLLIN, 0};
            // A hangup or socket error also makes poll return 1, and the recv below then tells
            // which it was. A failed poll is reported as a timeout too.
            if (::poll(&p, 1, 10000) != 1) {
                Error = ETIMEDOUT;
                return data;
            }
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n == 0)
                return data;
            if (n < 0) {
                Error = errno;
                return data;
            }
            data.append(buf, static_cast<size_t>(n));
        }
        Error = E2BIG;
        return data;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST(TestHttpServer, RecordsHeadAndBodyAndAnswersInOrder) {
    TestHttpServer server;
    EXPECT_EQ(server.port(), 80);
    server.enqueue(tvtest::Ok("first"));
    server.enqueue(tvtest::Pieces("HTTP/1.0 200 OK\r\n\r\n", {"a", "b", "c"}, 5));
    // The odd case of the header name checks that the body length is found whatever the spelling;
    // otherwise "body" would be missing from the recorded request.
    const std::string post = "POST /x HTTP/1.0\r\nCONTENT-length: 4\r\n\r\nbody";
    {
        Client c(server.port());
        ASSERT_TRUE(c.connected());
        // The first ten bytes are "POST /x HT", so the request line itself is split and the server
        // has to put the head together from several reads.
        c.send(post.substr(0, 10));
        c.send(post.substr(10));
        int err = 0;
        EXPECT_EQ(c.readAll(err), "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
        EXPECT_EQ(err, 0);
    }
    {
        Client c(server.port());
        c.send("GET / HTTP/1.0\r\n\r\n");
        int err = 0;
        // There is no Content-Length here, so only the close of the connection marks the end of
        // the three pieces.
        EXPECT_EQ(c.readAll(err), "HTTP/1.0 200 OK\r\n\r\nabc");
    }
    {
        // Both queued scripts are used up by now, so this third connection gets the default
        // script. The status line compared is 22 characters long.
        Client c(server.port());
        c.send("GET /none HTTP/1.0\r\n\r\n");
        int err = 0;
        EXPECT_EQ(c.readAll(err).substr(0, 22), "HTTP/1.0 404 Not Found");
    }
    ASSERT_TRUE(server.waitForRequests(3));
    const auto got = server.requests();
    // A fatal check, because the indexing below needs the entries to exist.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], post);
    EXPECT_EQ(got[1], "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(server.connectionCount(), 3u);
}

TEST(TestHttpServer, ResetAbortsAndIncompleteRequestIsKept) {
    TestHttpServer server(0);
    EXPECT_NE(server.port(), 0);
    // What readAll returns for this script is not compared, since a reset may destroy bytes the
    // client has not read yet; only the error is certain.
    server.enqueue(tvtest::Script{}.send("partial").reset());
    // This script goes to the second connection, whose request never gets its blank line, so
    // "never" must not be sent.
    server.enqueue(tvtest::Ok("never"));
    {
        Client c(server.port());
        c.send("GET / HTTP/1.0\r\n\r\n");
        int err = 0;
        c.readAll(err);
        EXPECT_EQ(err, ECONNRESET);
    }
    {
        Client c(server.port());
        c.send("GET / HT");
        c.shutdownWrite();
        int err = 0;
        EXPECT_EQ(c.readAll(err), "");
    }
    // The request cut short counts towards the two awaited here, and is kept exactly as far as it
    // came.
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(server.requests()[1], "GET / HT");
}

TEST(TestHttpServer, DestructionEndsStallsAndBigSendsArriveWhole) {
    // 8 MiB, which takes readAll at least 128 reads of 64 KiB, well within its limit of rounds.
    const std::string big(8 << 20, 'x');
    // Declared outside the block so that this client outlives the server and can see how its
    // connection ended.
    std::optional<Client> stalled;
    {
        TestHttpServer server;
        server.enqueue(tvtest::Script{}.send("head").stall());
        server.enqueue(tvtest::Ok(big));
        stalled.emplace(server.port());
        stalled->send("GET / HTTP/1.0\r\n\r\n");
        // The first connection is still stalled while this one is served, so the server must
        // handle connections side by side.
        Client c(server.port());
        c.send("GET / HTTP/1.0\r\n\r\n");
        int err = 0;
        const std::string got = c.readAll(err);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 8 MiB strings.
        EXPECT_TRUE(got ==
                    "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big);
        EXPECT_EQ(err, 0);
    } // must not hang on the stalled connection
    int err = 0;
    EXPECT_EQ(stalled->readAll(err), "head");
}

// A resource answers each request by its Range and If-Range, byte for byte.
TEST(TestHttpServer, ResourceAnswersByRangeAndIfRange) {
    TestHttpServer server(0);
    tvtest::Resource r;
    r.size = 30;
    r.etag = "\"e\"";
    r.lastModified = "Tue, 01 Dec 2026 10:00:00 GMT";
    // The resource has no fill function, so each byte is 'a' + offset % 26: offsets 0 to 25 give a
    // to z, and 26 to 29 start again with a to d.
    const std::string whole = "abcdefghijklmnopqrstuvwxyzabcd";
    // Answers are compared as whole strings, so the order of these headers matters as much as
    // their values.
    const std::string common =
        "Accept-Ranges: bytes\r\nETag: \"e\"\r\nLast-Modified: " + r.lastModified + "\r\n";
    struct Row {
        const char* name;
        std::string headers; // request header lines, each ending in CRLF
        std::string answer;
    } rows[] = {
        {"no range", "", "HTTP/1.0 200 OK\r\n" + common + "Content-Length: 30\r\n\r\n" + whole},
        {"from 26", "Range: bytes=26-\r\n",
         "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 26-29/30\r\n" + common +
             "Content-Length: 4\r\n\r\nabcd"},
        {"first and last", "Range: bytes=1-2\r\n",
         "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 1-2/30\r\n" + common +
             "Content-Length: 2\r\n\r\nbc"},
        {"If-Range with the ETag", "Range: bytes=28-\r\nIf-Range: \"e\"\r\n",
         "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 28-29/30\r\n" + common +
             "Content-Length: 2\r\n\r\ncd"},
        {"If-Range with the date", "Range: bytes=28-\r\nIf-Range: " + r.lastModified + "\r\n",
         "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 28-29/30\r\n" + common +
             "Content-Length: 2\r\n\r\ncd"},
        {"If-Range with another ETag", "Range: bytes=28-\r\nIf-Range: \"f\"\r\n",
         "HTTP/1.0 200 OK\r\n" + common + "Content-Length: 30\r\n\r\n" + whole},
        {"past the end", "Range: bytes=30-\r\n",
         "HTTP/1.0 416 Range Not Satisfiable\r\nContent-Range: bytes */30\r\nContent-Length: 0\r\n\r\n"},
        {"not a range", "Range: bytes=x-\r\n",
         "HTTP/1.0 200 OK\r\n" + common + "Content-Length: 30\r\n\r\n" + whole},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One script is queued per row because each connection uses up one; readAll then relies on
        // the server closing after the answer.
        server.enqueue(tvtest::Serve(r));
        Client c(server.port());
        c.send("GET /r HTTP/1.0\r\n" + row.headers + "\r\n");
        int err = 0;
        EXPECT_EQ(c.readAll(err), row.answer);
        EXPECT_EQ(err, 0);
    }
    // Closed after that many body bytes; without ranges, a Range is ignored.
    r.closeAfter = 5;
    // The head still announces 30 bytes but the body stops after "abcde", as in a broken download.
    // It starts at offset 0 although the request asks for 3, and Accept-Ranges is gone.
    r.ranges = false;
    server.enqueue(tvtest::Serve(r));
    Client c(server.port());
    c.send("GET /r HTTP/1.0\r\nRange: bytes=3-\r\n\r\n");
    int err = 0;
    EXPECT_EQ(c.readAll(err), "HTTP/1.0 200 OK\r\nETag: \"e\"\r\nLast-Modified: " + r.lastModified +
                                  "\r\nContent-Length: 30\r\n\r\nabcde");
}

// The first server holds its port until the end of the test, so the second constructor has to
// throw. The text looked for is part of the system's message for EADDRINUSE, "Address already in
// use".
TEST(TestHttpServer, BindFailureThrowsWithReason) {
    TestHttpServer first(0);
    try {
        TestHttpServer second(first.port());
        FAIL() << "a second server bound the same port";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
}

} // namespace
