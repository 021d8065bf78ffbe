// Downloads over IPv6, in this program's own network: a bracketed address through the component and
// the httpget tool, plain and over TLS; and a name whose IPv6 address goes nowhere beside an IPv4 one
// that serves, through a hosts file of the program's own and an interface that drops what it is sent.

#include "download/HTTPGet.h"
#include "platform/core/Sha256.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/internet/Internet.h"
#include "tests/support/Files.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestTls.h"
#include "tests/support/Wait.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using tvtest::ReadFile;

// Bytes that are not text, so that a file mangled in any way differs from them.
std::string Bytes(size_t N) {
    std::string s(N, '\0');
    for (size_t i = 0; i < N; ++i)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return s;
}

std::string Sha256Of(const std::string& Data) {
    Sha256 digest;
    digest.Update(Data.data(), Data.size());
    return digest.HexDigest();
}

// Sets an environment variable while it lives; the one before comes back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* Name, const std::string& Value) : FName(Name) {
        if (const char* old = std::getenv(Name))
            FOld = old;
        setenv(Name, Value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* FName;
    std::optional<std::string> FOld;
};

// The process's connect time-out for the handles opened while it lives; the default after it.
class ScopedConnectTimeout {
public:
    explicit ScopedConnectTimeout(uint32_t Ms) { Set(Ms); }
    ~ScopedConnectTimeout() { Set(DefaultMs); }
    ScopedConnectTimeout(const ScopedConnectTimeout&) = delete;
    ScopedConnectTimeout& operator=(const ScopedConnectTimeout&) = delete;
    static constexpr uint32_t DefaultMs = 30000;

private:
    static void Set(uint32_t Ms) {
        EXPECT_TRUE(InternetSetOptionA(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &Ms, sizeof Ms));
    }
};

// What a download reported, on the UI thread, with when its first progress call came.
struct Events : TObject {
    std::optional<Clock::time_point> firstProgress;
    int64_t lastReaded = -1;
    int done = 0, errors = 0;

    void HandleProgress(TObject*, int32_t, int32_t Readed) {
        if (!firstProgress)
            firstProgress = Clock::now();
        lastReaded = Readed;
    }
    void HandleDoneFile(TObject*, std::string, int32_t) { ++done; }
    void HandleError(TObject*) { ++errors; }
    bool Finished() const { return done + errors > 0; }
};

// One download of Url into File by the component, waited for on the UI thread.
struct Download {
    Events events;
    THTTPGet get{nullptr};
    Clock::time_point started;

    Download(const std::string& Url, const std::string& File) {
        get.OnProgress = TOnProgressEvent(&events, &Events::HandleProgress);
        get.OnDoneFile = TOnDoneFileEvent(&events, &Events::HandleDoneFile);
        get.OnError = TNotifyEvent(&events, &Events::HandleError);
        get.URL = Url;
        get.FileName = File;
    }
    void Start() {
        started = Clock::now();
        get.DownloadToFile();
    }
    // False when it did not end within Limit.
    bool WaitForEnd(std::chrono::milliseconds Limit = 20s) {
        return tvtest::ProcessEventsUntil([&] { return events.Finished() && get.Worker == nullptr; }, Limit);
    }
    bool Run() {
        Start();
        return WaitForEnd();
    }
    // From the start to the first progress call; none when there was none.
    std::optional<std::chrono::milliseconds> ToFirstByte() const {
        if (!events.firstProgress)
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(*events.firstProgress - started);
    }
};

struct ToolRun {
    int exitCode;
    std::string out, err;
};

ToolRun Httpget(const QStringList& Args) {
    QProcess p;
    p.start(TV_HTTPGET_PATH, Args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {-1, "", "timed out"};
    }
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// Why this machine gives no IPv6 loopback; empty when it does.
std::string NoIpv6Loopback() {
    try {
        tvtest::TestHttpServer probe(0, "::1");
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// ---- bracketed addresses ----

// The component and the tool, each against the same servers: a plain one on [::1], which the http
// rows reach, and TLS on [::1] in front of one on 127.0.0.1, with certificates made out for the
// address ::1 or for another.
class BracketedAddress : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        why = new std::string(NoIpv6Loopback());
        if (why->empty())
            servers = new Servers;
    }
    static void TearDownTestSuite() {
        delete servers;
        servers = nullptr;
        delete why;
        why = nullptr;
    }
    void SetUp() override {
        if (!why->empty())
            GTEST_SKIP() << "no IPv6 loopback here: " << *why;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(servers->caWritten);
    }

    struct Servers {
        static tvtest::TestTlsRelay::Options Tls(tvtest::TestCertificate c) {
            tvtest::TestTlsRelay::Options o;
            o.certificate = std::move(c);
            o.address = "::1";
            return o;
        }
        QTemporaryDir caDir;
        tvtest::TestCertificateAuthority ca;
        const std::string caFile = caDir.filePath("ca.pem").toStdString();
        const bool caWritten = ca.writePem(caFile);
        tvtest::TestHttpServer plain80{80, "::1"};
        tvtest::TestHttpServer plain{0, "::1"};
        tvtest::TestHttpServer backend{0, "127.0.0.1"};
        const tvtest::TestTlsRelay secure{0, backend.port(), Tls(ca.issue({"::1"}))};
        const tvtest::TestTlsRelay otherName{0, backend.port(), Tls(ca.issue({"127.0.0.1", "localhost"}))};
    };

    struct Row {
        const char* name;
        std::string url;
        tvtest::TestHttpServer* server; // the one the request reaches; null: none may
        std::string hostHeader;         // the request's Host line, when it reaches one
        TFailureKind failure = TFailureKind::None;
        std::string failureHost = {};
    };

    std::vector<Row> Rows() const {
        Servers& s = *servers;
        const std::string securePort = std::to_string(s.secure.port());
        const std::string otherPort = std::to_string(s.otherName.port());
        const std::string plainPort = std::to_string(s.plain.port());
        return {
            {"http with a port", "http://[::1]:" + plainPort + "/file.bin", &s.plain,
             "Host: [::1]:" + plainPort},
            {"http on port 80", "http://[::1]/file.bin", &s.plain80, "Host: [::1]"},
            {"https, a certificate for ::1", "https://[::1]:" + securePort + "/file.bin", &s.backend,
             "Host: [::1]:" + securePort},
            {"https, a certificate for other addresses", "https://[::1]:" + otherPort + "/file.bin", nullptr,
             "", TFailureKind::CertificateName, "[::1]:" + otherPort},
        };
    }

    // Queues Body for the row's server, and none for the others, so that any request that reaches
    // another server fails.
    static void Expect(const Row& R, const std::string& Body) {
        for (tvtest::TestHttpServer* s : {&servers->plain80, &servers->plain, &servers->backend})
            s->setDefault(tvtest::Response("421 Misdirected Request", {{"Content-Length", "0"}}, ""));
        if (R.server)
            R.server->enqueue(tvtest::Ok(Body));
    }

    static size_t Connections() {
        return servers->plain80.connectionCount() + servers->plain.connectionCount() +
               servers->backend.connectionCount();
    }

    // The last request the row's server received holds its Host line.
    static void CheckHost(const Row& R) {
        if (!R.server)
            return;
        const std::vector<std::string> requests = R.server->requests();
        ASSERT_FALSE(requests.empty()) << R.name;
        EXPECT_NE(requests.back().find("\r\n" + R.hostHeader + "\r\n"), std::string::npos)
            << R.name << ": " << requests.back();
    }

    QTemporaryDir dir;
    static inline std::string* why = nullptr;
    static inline Servers* servers = nullptr;
};

TEST_F(BracketedAddress, TheComponentDownloads) {
    const ScopedEnv ca("CURL_CA_BUNDLE", servers->caFile); // taken before any other CA setting
    int n = 0;
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.name);
        const std::string body = Bytes(100'000 + static_cast<size_t>(n));
        const std::string file = dir.filePath(QString("out%1.bin").arg(n++)).toStdString();
        Expect(r, body);
        const size_t before = Connections();
        Download d(r.url, file);
        ASSERT_TRUE(d.Run()) << "no end";
        if (r.failure == TFailureKind::None) {
            EXPECT_EQ(d.events.done, 1) << d.get.ErrorText();
            EXPECT_TRUE(ReadFile(file) == body) << "the file differs from what was sent";
            EXPECT_EQ(d.get.Sha256(), Sha256Of(body));
            CheckHost(r);
        } else {
            EXPECT_EQ(d.events.errors, 1);
            EXPECT_EQ(d.get.Failure().Kind, r.failure) << d.get.ErrorText();
            EXPECT_EQ(d.get.Failure().Host, r.failureHost);
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
            EXPECT_EQ(Connections(), before) << "a request reached a server";
        }
    }
}

TEST_F(BracketedAddress, TheToolDownloads) {
    const ScopedEnv ca("CURL_CA_BUNDLE", servers->caFile); // taken before any other CA setting
    int n = 0;
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.name);
        const std::string body = Bytes(70'000 + static_cast<size_t>(n));
        const std::string file = dir.filePath(QString("tool%1.bin").arg(n++)).toStdString();
        Expect(r, body);
        const size_t before = Connections();
        const ToolRun run =
            Httpget({"--url", QString::fromStdString(r.url), "--file", QString::fromStdString(file)});
        const size_t lastLine = run.out.rfind('\n', run.out.size() >= 2 ? run.out.size() - 2 : 0);
        const std::string last = run.out.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        if (r.failure == TFailureKind::None) {
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_EQ(last, "done " + file + " " + std::to_string(body.size()) + " " + Sha256Of(body) + "\n");
            EXPECT_TRUE(ReadFile(file) == body) << "the file differs from what was sent";
            CheckHost(r);
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
            const std::string start = "error: certificate of " + r.failureHost + " refused: ";
            EXPECT_EQ(last.substr(0, start.size()), start) << last;
            EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
            EXPECT_EQ(Connections(), before) << "a request reached a server";
        }
    }
}

// ---- a name with a dead IPv6 address ----

// This process's /etc/hosts while it lives: a file of its own bound over the system's, in the process's
// own mount namespace, so that no other process sees it.
class PrivateHosts {
public:
    PrivateHosts(const std::string& Folder, const std::string& Text) : FFile(Folder + "/hosts") {
        if (!tvtest::HasOwnMounts())
            throw std::runtime_error("the process has no mount namespace of its own");
        std::ofstream(FFile) << Text;
        if (ReadFile(FFile) != Text)
            throw std::runtime_error("cannot write " + FFile);
        if (::mount(FFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            throw std::runtime_error(std::string("bind over /etc/hosts: ") + std::strerror(errno));
        if (ReadFile("/etc/hosts") != Text) {
            ::umount2("/etc/hosts", MNT_DETACH);
            throw std::runtime_error("/etc/hosts does not read as the file bound over it");
        }
    }
    ~PrivateHosts() { ::umount2("/etc/hosts", MNT_DETACH); }
    PrivateHosts(const PrivateHosts&) = delete;
    PrivateHosts& operator=(const PrivateHosts&) = delete;

private:
    std::string FFile;
};

// The kernel's struct in6_ifreq, for SIOCSIFADDR on an IPv6 socket: its header cannot be included
// beside the C library's netinet/in.h.
struct Ipv6InterfaceAddress {
    in6_addr ifr6_addr;
    uint32_t ifr6_prefixlen;
    int ifr6_ifindex;
};

// A network of this namespace's own where packets go and nothing comes back: a TUN interface holding
// fd00:7e57::1/64, whose packets a thread reads and drops. A connection to any other address of the
// network waits for an answer until its time-out, as one to a host that has gone does, and the SYNs
// sent for it are counted by their port.
class SilentNetwork {
public:
    static constexpr const char* Own = "fd00:7e57::1";
    static constexpr const char* Dead = "fd00:7e57::2";

    SilentNetwork() {
        const auto fail = [](const std::string& What) {
            return std::runtime_error(What + ": " + std::strerror(errno));
        };
        FTun = UniqueFd(::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK));
        if (!FTun)
            throw fail("open /dev/net/tun");
        ifreq req{};
        std::strncpy(req.ifr_name, "tvsilent0", IFNAMSIZ - 1);
        req.ifr_flags = IFF_TUN | IFF_NO_PI;
        if (::ioctl(FTun.get(), TUNSETIFF, &req) != 0)
            throw fail("TUNSETIFF");
        const UniqueFd control(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!control)
            throw fail("socket(AF_INET6)");
        if (::ioctl(control.get(), SIOCGIFFLAGS, &req) != 0)
            throw fail("SIOCGIFFLAGS");
        req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
        if (::ioctl(control.get(), SIOCSIFFLAGS, &req) != 0)
            throw fail("SIOCSIFFLAGS");
        // A TUN interface has no link addresses: no duplicate address detection holds its address
        // back, so it is a source at once.
        Ipv6InterfaceAddress address{};
        if (::inet_pton(AF_INET6, Own, &address.ifr6_addr) != 1)
            throw fail("inet_pton");
        address.ifr6_prefixlen = 64;
        address.ifr6_ifindex = static_cast<int>(::if_nametoindex(req.ifr_name));
        if (address.ifr6_ifindex == 0 || ::ioctl(control.get(), SIOCSIFADDR, &address) != 0)
            throw fail("SIOCSIFADDR");
        if (::inet_pton(AF_INET6, Dead, &FDead) != 1)
            throw fail("inet_pton");
        FStop = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!FStop)
            throw fail("eventfd");
        FReader = std::thread([this] { Read(); });
    }
    ~SilentNetwork() {
        const uint64_t one = 1;
        if (::write(FStop.get(), &one, sizeof one) != sizeof one)
            std::terminate(); // the reader could not be told to stop; joining would hang
        FReader.join();
    }
    SilentNetwork(const SilentNetwork&) = delete;
    SilentNetwork& operator=(const SilentNetwork&) = delete;

    // The connections begun with the dead address's Port so far.
    size_t SynsTo(uint16_t Port) const {
        std::lock_guard lock(FMutex);
        size_t n = 0;
        for (const uint16_t p : FSynPorts)
            n += p == Port ? 1 : 0;
        return n;
    }

private:
    void Read() {
        unsigned char packet[65536];
        pollfd fds[2] = {{FStop.get(), POLLIN, 0}, {FTun.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN)
                return;
            const ssize_t n = ::read(FTun.get(), packet, sizeof packet);
            // IPv6 with TCP right after its fixed header (40 bytes), to the dead address, SYN without ACK.
            constexpr size_t tcp = 40;
            if (n < static_cast<ssize_t>(tcp + 20) || (packet[0] >> 4) != 6 || packet[6] != IPPROTO_TCP ||
                std::memcmp(packet + 24, &FDead, sizeof FDead) != 0 || (packet[tcp + 13] & 0x12) != 0x02)
                continue;
            std::lock_guard lock(FMutex);
            FSynPorts.push_back(static_cast<uint16_t>(packet[tcp + 2] << 8 | packet[tcp + 3]));
        }
    }

    UniqueFd FTun, FStop;
    in6_addr FDead{};
    mutable std::mutex FMutex;
    std::vector<uint16_t> FSynPorts; // under FMutex
    std::thread FReader;             // last: it uses the above
};

// The addresses getaddrinfo gives for Name, for a stream connection as libcurl asks, in its order.
std::vector<std::string> Resolve(const std::string& Name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (::getaddrinfo(Name.c_str(), "80", &hints, &found) != 0)
        return addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* bytes =
            a->ai_family == AF_INET6
                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
        addresses.emplace_back(::inet_ntop(a->ai_family, bytes, text, sizeof text));
    }
    ::freeaddrinfo(found);
    return addresses;
}

// A port of 127.0.0.1 that refuses connections while it lives: bound, never listening.
class RefusingPort {
public:
    RefusingPort() : FSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (!FSocket || ::bind(FSocket.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(FSocket.get(), reinterpret_cast<sockaddr*>(&a), &length) != 0)
            throw std::runtime_error(std::string("a refusing port: ") + std::strerror(errno));
        FPort = ntohs(a.sin_port);
    }
    uint16_t port() const { return FPort; }

private:
    UniqueFd FSocket;
    uint16_t FPort = 0;
};

// Three names in the private hosts file: two with the dead IPv6 address and 127.0.0.1, one with the
// dead address alone. The IPv6 address comes first in getaddrinfo's order (the machine has a source
// address for it on the silent network, and the default rules put IPv6 before IPv4), so it is the
// one libcurl tries first.
class DeadIpv6 : public ::testing::Test {
protected:
    static constexpr const char* Both = "both.tarvenox.test";
    static constexpr const char* Refused = "refused.tarvenox.test";
    static constexpr const char* OnlyDead = "dead.tarvenox.test";

    static void SetUpTestSuite() {
        setUp = new SetUpState;
        if (const std::string why = NoIpv6Loopback(); !why.empty()) {
            setUp->skip = "no IPv6 here: " + why;
            return;
        }
        try {
            setUp->network = std::make_unique<SilentNetwork>();
        } catch (const std::exception& e) {
            setUp->skip = std::string("no silent IPv6 network can be made here: ") + e.what();
            return;
        }
        try {
            const std::string dead = SilentNetwork::Dead;
            setUp->hosts = std::make_unique<PrivateHosts>(
                setUp->folder.path().toStdString(),
                "127.0.0.1 localhost\n::1 localhost\n" + dead + " " + Both + "\n127.0.0.1 " + Both + "\n" +
                    dead + " " + Refused + "\n127.0.0.1 " + Refused + "\n" + dead + " " + OnlyDead + "\n");
        } catch (const std::exception& e) {
            setUp->failure = e.what();
        }
    }
    static void TearDownTestSuite() {
        delete setUp;
        setUp = nullptr;
    }
    void SetUp() override {
        if (!setUp->skip.empty())
            GTEST_SKIP() << setUp->skip;
        ASSERT_EQ(setUp->failure, "");
        ASSERT_TRUE(dir.isValid());
        const std::vector<std::string> both{SilentNetwork::Dead, "127.0.0.1"};
        ASSERT_EQ(Resolve(Both), both) << "getaddrinfo does not see the hosts file, or puts IPv4 first";
        ASSERT_EQ(Resolve(Refused), both);
        ASSERT_EQ(Resolve(OnlyDead), std::vector<std::string>{SilentNetwork::Dead});
    }

    // Whether the silent network has seen a connection begun to Port: waits a while for its reader.
    static bool Tried(uint16_t Port) {
        return tvtest::ProcessEventsUntil([Port] { return setUp->network->SynsTo(Port) > 0; }, 5s);
    }

    struct SetUpState {
        QTemporaryDir folder;
        std::unique_ptr<SilentNetwork> network;
        std::unique_ptr<PrivateHosts> hosts;
        std::string skip, failure;
    };
    static inline SetUpState* setUp = nullptr;
    QTemporaryDir dir;
};

// The dead address is tried first, and after libcurl's head start for it (200 ms) 127.0.0.1 is tried
// beside it and serves: the first byte comes within a second, with the process's usual connect
// time-out and with one not much longer than the head start, and the file is the one sent.
TEST_F(DeadIpv6, TheIpv4AddressServesWithinASecond) {
    struct Row {
        const char* name;
        uint32_t connectTimeoutMs;
    } rows[] = {{"the usual connect time-out", ScopedConnectTimeout::DefaultMs},
                {"a connect time-out of a second", 1000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ScopedConnectTimeout timeout(r.connectTimeoutMs);
        tvtest::TestHttpServer server(
            0, "127.0.0.1"); // a port of its own, so that only this row's attempts count
        const std::string body = Bytes(3 * 1024 * 1024 + 7);
        server.enqueue(tvtest::Ok(body));
        const std::string file = dir.filePath(QString("both%1.bin").arg(r.connectTimeoutMs)).toStdString();
        const std::string host = std::string(Both) + ":" + std::to_string(server.port());
        Download d("http://" + host + "/game.bin", file);
        d.Start();
        tvtest::ProcessEventsUntil([&] { return d.events.firstProgress || d.events.Finished(); }, 1s);
        if (!d.events.firstProgress) {
            d.get.CancelDownload();
            d.WaitForEnd();
            FAIL() << "no byte within a second: "
                   << (d.events.errors ? d.get.ErrorText() : "still connecting");
        }
        std::printf("%s: first byte after %lld ms\n", r.name,
                    static_cast<long long>(d.ToFirstByte()->count()));
        EXPECT_LT(*d.ToFirstByte(), 1s);
        ASSERT_TRUE(d.WaitForEnd()) << "no end";
        EXPECT_EQ(d.events.done, 1) << d.get.ErrorText();
        EXPECT_TRUE(ReadFile(file) == body) << "the file differs from what was sent";
        EXPECT_EQ(d.events.lastReaded, static_cast<int64_t>(body.size()));
        EXPECT_TRUE(Tried(server.port())) << "the IPv6 address was never tried";
        ASSERT_TRUE(server.waitForRequests(1));
        EXPECT_NE(server.requests()[0].find("\r\nHost: " + host + "\r\n"), std::string::npos)
            << server.requests()[0];
    }
}

// A name that gives no connection fails with the connect time-out, naming the host: with the IPv4
// address refusing, the attempt on the dead one is what is waited for; with the dead one alone, it is
// all there is.
TEST_F(DeadIpv6, NoConnectionInTimeNamesTheHost) {
    constexpr uint32_t timeoutMs = 2000;
    const ScopedConnectTimeout shortTimeout(timeoutMs);
    struct Row {
        const char* name;
        const char* host;
    } rows[] = {{"IPv4 refuses", Refused}, {"the dead IPv6 address alone", OnlyDead}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const RefusingPort refusing; // a port of its own, so that only this row's attempts count
        const std::string host = std::string(r.host) + ":" + std::to_string(refusing.port());
        const std::string file = dir.filePath(r.host).toStdString();
        Download d("http://" + host + "/game.bin", file);
        ASSERT_TRUE(d.Run()) << "no end";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - d.started);
        std::printf("%s: failed after %lld ms\n", r.name, static_cast<long long>(took.count()));
        EXPECT_EQ(d.events.errors, 1);
        EXPECT_EQ(d.get.Failure().Kind, TFailureKind::TimedOut) << d.get.ErrorText();
        EXPECT_EQ(d.get.Failure().Host, host);
        EXPECT_EQ(d.get.ErrorText(), "no answer from " + host + " in time");
        EXPECT_GE(took, std::chrono::milliseconds(timeoutMs)) << "it did not wait for the dead address";
        EXPECT_TRUE(Tried(refusing.port())) << "the IPv6 address was never tried";
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
    }
}

// A cancel while the connection to the dead address is being made ends the download at once, not at
// the connect time-out.
TEST_F(DeadIpv6, ACancelWhileConnectingEndsAtOnce) {
    const ScopedConnectTimeout timeout(ScopedConnectTimeout::DefaultMs);
    const RefusingPort refusing;
    const std::string host = std::string(OnlyDead) + ":" + std::to_string(refusing.port());
    Download d("http://" + host + "/game.bin", dir.filePath("cancelled").toStdString());
    d.Start();
    ASSERT_TRUE(Tried(refusing.port())) << "the IPv6 address was never tried";
    const auto cancelled = Clock::now();
    d.get.CancelDownload();
    ASSERT_TRUE(d.WaitForEnd(5s)) << "the connection being made held the cancel up";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancelled);
    std::printf("a cancel while connecting ended the download after %lld ms\n",
                static_cast<long long>(took.count()));
    EXPECT_EQ(d.get.ErrorText(), "stopped");
}

} // namespace
