// A body past 2 GiB without a length header: the count must neither overflow nor wrap round to the
// "no length, no body" success, and progress reports stay within 32 bits.

#include "download/HTTPGet.h"
#include "tests/support/Wait.h"

#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int64_t BodySize = (int64_t{1} << 31) + 4096; // just past the signed 32-bit range

// Answers one request on 127.0.0.1:80 with a 200 and BodySize bytes, no length header.
class StreamingServer {
public:
    StreamingServer() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(80);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1:80");
        thread = std::thread([this] { Serve(); });
    }
    // Also ends a send that waits for a client that no longer reads (a test that failed), so that the
    // join cannot hang; the connection is closed only after the join, so its number is not reused.
    ~StreamingServer() {
        shutdown(listener, SHUT_RDWR);
        if (const int c = connection.load(); c >= 0)
            shutdown(c, SHUT_RDWR);
        thread.join();
        if (const int c = connection.load(); c >= 0)
            close(c);
        close(listener);
    }

private:
    void Serve() {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        connection = c;
        char request[4096];
        (void)!recv(c, request, sizeof request, 0);
        const char head[] = "HTTP/1.0 200 OK\r\n\r\n";
        bool ok = send(c, head, sizeof head - 1, MSG_NOSIGNAL) > 0;
        std::vector<char> block(1 << 20, 'z');
        for (int64_t left = BodySize; ok && left > 0;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
            const ssize_t sent = send(c, block.data(), n, MSG_NOSIGNAL);
            ok = sent > 0;
            left -= sent;
        }
        shutdown(c, SHUT_WR);
    }

    int listener = -1;
    std::atomic<int> connection{-1};
    std::thread thread;
};

struct Outcome : TObject {
    int done = 0, errors = 0;
    int32_t lastReaded = 0;
    bool negativeSeen = false;
    void Progress(TObject*, int32_t, int32_t Readed) {
        negativeSeen = negativeSeen || Readed < 0;
        lastReaded = Readed;
    }
    void DoneFile(TObject*, std::string, int32_t) { ++done; }
    void Error(TObject*) { ++errors; }
};

} // namespace

TEST(LargeBody, PastTwoGibibytesWithoutLengthFails) {
#ifdef TV_SANITIZED
    GTEST_SKIP() << "2 GiB through a sanitized build takes too long";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    StreamingServer server;
    Outcome outcome;
    THTTPGet get(nullptr);
    get.URL = "http://127.0.0.1/big";
    get.FileName = dir.filePath("big.bin").toStdString();
    get.OnProgress = TOnProgressEvent(&outcome, &Outcome::Progress);
    get.OnDoneFile = TOnDoneFileEvent(&outcome, &Outcome::DoneFile);
    get.OnError = TNotifyEvent(&outcome, &Outcome::Error);
    get.DownloadToFile();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return outcome.done + outcome.errors > 0; }, 300s));
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_FALSE(outcome.negativeSeen);
    EXPECT_EQ(outcome.lastReaded, std::numeric_limits<int32_t>::max());
    std::remove(THTTPGetThread::PartFileName(get.FileName).c_str());
}
