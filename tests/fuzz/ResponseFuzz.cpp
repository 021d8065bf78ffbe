// libFuzzer target for the internet client's response path. The input is what a server answers to one
// request: a loopback listener in the fuzzer's own network serves it, and the client sends, queries and
// reads it as the download worker does; the length rule is then checked on what came out. The text
// rules (status line, the Content-Length values, the request target, the proxy bypass list) are also
// fed the input directly.

#include "platform/core/SysUtils.h"
#include "platform/core/internet/Internet.h"
#include "platform/core/internet/InternetChecks.h"
#include "platform/core/internet/InternetProxy.h"
#include "platform/core/internet/InternetResponse.h"
#include "tests/support/NetNamespace.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Serves the current reply to the first connection of an input and an empty answer to the ones a
// followed redirect makes.
class Server {
public:
    // Port 0 lets the kernel pick a free port, and getsockname reads back which. The thread is
    // detached and uses this object, so a Server must live as long as the process.
    Server() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("fuzz server");
            std::abort();
        }
        port_ = ntohs(addr.sin_port);
        std::thread([this] { serve(); }).detach();
    }
    uint16_t port() const { return port_; }
    // Has to be called before the client connects: it re-arms first_, and a connection accepted
    // earlier would use up the turn. The lock makes reply_ and first_ change together for the
    // server thread.
    void setReply(std::string Reply) {
        std::lock_guard lock(mutex_);
        reply_ = std::move(Reply);
        first_ = true;
    }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // One second per call, so that a client that stalls in its request or stops reading
            // cannot hold up the connections queued behind it.
            timeval tv{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
            }
            std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
            {
                std::lock_guard lock(mutex_);
                // Cleared under the same lock that read it, so one connection gets the input;
                // otherwise a reply that redirects would be served again to its own follow-up.
                if (first_)
                    reply = reply_;
                first_ = false;
            }
            for (size_t off = 0; off < reply.size();) {
                const ssize_t n = ::send(fd, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                off += static_cast<size_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::string reply_;
    bool first_ = true;
};

Server* TheServer = nullptr;

// Aborts because libFuzzer takes that as a crash and keeps the input.
void Check(bool Holds, const char* What) {
    if (!Holds) {
        std::fprintf(stderr, "broken: %s\n", What);
        std::abort();
    }
}

void FeedTextRules(std::string_view Data) {
    std::vector<std::string> lengths;
    size_t start = 0;
    while (start <= Data.size()) {
        const size_t end = std::min(Data.find('\n', start), Data.size());
        std::string_view line = Data.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (InternetImpl::IsStatusLine(line))
            (void)InternetImpl::ReasonPhrase(line);
        if (line.size() >= 15 && SameText(line.substr(0, 15), "Content-Length:"))
            lengths.emplace_back(TrimBlanks(line.substr(15)));
        if (line.size() >= 9 && SameText(line.substr(0, 9), "Location:")) {
            const std::optional<std::string> location(std::string(line.substr(9)));
            for (const bool secure : {false, true})
                Check(!(InternetImpl::IsFollowedRedirect(302, location, 0, secure) &&
                        InternetImpl::IsDowngrade(302, location, secure)),
                      "a downgrade followed");
        }
        start = end + 1;
    }
    const InternetImpl::BodyLength length = InternetImpl::BodyLengthOf(lengths, "GET", 200);
    if (length.conflict) {
        Check(!length.text && !length.limit, "a conflict with a length");
    } else if (!lengths.empty()) {
        Check(length.text.has_value(), "a header without its text");
        if (length.limit)
            Check(InternetImpl::ParseDecimal(*length.text) == length.limit, "a limit that is not the text");
    }
    const std::string target = InternetImpl::RequestTarget(Data);
    Check(!target.empty() && target.front() == '/', "a target without its slash");
    for (char c : target) {
        const auto u = static_cast<unsigned char>(c);
        Check(u > 0x20 && u < 0x7f && c != '#', "a raw byte in the target");
    }
    std::vector<std::string> lines;
    (void)InternetImpl::SplitHeaderLines(Data, lines);

    // The proxy bypass list, the first line, and a host, the second: a list that holds the host as an
    // entry of its own names it.
    const size_t newline = Data.find('\n');
    const std::string_view list = Data.substr(0, newline);
    const std::string_view host =
        newline == std::string_view::npos ? std::string_view() : Data.substr(newline + 1, 64);
    (void)InternetImpl::NoProxyNames(list, host);
    if (!host.empty() && host.find_first_of(", /[]\n") == std::string_view::npos && host.front() != '.' &&
        host.back() != '.')
        Check(InternetImpl::NoProxyNames(std::string(list) + "," + std::string(host), host),
              "a bypass list that misses its own entry");
}

// Sends, queries, then reads, and compares what the steps report. The reply has to be set before
// the request goes out. The handles are declared parent first, so they are destroyed child first.
void FeedClient(std::string_view Data) {
    TheServer->setReply(std::string(Data));
    TInternetHandle session(InternetOpenA("fuzz", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    TInternetHandle connection(
        InternetConnectA(session.get(), "127.0.0.1", TheServer->port(), "", "", INTERNET_SERVICE_HTTP, 0, 0));
    const char* accept[] = {"Accept: */*", nullptr};
    TInternetHandle request(HttpOpenRequestA(connection.get(), "GET", "/f", "HTTP/1.0", "", accept, 0, 0));
    const bool sent = HttpSendRequestA(request.get(), "", 0, nullptr, 0);

    char text[1024];
    uint32_t len = sizeof text;
    uint32_t index = 0;
    std::optional<std::string> length;
    if (HttpQueryInfoA(request.get(), HTTP_QUERY_CONTENT_LENGTH, text, &len, &index))
        length = std::string(text, len);
    Check(sent || !length, "a length without a response");
    // The query before may have written the text's length into len, so the buffer's size is put
    // back before the next one.
    len = sizeof text;
    index = 0;
    int status = 0;
    if (HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE, text, &len, &index))
        status = std::atoi(text);
    len = sizeof text;
    index = 0;
    (void)HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_TEXT, text, &len, &index);

    char buf[1025 + 1];
    // Guard byte just past the 1025 bytes offered to each read; a longer write would change it.
    buf[1025] = '\x5a';
    uint64_t total = 0;
    // Set only by a successful read of zero bytes; a failed read or the cap on rounds leaves it
    // false. With "Content-Length: 10" and 4 bytes of body the read has to fail, as a normal end
    // with total at 4 would break the length rule.
    bool ended = false;
    for (int i = 0; i < 100000; ++i) {
        uint32_t n = 0;
        if (!InternetReadFile(request.get(), buf, 1025, &n))
            break;
        Check(n <= 1025 && buf[1025] == '\x5a', "a read past the buffer");
        if (n == 0) {
            ended = true;
            break;
        }
        total += n;
    }
    Check(sent || (!ended && total == 0), "a body without a response");
    // 204 and 304 have no body, whatever follows their head.
    const bool bodyless = status == 204 || status == 304;
    if (sent && bodyless)
        Check(ended && total == 0, "a body after a response that has none");
    // The length rule: a body that ends normally is at least as long as a numeric length says (the
    // server closes after its reply, so bytes past the length come too).
    if (ended && length && !bodyless)
        if (const std::optional<uint64_t> limit = InternetImpl::ParseDecimal(*length))
            Check(total >= *limit, "a body shorter than its length");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The network comes first, since a socket stays in the namespace it was made in; the proxy
    // address needs the server's port, so it comes last.
    std::string why;
    if (!tvtest::EnterPrivateNetwork(why))
        std::fprintf(stderr, "no private network (%s): every request still goes to the loopback server\n",
                     why.c_str());
    InternetInitialize();
    TheServer = new Server;
    // Whatever a Location names, the request goes to the loopback server.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(TheServer->port());
    setenv("http_proxy", proxy.c_str(), 1);
    // Left over from the caller's environment, these could exempt hosts from the proxy or name
    // another one.
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    FeedTextRules(input);
    FeedClient(input);
    return 0;
}
