// The download component and its worker against a scripted server on port 80 of a private loopback.

#include "download/HTTPGet.h"

#include "platform/core/internet/Internet.h"
#include "platform/core/testing/ThreadTesting.h"
#include "tests/support/Files.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestTls.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using tvtest::Action;
using tvtest::Script;

namespace {

using tvtest::Body;
using tvtest::ReadFile;
using tvtest::WriteFile;

// Every fsync the process makes while a test records them, with what stood in a resume record then.
struct SyncRecorder {
    struct Call {
        dev_t device;
        ino_t inode;
        long long size;
        bool ofTheRecord;   // the file synced is the record itself
        std::string record; // the record's text at the time ("" when there was none)
    };
    std::mutex lock;
    std::atomic<bool> on{false};
    std::string recordName;
    std::vector<Call> calls;

    void Start(std::string RecordName) {
        std::lock_guard guard(lock);
        recordName = std::move(RecordName);
        calls.clear();
        on.store(true);
    }
    std::vector<Call> Stop() {
        on.store(false);
        std::lock_guard guard(lock);
        return calls;
    }
    void Note(int Handle) {
        std::lock_guard guard(lock);
        struct stat synced {
        }, record{};
        if (fstat(Handle, &synced) != 0)
            return;
        const bool haveRecord = stat(recordName.c_str(), &record) == 0;
        std::string text;
        if (haveRecord) {
            std::ifstream in(recordName, std::ios::binary);
            std::stringstream content;
            content << in.rdbuf();
            text = content.str();
        }
        calls.push_back({synced.st_dev, synced.st_ino, static_cast<long long>(synced.st_size),
                         haveRecord && record.st_dev == synced.st_dev && record.st_ino == synced.st_ino,
                         std::move(text)});
    }
};

SyncRecorder& Syncs() {
    static SyncRecorder recorder;
    return recorder;
}

} // namespace

// Takes the place of the C library's fsync in this program, to see the order of the syncs.
extern "C" int fsync(int Handle) {
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    if (Syncs().on.load())
        Syncs().Note(Handle);
    return real(Handle);
}

namespace {

bool FileExists(const std::string& path) {
    return std::ifstream(path).good();
}

// A thread of this process by its name, and the processor time it has had (0 when none is found).
std::string TaskByName(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(entry.path() / "comm"), comm);
        if (comm == name)
            return entry.path().string();
    }
    return {};
}

double TaskCpuSeconds(const std::string& task) {
    long long ns = 0;
    std::ifstream(task + "/schedstat") >> ns;
    return static_cast<double>(ns) / 1e9;
}

// The processor time of the threads of this process named Name, together; -1 when there is none.
double CpuSecondsOfThreadsNamed(const std::string& Name) {
    double seconds = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(entry.path() / "comm"), comm);
        if (comm == Name)
            seconds = std::max(seconds, 0.0) + TaskCpuSeconds(entry.path().string());
    }
    return seconds;
}

// For a bounded wait: whether the threads named Name have stood still for Quiet, asked again and again.
// They stand still when they have had less than 3 ms of processor time in that while and the file they
// write (if any) has not grown: a thread that sleeps does, one that spins or goes on working does not.
// (A thread of an earlier download that is still ending counts too, until it has gone.)
class StandingStill {
public:
    StandingStill(std::string Name, std::string File, std::chrono::milliseconds Quiet)
        : FName(std::move(Name)), FFile(std::move(File)), FQuiet(Quiet) {}

    bool operator()() {
        const double cpu = CpuSecondsOfThreadsNamed(FName);
        if (cpu < 0)
            return false; // no such thread
        const long long size = FileSize();
        const auto now = std::chrono::steady_clock::now();
        if (!FStarted || cpu - FCpu >= 0.003 || size != FSize) {
            FStarted = true;
            FCpu = cpu;
            FSize = size;
            FSince = now;
            return false;
        }
        return now - FSince >= FQuiet;
    }
    long long Size() const { return FSize; }

private:
    long long FileSize() const {
        struct stat st {};
        return FFile.empty() || stat(FFile.c_str(), &st) != 0 ? -1 : static_cast<long long>(st.st_size);
    }
    std::string FName, FFile;
    std::chrono::milliseconds FQuiet;
    bool FStarted = false;
    double FCpu = 0;
    long long FSize = -1;
    std::chrono::steady_clock::time_point FSince;
};

// What a component reported, recorded on the UI thread.
struct Events : TObject {
    struct Progress {
        TObject* Sender;
        int32_t TotalSize, Readed;
        bool OnUiThread;
    };
    std::vector<Progress> progress;
    int done = 0, errors = 0;
    std::string doneFileName;
    int32_t doneFileSize = -1;
    int64_t doneFileSize64 = -1;
    // The 64-bit reports: total and readed.
    std::vector<std::pair<int64_t, int64_t>> progress64;
    TObject* doneSender = nullptr;
    std::function<void(int32_t)> onProgress;

    void HandleProgress(TObject* Sender, int32_t TotalSize, int32_t Readed) {
        progress.push_back({Sender, TotalSize, Readed, QThread::currentThread() == qApp->thread()});
        if (onProgress)
            onProgress(Readed);
    }
    void HandleProgress64(TObject*, int64_t TotalSize, int64_t Readed) {
        progress64.emplace_back(TotalSize, Readed);
    }
    void HandleDoneFile64(TObject*, std::string, int64_t FileSize) { doneFileSize64 = FileSize; }
    void HandleDoneFile(TObject* Sender, std::string FileName, int32_t FileSize) {
        ++done;
        doneSender = Sender;
        doneFileName = FileName;
        doneFileSize = FileSize;
    }
    void HandleError(TObject*) { ++errors; }
    bool Finished() const { return done + errors > 0; }
};

// What a file-system entry is after a transfer.
struct FileState {
    enum Kind { Absent, Regular, SymbolicLink, Fifo, CharDevice };
    std::string name; // relative to the test folder, or absolute
    Kind kind;
    std::string content = {}; // Regular: the whole content; SymbolicLink: where it points
    mode_t mode = 0;          // Regular: the permission bits, when not 0
};

std::string Describe(const std::string& path, const FileState& expected) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return "absent";
    if (S_ISLNK(st.st_mode)) {
        char to[4096] = {};
        const ssize_t n = readlink(path.c_str(), to, sizeof to - 1);
        return "link to " + std::string(to, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    if (S_ISCHR(st.st_mode))
        return "char device";
    if (!S_ISREG(st.st_mode))
        return "other";
    std::string d = "file \"" + ReadFile(path) + "\"";
    if (expected.mode != 0)
        d += " mode " + std::to_string(st.st_mode & 0777);
    return d;
}

std::string Describe(const FileState& expected) {
    switch (expected.kind) {
    case FileState::Absent:
        return "absent";
    case FileState::SymbolicLink:
        return "link to " + expected.content;
    case FileState::Fifo:
        return "fifo";
    case FileState::CharDevice:
        return "char device";
    case FileState::Regular:
        break;
    }
    std::string d = "file \"" + expected.content + "\"";
    if (expected.mode != 0)
        d += " mode " + std::to_string(expected.mode);
    return d;
}

// Reads what a pipe receives, on a thread of its own, until Expected bytes or ten seconds.
class PipeReader {
public:
    PipeReader(const std::string& path, size_t expected) {
        // Opened for both directions, so it never waits for a writer and never sees an end.
        FHandle = open(path.c_str(), O_RDWR | O_CLOEXEC);
        FThread = std::thread([this, expected] {
            const auto until = std::chrono::steady_clock::now() + 10s;
            char buffer[4096];
            while (FReceived.size() < expected && std::chrono::steady_clock::now() < until) {
                pollfd p{FHandle, POLLIN, 0};
                if (poll(&p, 1, 100) > 0) {
                    const ssize_t n = read(FHandle, buffer, sizeof buffer);
                    if (n > 0)
                        FReceived.append(buffer, static_cast<size_t>(n));
                }
            }
        });
    }
    ~PipeReader() {
        if (FThread.joinable())
            FThread.join();
        close(FHandle);
    }
    std::string Received() {
        FThread.join();
        return FReceived;
    }

private:
    int FHandle = -1;
    std::string FReceived;
    std::thread FThread;
};

class HTTPGetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("out.bin").toStdString();
        get.OnProgress = TOnProgressEvent(&events, &Events::HandleProgress);
        get.OnDoneFile = TOnDoneFileEvent(&events, &Events::HandleDoneFile);
        get.OnProgress64 = TOnProgress64Event(&events, &Events::HandleProgress64);
        get.OnDoneFile64 = TOnDoneFile64Event(&events, &Events::HandleDoneFile64);
        get.OnError = TNotifyEvent(&events, &Events::HandleError);
        get.URL = "http://127.0.0.1/file";
        get.FileName = target;
    }

    // Starts a download and waits for its completion event.
    void Run() {
        get.DownloadToFile();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return events.Finished(); }, 20s))
            << "no completion event";
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }));
    }

    std::string Part() const { return THTTPGetThread::PartFileName(target); }

    QTemporaryDir dir;
    std::string target;
    tvtest::TestHttpServer server{80};
    Events events;
    THTTPGet get{nullptr};
};

} // namespace

TEST(SplitUrl, Table) {
    struct Row {
        const char* url;
        const char* host;
        const char* object;
        uint16_t port = 80;
        bool secure = false;
    } rows[] = {
        {"http://host.example/a/b.zip", "host.example", "/a/b.zip"},
        {"HTTP://Host.Example/A", "Host.Example", "/A"},
        {"hTtP://h/x", "h", "/x"},
        {"host.example/a", "host.example", "/a"},
        {"host.example/", "host.example", "/"},
        {"http://host.example/", "host.example", "/"},
        {"http://host.example", "", "host.example"},
        {"host.example", "", "host.example"},
        {"abcdefgh/x?u=http://y", "h", "/x?u=http://y"},
        {"ftp://a.b/c?next=http://d", ".b", "/c?next=http://d"},
        {"", "", ""},
        {"http://", "", ""},
        // Changed: a port in an http or https address is used, and https is spoken over TLS (before,
        // the port stayed in the host and "https:" was the host).
        {"http://host.example:8080/x", "host.example", "/x", 8080},
        {"http://host.example:80/x", "host.example", "/x", 80},
        {"http://host.example:1/x", "host.example", "/x", 1},
        {"http://host.example:65535/x", "host.example", "/x", 65535},
        {"http://host.example:/x", "host.example", "/x", 80},
        {"http://host.example:08080/x", "host.example", "/x", 8080},
        {"http://[::1]:8080/x", "[::1]", "/x", 8080},
        {"http://[::1]/x", "[::1]", "/x", 80},
        {"https://host.example/x", "host.example", "/x", 443, true},
        {"HTTPS://Host.Example/X", "Host.Example", "/X", 443, true},
        {"https://host.example:8443/x?a=http://b", "host.example", "/x?a=http://b", 8443, true},
        {"https://host.example", "host.example", "/", 443, true},
        {"https://host.example:8443", "host.example", "/", 8443, true},
        {"https://", "", "/", 443, true},
        // Not a port: it stays in the host, which then cannot be resolved.
        {"http://host.example:0/x", "host.example:0", "/x"},
        {"http://host.example:65536/x", "host.example:65536", "/x"},
        {"http://host.example:123456/x", "host.example:123456", "/x"},
        {"http://host.example:8o/x", "host.example:8o", "/x"},
        {"http://host.example: 80/x", "host.example: 80", "/x"},
        {"http://:8080/x", ":8080", "/x"},
        {"http://a:b:80/x", "a:b:80", "/x"},
        {"http://user@host.example:8080/x", "user@host.example", "/x", 8080},
        {"http://user:pass@host.example/x", "user:pass@host.example", "/x"},
        {"https://host.example:99999/x", "host.example:99999", "/x", 443, true},
        // An address that is not an http one gives no port.
        {"host.example:8080/x", "host.example:8080", "/x"},
        {"ftp://a.b:21/c?next=http://d", ".b:21", "/c?next=http://d"},
        {"xhttps://host.example/x", "xhttps:", "//host.example/x"},
    };
    for (const Row& r : rows) {
        std::string host = "?", object = "?";
        uint16_t port = 0;
        bool secure = !r.secure;
        THTTPGetThread::SplitUrl(r.url, host, object, port, secure);
        EXPECT_EQ(host, r.host) << "url: " << r.url;
        EXPECT_EQ(object, r.object) << "url: " << r.url;
        EXPECT_EQ(port, r.port) << "url: " << r.url;
        EXPECT_EQ(secure, r.secure) << "url: " << r.url;
    }
}

// The temporary name: FileName + ".part" while that fits NAME_MAX; past it a prefix, a digest of the
// whole last component and ".part", never cutting into a UTF-8 sequence.
TEST(TemporaryName, Table) {
    const std::string n250(250, 'n'), n251(251, 'n'), n255(255, 'n');
    const std::string zet = "\xC5\xBC"; // two bytes of UTF-8
    const std::string utf8 = std::string(232, 'u') + zet + std::string(21, 'u');
    struct Row {
        const char* name;
        std::string fileName;
        std::string prefix; // the temporary name starts with it and ends with ".part"
        size_t length;      // of the temporary name
    } rows[] = {
        {"short name", "/d/out.bin", "/d/out.bin.part", 15},
        {"250 bytes fit with .part", "/d/" + n250, "/d/" + n250 + ".part", 3 + 255},
        {"251 bytes", "/d/" + n251, "/d/" + std::string(233, 'n') + "-", 3 + 255},
        {"255 bytes, no folder", n255, std::string(233, 'n') + "-", 255},
        {"the cut backs off a UTF-8 sequence", "/d/" + utf8, "/d/" + std::string(232, 'u') + "-", 3 + 254},
    };
    for (const Row& r : rows) {
        const std::string part = THTTPGetThread::PartFileName(r.fileName);
        EXPECT_EQ(part.substr(0, r.prefix.size()), r.prefix) << "row: " << r.name;
        EXPECT_EQ(part.size(), r.length) << "row: " << r.name;
        EXPECT_EQ(part.substr(part.size() - 5), ".part") << "row: " << r.name;
    }
    // Long names that differ only after the kept prefix still have temporary files of their own.
    EXPECT_NE(THTTPGetThread::PartFileName(n255), THTTPGetThread::PartFileName(std::string(254, 'n') + "m"));
    EXPECT_NE(THTTPGetThread::PartFileName(n255), THTTPGetThread::PartFileName(n251));
}

// The fault matrix: every outcome by the length rule, every fault of the file system or of timing,
// with what stays on disk. A row is the server's script, the file-system state and settings before,
// what happens during the transfer, the outcome (nullptr: OnDoneFile, else OnError with that reason)
// and the files afterwards. "{file}" and "{part}" in a reason stand for FileName and its temporary.
enum class During {
    Nothing,
    HandlerRaisesOnFirstProgress,
    CancelOnFirstProgress,
    CancelWhileWaitingForTheAnswer,
    CancelDuringTheFinalRead,
    CancelOnceReplaced,        // the UI thread is busy until FileName has the new body, then cancels
    SecondTransferToSameName,  // another component fetches to the same FileName after the first progress
    CancelInAStall,            // no progress handler; a cancel once the first chunk is in the file
    FolderRemovedAndMadeAgain, // after the first progress, FileName's folder goes and comes back; a cancel
};

struct FaultRow {
    const char* name;
    Script script;                // no actions: the row must not make a connection
    std::function<bool()> before; // false: the row cannot be set up (errno says why)
    During during;
    const char* error;
    std::vector<FileState> after;
    int64_t doneSize = 0;
    // More checks after the transfer (the requests the server saw, the progress reported).
    std::function<void()> check = {};
    // Scripts of the connections after the first.
    std::vector<Script> more = {};
};

// The Range and If-Range a request carried, as "RANGE if IF-RANGE"; empty when it had neither.
std::string RangeOf(const std::string& Request) {
    const auto value = [&](const char* name) {
        const size_t at = Request.find(std::string("\r\n") + name + ": ");
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + std::strlen(name) + 4;
        return Request.substr(from, Request.find("\r\n", from) - from);
    };
    const std::string range = value("Range"), ifRange = value("If-Range");
    return range.empty() && ifRange.empty() ? std::string() : range + " if " + ifRange;
}

// A resume record as the component writes it; "{inode}" stands for the temporary file's device and
// inode, filled in when the files are compared.
std::string RecordText(const std::string& URL, const std::string& Validator, int64_t Length,
                       const std::string& Held) {
    return "tarvenox resume 1\nurl " + URL + "\nvalidator " + Validator + "\nlength " +
           std::to_string(Length) + "\nfile {inode}\nheld " + Held + "\n";
}

std::string InodeOf(const std::string& Path) {
    struct stat st {};
    if (stat(Path.c_str(), &st) != 0)
        return "none";
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

namespace {

const char* const TlsEnvironment[] = {"SSL_CERT_FILE", "CURL_CA_BUNDLE", "SSL_CERT_DIR", "https_proxy",
                                      "no_proxy"};

// What the rows reach besides the fixture's scripted server (always on port 80): TLS in front of it,
// with certificates from a CA of the test's own; a plain second port; an https proxy that opens its
// tunnels to it, and one that refuses them. Made once for the whole table.
struct MatrixServers {
    static tvtest::TestTlsRelay::Options Tls(tvtest::TestCertificate c) {
        return tvtest::TestTlsRelay::Options{std::move(c), false};
    }
    QTemporaryDir dir;
    tvtest::TestCertificateAuthority ca, stranger{"A CA nobody knows"};
    const std::string caFile = dir.filePath("ca.pem").toStdString();
    const bool caWritten = ca.writePem(caFile);
    const std::vector<std::string> names = {"127.0.0.1", "localhost", "secure.velquoria.example"};
    const tvtest::TestTlsRelay https443{443, 80, Tls(ca.issue(names))};
    const tvtest::TestTlsRelay https8443{8443, 80, Tls(ca.issue(names))};
    const tvtest::TestTlsRelay expired{4431, 80, Tls(ca.issue(names, -30, -1))};
    const tvtest::TestTlsRelay otherName{4432, 80, Tls(ca.issue({"other.example"}))};
    const tvtest::TestTlsRelay unknownIssuer{4433, 80, Tls(stranger.issue(names))};
    const tvtest::TestTlsRelay http8080{8080, 80, {}};
    const tvtest::TestTlsRelay tunnel{3129, 80, {ca.issue(names), true}};
    tvtest::TestHttpServer refusingProxy{3128};
};

// One row of the matrix, in a folder of its own; fx is the row that runs, for the table's set-ups and
// checks.
class FaultMatrix : public HTTPGetTest, public ::testing::WithParamInterface<size_t> {
public:
    static void SetUpTestSuite() {
        servers = new MatrixServers;
        servers->refusingProxy.setDefault(tvtest::Response("403 Forbidden", {{"Content-Length", "0"}}, ""));
    }
    static void TearDownTestSuite() {
        delete servers;
        servers = nullptr;
    }

    // The requests the server saw since the row began.
    std::vector<std::string> RowRequests() const {
        const std::vector<std::string> all = server.requests();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(requestsBefore), all.end());
    }

    using HTTPGetTest::dir;
    using HTTPGetTest::events;
    using HTTPGetTest::get;
    using HTTPGetTest::Part;
    using HTTPGetTest::server;
    using HTTPGetTest::target;
    std::string rowDir;
    std::string caFile;
    std::unique_ptr<PipeReader> pipeReader;
    size_t requestsBefore = 0;

protected:
    void SetUp() override;
    void TearDown() override;

    mode_t umaskOfTheProcess = 0;
    static inline MatrixServers* servers = nullptr;
};

FaultMatrix* fx = nullptr;

// The table. Built once, before any row runs: what a row sets up or checks reaches the running row
// through fx.
const std::vector<FaultRow>& FaultRows() {
    using tvtest::Ok;
    using tvtest::OkWithoutLength;
    using tvtest::Response;
    using F = FileState;
    static const std::string body = Body(3000);
    static const Script slowBody = tvtest::Pieces("HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n",
                                                  {body.substr(0, 1500), body.substr(1500)}, 500);
    static const auto earlier = [] {
        WriteFile(fx->target, "earlier");
        return true;
    };
    static const auto binary = [] {
        fx->get.BinaryData = true;
        return earlier();
    };
    // A setting of the component set to Value before the row.
    static const auto setting = [](std::string THTTPGet::*Field, const char* Value) {
        return [Field, Value] {
            fx->get.*Field = Value;
            return earlier();
        };
    };
    static const auto url = [](const char* address) {
        return [address] {
            fx->get.URL = address;
            return earlier();
        };
    };
    // FileName untouched (or holding What) and the temporary file absent (or holding Part).
    static const auto files = [](const char* what, const char* part) {
        return std::vector<F>{{"out.bin", F::Regular, what ? what : "earlier"},
                              part ? F{"out.bin.part", F::Regular, part} : F{"out.bin.part", F::Absent}};
    };
    // Names that fit, but not with ".part" (the temporary name is then shortened), and one that does not.
    static const std::string name251(NAME_MAX - 4, 'n'), name255(NAME_MAX, 'n'), name256(NAME_MAX + 1, 'n');
    static const auto named = [](const std::string& name) {
        return [&name] {
            fx->get.FileName = fx->rowDir + "/" + name;
            return true;
        };
    };
    // Where FileName ends: a file in the row's folder, made before the link (false: it cannot be).
    static const auto linkTo = [](std::function<bool(const std::string&)> make) {
        return [make] {
            const std::string victim = fx->rowDir + "/victim";
            return make(victim) && symlink(victim.c_str(), fx->target.c_str()) == 0;
        };
    };
    // A block device no driver serves (a major number kept for local use): written through, it fails
    // without touching any disk.
    static const dev_t noDisk = makedev(60, 255);

    // Resuming: a body of 3000 bytes served with ranges, its first 1000 bytes kept with a record.
    static const std::string fileURL = "http://127.0.0.1/file";
    static const std::string v1 = "\"v1\"", date = "Tue, 01 Dec 2026 10:00:00 GMT";
    static const auto served = [](std::string etag, std::string lastModified = {},
                                  uint64_t closeAfter = UINT64_MAX) {
        tvtest::Resource r;
        r.size = 3000;
        r.etag = std::move(etag);
        r.lastModified = std::move(lastModified);
        r.closeAfter = closeAfter;
        return tvtest::Serve(std::move(r));
    };
    // Before: Resume on, FileName "earlier", the temporary file holding Part and, unless Held is null, a
    // record of Address, Validator and Length that says it holds Held bytes.
    static const auto kept = [](std::string part, const char* held, std::string validator = "\"v1\"",
                                int64_t length = 3000, std::string address = "http://127.0.0.1/file") {
        return [part, held, validator, length, address] {
            fx->get.Resume = true;
            WriteFile(fx->Part(), part);
            if (held != nullptr) {
                std::string record = RecordText(address, validator, length, held);
                record.replace(record.find("{inode}"), 7, InodeOf(fx->Part()));
                WriteFile(TOutputFile::RecordName(fx->target), record);
            }
            return earlier();
        };
    };
    static const auto resumeOn = [] {
        fx->get.Resume = true;
        return earlier();
    };
    // FileName, the temporary file and its record (null: absent).
    static const auto kept3 = [](const char* what, std::optional<std::string> part,
                                 std::optional<std::string> record) {
        return std::vector<F>{{"out.bin", F::Regular, what ? what : "earlier"},
                              part ? F{"out.bin.part", F::Regular, *part} : F{"out.bin.part", F::Absent},
                              record ? F{"out.bin.part.resume", F::Regular, *record}
                                     : F{"out.bin.part.resume", F::Absent}};
    };
    // The Range and If-Range of each request of the row ("" for one without).
    static const auto ranges = [](std::vector<std::string> expected) {
        return [expected] {
            std::vector<std::string> seen;
            for (const std::string& r : fx->RowRequests())
                seen.push_back(RangeOf(r));
            EXPECT_EQ(seen, expected) << "the ranges asked for";
        };
    };
    static const auto partial = [](const std::string& range, const std::string& content,
                                   tvtest::Headers more = {{"ETag", "\"v1\""}}) {
        more.emplace_back("Content-Range", range);
        more.emplace_back("Content-Length", std::to_string(content.size()));
        return tvtest::Response("206 Partial Content", more, content);
    };
    static const std::string upper = [] {
        std::string u = body;
        for (char& c : u)
            c = static_cast<char>(c - 'a' + 'A');
        return u;
    }();
    // An https address, with the test CA named in CaVariable (null: none named, the system's bundle).
    static const auto secure = [](const char* address, const char* caVariable = "SSL_CERT_FILE") {
        return [address, caVariable] {
            if (caVariable)
                setenv(caVariable, fx->caFile.c_str(), 1);
            fx->get.URL = address;
            return earlier();
        };
    };
    static const auto throughProxy = [](const char* proxy, const char* address) {
        return [proxy, address] {
            setenv("https_proxy", proxy, 1);
            return secure(address)();
        };
    };
    // An address that answers with a redirect to Location first; the row's script answers there.
    static const auto redirected = [](const char* address, const char* location) {
        return [address, location] {
            fx->server.enqueue(Response("302 Found", {{"Location", location}, {"Content-Length", "0"}}, ""));
            return secure(address)();
        };
    };
    // What the 32-bit and the 64-bit handlers were told the length was, in every call.
    static const auto totalSizes = [](int32_t narrow, int64_t wide) {
        return [narrow, wide] {
            ASSERT_FALSE(fx->events.progress.empty());
            for (const auto& p : fx->events.progress)
                EXPECT_EQ(p.TotalSize, narrow);
            for (const auto& p : fx->events.progress64)
                EXPECT_EQ(p.first, wide);
        };
    };
    // The temporary file holds the first 1025 bytes of the body, or the first 2050: a cancel in the
    // stall after the first chunk is seen before the read after the one that waits.
    static const auto cutAtAStopCheck = [] {
        const std::string part = ReadFile(fx->Part());
        EXPECT_TRUE(part == body.substr(0, 1025) || part == body.substr(0, 2050))
            << "the temporary file holds " << part.size() << " bytes";
    };

    static const std::vector<FaultRow> rows = {
        // The length rule.
        {"length matches", Ok("hello"), earlier, During::Nothing, nullptr, files("hello", nullptr), 5},
        {"binary with length", Ok("hello"), binary, During::Nothing, nullptr, files("hello", nullptr), 5},
        {"empty body, length 0", Ok(""), earlier, During::Nothing, nullptr, files("", nullptr), 0},
        {"no length, empty body", OkWithoutLength(""), earlier, During::Nothing, nullptr, files("", nullptr),
         0},
        {"no length, body", OkWithoutLength("abc"), earlier, During::Nothing,
         "received 3 bytes without a length", files(nullptr, "abc"), 0},
        {"no length, binary: not read", OkWithoutLength("abc"), binary, During::Nothing,
         "the server gave no length", files(nullptr, nullptr), 0},
        // Only a clean end ends a body without a length: a reset or a bad chunk breaks it, and the old
        // file stays.
        {"no length, reset right after the head", Script().send("HTTP/1.0 200 OK\r\n\r\n").reset(), earlier,
         During::Nothing, "connection to 127.0.0.1 broken", files(nullptr, ""), 0},
        {"no length, reset in the body", Script().send("HTTP/1.0 200 OK\r\n\r\nabc").sleep(100).reset(), earlier,
         During::Nothing, "connection to 127.0.0.1 broken", files(nullptr, "abc"), 0},
        {"no length, bad chunk size",
         Script().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n"), earlier,
         During::Nothing, "connection to 127.0.0.1 broken", files(nullptr, "abc"), 0},
        {"short body", Response("200 OK", {{"Content-Length", "10"}}, "12345"), earlier, During::Nothing,
         "received 5 of 10 bytes", files(nullptr, "12345"), 0},
        {"hexadecimal length", Response("200 OK", {{"Content-Length", "$A"}}, "0123456789"), earlier,
         During::Nothing, nullptr, files("0123456789", nullptr), 10},
        {"negative length", Response("200 OK", {{"Content-Length", "-5"}}, "abc"), earlier, During::Nothing,
         "received 3 of -5 bytes", files(nullptr, "abc"), 0},
        {"unparsable length", Response("200 OK", {{"Content-Length", "12abc"}}, "abc"), earlier,
         During::Nothing, "invalid length \"12abc\"", files(nullptr, nullptr), 0},
        // Lengths are 64-bit; a hexadecimal one is still the 32-bit pattern.
        {"length past 2^31 - 1", Response("200 OK", {{"Content-Length", "3000000000"}}, "abc"), earlier,
         During::Nothing, "received 3 of 3000000000 bytes", files(nullptr, "abc"), 0,
         totalSizes(INT32_MAX, 3000000000)},
        {"length past 2^32", Response("200 OK", {{"Content-Length", "4294967296"}}, "abc"), earlier,
         During::Nothing, "received 3 of 4294967296 bytes", files(nullptr, "abc"), 0,
         totalSizes(INT32_MAX, 4294967296)},
        // A 32-bit handler is told a negative length as negative, however far below -2^31 it is.
        {"length below -2^31", Response("200 OK", {{"Content-Length", "-2147483649"}}, "abc"), earlier,
         During::Nothing, "received 3 of -2147483649 bytes", files(nullptr, "abc"), 0,
         totalSizes(INT32_MIN, -2147483649)},
        {"length of -2^32 + 5", Response("200 OK", {{"Content-Length", "-4294967291"}}, "abc"), earlier,
         During::Nothing, "received 3 of -4294967291 bytes", files(nullptr, "abc"), 0,
         totalSizes(INT32_MIN, -4294967291)},
        {"length of -2^31 exactly", Response("200 OK", {{"Content-Length", "-2147483648"}}, "abc"), earlier,
         During::Nothing, "received 3 of -2147483648 bytes", files(nullptr, "abc"), 0,
         totalSizes(INT32_MIN, -2147483648)},
        {"length of 2^31 - 1 exactly", Response("200 OK", {{"Content-Length", "2147483647"}}, "abc"), earlier,
         During::Nothing, "received 3 of 2147483647 bytes", files(nullptr, "abc"), 0,
         totalSizes(INT32_MAX, 2147483647)},
        {"length past 2^63 - 1", Response("200 OK", {{"Content-Length", "9223372036854775808"}}, "abc"), earlier,
         During::Nothing, "invalid length \"9223372036854775808\"", files(nullptr, nullptr), 0},
        {"hexadecimal length of 32 bits all ones", Response("200 OK", {{"Content-Length", "$FFFFFFFF"}}, "abc"),
         earlier, During::Nothing, "received 3 of -1 bytes", files(nullptr, "abc"), 0},
        {"every 2xx is a success", Response("203 Non-Authoritative Information", {{"Content-Length", "5"}}, "hello"),
         earlier, During::Nothing, nullptr, files("hello", nullptr), 5},
        // A partial answer to a request that asked for no range is a piece of the file, never all of it.
        {"a 206 to a request for the whole file", partial("bytes 0-10239/20000", Body(10240)), earlier,
         During::Nothing, "a partial answer (\"bytes 0-10239/20000\") to a request for the whole file",
         files(nullptr, nullptr), 0},
        {"a 206 to a request for the whole file, with Resume on", partial("bytes 0-10239/20000", Body(10240)),
         resumeOn, During::Nothing, "a partial answer (\"bytes 0-10239/20000\") to a request for the whole file",
         kept3(nullptr, std::nullopt, std::nullopt), 0, ranges({""})},
        {"error page with length", Response("404 Not Found", {{"Content-Length", "9"}}, "not found"), earlier,
         During::Nothing, "HTTP 404 Not Found", files(nullptr, nullptr), 0},
        {"error page without length", Response("500 Oops", {}, ""), earlier, During::Nothing, "HTTP 500 Oops",
         files(nullptr, nullptr), 0},
        {"redirect not followed", Response("302 Found", {{"Content-Length", "0"}}, ""), earlier,
         During::Nothing, "HTTP 302 Found", files(nullptr, nullptr), 0},
        {"no answer, connection closed", Script().close(), earlier, During::Nothing,
         "no valid answer from 127.0.0.1", files(nullptr, nullptr), 0},
        // Text from the server or the caller reaches the reason with its control bytes written out.
        {"reason phrase with a carriage return", Response("404 Not\rdone t.bin 5", {{"Content-Length", "0"}}, ""),
         earlier, During::Nothing, "HTTP 404 Not\\rdone t.bin 5", files(nullptr, nullptr), 0},
        {"length with control bytes", Response("200 OK", {{"Content-Length", "5\x1b[2J\x7f"}}, "abc"), earlier,
         During::Nothing, "invalid length \"5\\x1B[2J\\x7F\"", files(nullptr, nullptr), 0},
        // A header line is taken up to libcurl's CURL_MAX_HTTP_HEADER (less a few bytes), and no longer.
        {"a header line of 100000 bytes is taken",
         Script().send("HTTP/1.0 200 OK\r\nX-Long: " + std::string(100000, 'h') + "\r\nContent-Length: 2\r\n\r\nok"),
         earlier, During::Nothing, nullptr, files("ok", nullptr), 2},
        {"a header line of 1 MB is refused",
         Script().send("HTTP/1.0 200 OK\r\nX-Long: " + std::string(1000000, 'h') + "\r\nContent-Length: 2\r\n\r\nok"),
         earlier, During::Nothing, "a header line longer than 102400 bytes", files(nullptr, nullptr), 0},
        {"headers, then reset", Script().send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc").reset(),
         earlier, During::Nothing, "received 3 of 100 bytes", files(nullptr, "abc"), 0},
        // A body longer than its length: read to the connection's end, every byte kept in the temporary.
        {"body longer than its length", Response("200 OK", {{"Content-Length", "10"}}, "0123456789ab"), earlier,
         During::Nothing, "received 12 of 10 bytes", files(nullptr, "0123456789ab"), 0},
        {"bytes past the length after a pause",
         tvtest::Pieces("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", {"123", "45"}, 300), earlier,
         During::Nothing, "received 5 of 3 bytes", files(nullptr, "12345"), 0},
        {"complete body on a kept connection",
         Script().send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n123").sleep(10000).send("late"), earlier,
         During::Nothing, nullptr, files("123", nullptr), 3},
        // No server to answer: no request reaches ours, nothing is written.
        {"refused connection", {}, url("http://127.0.0.2/refused"), During::Nothing,
         "cannot connect to 127.0.0.2", files(nullptr, nullptr)},
        {"unresolvable host", {}, url("http://nonexistent.invalid/x"), During::Nothing,
         "cannot resolve host nonexistent.invalid", files(nullptr, nullptr)},
        {"a port past 65535 stays in the host name", {}, url("http://127.0.0.1:65536/x"), During::Nothing,
         "cannot resolve host 127.0.0.1:65536", files(nullptr, nullptr)},
        {"so is a user", {}, url("http://user@127.0.0.1/x"), During::Nothing,
         "cannot resolve host user@127.0.0.1", files(nullptr, nullptr)},
        {"no host", {}, url("/no-host"), During::Nothing, "no host in the address", files(nullptr, nullptr)},
        {"host with a line break", {}, url("http://a\ndone/x"), During::Nothing, "cannot resolve host a\\ndone",
         files(nullptr, nullptr)},
        // A setting the client refuses for a line break in a header, named; no request is sent.
        {"line break in the user agent", {}, setting(&THTTPGet::Agent, "tool\r\nX-Evil: 1"), During::Nothing, "the user agent holds a line break",
         files(nullptr, nullptr)},
        {"line break in the user name", {}, setting(&THTTPGet::UserName, "jazz\n"), During::Nothing, "the user name holds a line break",
         files(nullptr, nullptr)},
        {"line break in the referer", {}, setting(&THTTPGet::Referer, "http://portal.example/\r\nX-Evil: 1"), During::Nothing, "the referer holds a line break",
         files(nullptr, nullptr)},
        {"line break in the accepted types", {}, setting(&THTTPGet::AcceptTypes, "text/plain\r"), During::Nothing, "the accepted types hold a line break",
         files(nullptr, nullptr)},
        {"server that never answers times out", tvtest::NoAnswer(),
         [&] {
             const uint32_t oneSecond = 1000;
             return InternetSetOptionA(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &oneSecond, sizeof oneSecond) &&
                    earlier();
         },
         During::Nothing, "no answer from 127.0.0.1 in time", files(nullptr, nullptr)},
        // https and ports: the certificate and its host name verified against the CA the environment
        // names (none: the system's bundle), before the request goes out; a port written in an http or
        // https address used; redirects up to https followed and down to http refused; https proxies.
        {"https to port 443, CA from CURL_CA_BUNDLE", Ok("secure"), secure("https://localhost/file", "CURL_CA_BUNDLE"),
         During::Nothing, nullptr, files("secure", nullptr), 6},
        {"a port in an https address, CA from SSL_CERT_FILE", Ok("secure"), secure("HTTPS://127.0.0.1:8443/file"),
         During::Nothing, nullptr, files("secure", nullptr), 6},
        {"a port in an http address", Ok("port 8080"), url("http://127.0.0.1:8080/file"), During::Nothing, nullptr,
         files("port 8080", nullptr), 9},
        {"an expired certificate", {}, secure("https://127.0.0.1:4431/file"), During::Nothing,
         "certificate of 127.0.0.1:4431 refused: SSL certificate problem: certificate has expired",
         files(nullptr, nullptr)},
        {"a certificate from an unknown issuer", {}, secure("https://127.0.0.1:4433/file"), During::Nothing,
         "certificate of 127.0.0.1:4433 refused: SSL certificate problem: unable to get local issuer certificate",
         files(nullptr, nullptr)},
        {"a certificate for another name", {}, secure("https://127.0.0.1:4432/file"), During::Nothing,
         "certificate of 127.0.0.1:4432 refused: SSL: no alternative certificate subject name matches target host "
         "name '127.0.0.1'",
         files(nullptr, nullptr)},
        {"no CA named: the system's bundle does not know the test CA", {}, secure("https://127.0.0.1:8443/file", nullptr),
         During::Nothing,
         "certificate of 127.0.0.1:8443 refused: SSL certificate problem: unable to get local issuer certificate",
         files(nullptr, nullptr)},
        {"a redirect from http to https is followed", Ok("upgraded"),
         redirected("http://127.0.0.1/file", "https://127.0.0.1:8443/up"), During::Nothing, nullptr,
         files("upgraded", nullptr), 8},
        {"a redirect from https to http is refused",
         Response("302 Found", {{"Location", "http://127.0.0.1/down"}, {"Content-Length", "0"}}, ""),
         secure("https://127.0.0.1:8443/file"), During::Nothing,
         "refused a redirect from https to http (http://127.0.0.1/down)", files(nullptr, nullptr)},
        {"https through the tunnel of the proxy in https_proxy", Ok("tunnelled"),
         throughProxy("http://127.0.0.1:3129", "https://secure.velquoria.example/file"), During::Nothing, nullptr,
         files("tunnelled", nullptr), 9},
        {"the proxy in https_proxy refuses the tunnel", {},
         throughProxy("http://127.0.0.1:3128", "https://secure.velquoria.example/file"), During::Nothing,
         "the proxy opened no connection to secure.velquoria.example: CONNECT tunnel failed, response 403",
         files(nullptr, nullptr)},
        {"no_proxy: https straight to the host", Ok("direct"),
         [&] {
             setenv("no_proxy", "127.0.0.1", 1);
             return throughProxy("http://127.0.0.1:3128", "https://127.0.0.1:8443/file")();
         },
         During::Nothing, nullptr, files("direct", nullptr), 6},
        // The progress handler: what was written before it failed stays in the temporary file.
        {"progress handler that raises", slowBody, earlier, During::HandlerRaisesOnFirstProgress,
         "handler failed", files(nullptr, body.substr(0, 1025).c_str())},
        // Cancels: a cancel caught at a stop check wins; one that comes during the read that ends the
        // body is overridden by the outcome, and one after it never turns a replaced file into a failure.
        {"cancel during the body keeps the partial data",
         Script().send("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + body.substr(0, 1025)).stall(),
         earlier, During::CancelOnFirstProgress, "stopped", files(nullptr, body.substr(0, 1025).c_str())},
        {"cancel while waiting for the answer",
         Script().sleep(800).send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"), earlier,
         During::CancelWhileWaitingForTheAnswer, "stopped", files(nullptr, nullptr)},
        {"cancel during the final read is overridden", Script().send("HTTP/1.0 200 OK\r\n\r\n").sleep(1500).close(),
         earlier, During::CancelDuringTheFinalRead, nullptr, files("", nullptr)},
        {"cancel once FileName is replaced: the success stands", Ok(body), earlier,
         During::CancelOnceReplaced, nullptr, files(body.c_str(), nullptr), 3000},
        // Without a progress handler the stop check before each read is all that sees a cancel.
        {"cancel while the server stalls, with no progress handler",
         Script()
             .send("HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n" + body.substr(0, 1025))
             .sleep(500)
             .send(body.substr(1025)),
         earlier, During::CancelInAStall, "stopped", {{"out.bin", F::Regular, "earlier"}}, 0, cutAtAStopCheck},
        // The temporary file: never through a link, never shared.
        {"symbolic link planted at the temporary name",
         {},
         [&] {
             WriteFile(fx->rowDir + "/victim", "victim");
             return symlink((fx->rowDir + "/victim").c_str(), fx->Part().c_str()) == 0 && earlier();
         },
         During::Nothing,
         "cannot create {part}: Too many levels of symbolic links",
         {{"out.bin", F::Regular, "earlier"},
          {"victim", F::Regular, "victim"},
          {"out.bin.part", F::SymbolicLink}}},
        {"hard link planted at the temporary name",
         {},
         [&] {
             WriteFile(fx->rowDir + "/victim", "victim");
             return link((fx->rowDir + "/victim").c_str(), fx->Part().c_str()) == 0 && earlier();
         },
         During::Nothing,
         "{part} has another name (a hard link)",
         {{"out.bin", F::Regular, "earlier"}, {"victim", F::Regular, "victim"}}},
        {"a second transfer to the same name fails at once", slowBody, earlier,
         During::SecondTransferToSameName, nullptr, files(body.c_str(), nullptr), 3000},
        {"a stale, longer temporary file is emptied first", Ok("new"),
         [&] {
             WriteFile(fx->Part(), "stale and longer");
             return earlier();
         },
         During::Nothing, nullptr, files("new", nullptr), 3},
        {"a pipe planted at the temporary name is named as one",
         {},
         [&] { return mkfifo(fx->Part().c_str(), 0666) == 0 && earlier(); },
         During::Nothing,
         "{part} is a pipe, not a regular file",
         {{"out.bin", F::Regular, "earlier"}, {"out.bin.part", F::Fifo}}},
        // Resume. 1: a broken or stopped body is kept with its record (URL, validator, full length,
        // the bytes kept); without Resume, or without a validator, no record.
        {"resume 1: a broken body keeps its bytes and its record", served(v1, {}, 1000), resumeOn, During::Nothing,
         "received 1000 of 3000 bytes", kept3(nullptr, body.substr(0, 1000), RecordText(fileURL, v1, 3000, "1000")),
         0, ranges({""})},
        {"resume 1: a stopped body too",
         Script().send("HTTP/1.0 200 OK\r\nETag: \"v1\"\r\nContent-Length: 3000\r\n\r\n" + body.substr(0, 1025)).stall(),
         resumeOn, During::CancelOnFirstProgress, "stopped",
         kept3(nullptr, body.substr(0, 1025), RecordText(fileURL, v1, 3000, "1025"))},
        {"resume 1: Last-Modified when the ETag is weak",
         Script().send("HTTP/1.0 200 OK\r\nETag: W/\"v1\"\r\nLast-Modified: " + date +
                       "\r\nContent-Length: 3000\r\n\r\n" + body.substr(0, 100)),
         resumeOn, During::Nothing, "received 100 of 3000 bytes",
         kept3(nullptr, body.substr(0, 100), RecordText(fileURL, date, 3000, "100"))},
        {"resume 1: a folder removed and made again meanwhile gets no record",
         Script()
             .send("HTTP/1.0 200 OK\r\nETag: \"v1\"\r\nContent-Length: 3000\r\n\r\n" + body.substr(0, 1025))
             .sleep(1000)
             .send(body.substr(1025)),
         resumeOn, During::FolderRemovedAndMadeAgain, "stopped",
         {{"out.bin", F::Absent}, {"out.bin.part", F::Absent}, {"out.bin.part.resume", F::Absent}}},
        {"resume 1: no validator, no record", served({}, {}, 1000), resumeOn, During::Nothing,
         "received 1000 of 3000 bytes", kept3(nullptr, body.substr(0, 1000), std::nullopt)},
        {"resume 1: without Resume the bytes stay as before, with no record", served(v1, {}, 1000), earlier,
         During::Nothing, "received 1000 of 3000 bytes", kept3(nullptr, body.substr(0, 1000), std::nullopt)},
        // 2, 3: the kept bytes and a validator ask for the rest; a 206 from there to the recorded end
        // appends it, and progress runs from the kept bytes to the full length.
        {"resume 2, 3: the rest is asked for and appended", served(v1), kept(body.substr(0, 1000), "1000"),
         During::Nothing, nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000,
         [&] {
             ranges({"bytes=1000- if " + v1})();
             ASSERT_FALSE(fx->events.progress64.empty());
             EXPECT_EQ(fx->events.progress64.front().first, 3000);
             EXPECT_GT(fx->events.progress64.front().second, 1000);
             EXPECT_EQ(fx->events.progress64.back(), std::make_pair(int64_t{3000}, int64_t{3000}));
         }},
        {"resume 2, 3: by Last-Modified", served({}, date), kept(body.substr(0, 1000), "1000", date), During::Nothing,
         nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({"bytes=1000- if " + date})},
        {"resume 2, 3: broken again, the record says how far",
         Response("206 Partial Content",
                  {{"ETag", v1}, {"Content-Range", "bytes 1000-2999/3000"}, {"Content-Length", "2000"}},
                  body.substr(1000, 500))
             .reset(),
         kept(body.substr(0, 1000), "1000"),
         During::Nothing, "received 1500 of 3000 bytes",
         kept3(nullptr, body.substr(0, 1500), RecordText(fileURL, v1, 3000, "1500"))},
        {"resume 2, 3: offsets past 2^32",
         Response("206 Partial Content",
                  {{"ETag", "\"v1\""},
                   {"Content-Range", "bytes 1000-4999999999/5000000000"},
                   {"Content-Length", "4999999000"}},
                  "abc")
             .reset(),
         kept(body.substr(0, 1000), "1000", v1, 5000000000), During::Nothing, "received 1003 of 5000000000 bytes",
         kept3(nullptr, body.substr(0, 1000) + "abc", RecordText(fileURL, v1, 5000000000, "1003"))},
        // 4: a whole answer (the file changed, or no ranges) starts over in the same temporary file.
        {"resume 4: the file changed",
         Response("200 OK", {{"ETag", "\"v2\""}, {"Content-Length", "3000"}}, upper),
         kept(body.substr(0, 1000), "1000"), During::Nothing, nullptr,
         kept3(upper.c_str(), std::nullopt, std::nullopt), 3000, ranges({"bytes=1000- if " + v1})},
        {"resume 4: a server without ranges",
         [&] {
             tvtest::Resource r;
             r.size = 3000;
             r.etag = v1;
             r.ranges = false;
             return tvtest::Serve(r);
         }(),
         kept(body.substr(0, 1000), "1000"), During::Nothing, nullptr,
         kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({"bytes=1000- if " + v1})},
        // 5: 416, one new request without a range.
        {"resume 5: 416 starts over without a range",
         Response("416 Range Not Satisfiable", {{"Content-Range", "bytes */900"}, {"Content-Length", "0"}}, ""),
         kept(body.substr(0, 1000), "1000"), During::Nothing, nullptr,
         kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({"bytes=1000- if " + v1, ""}),
         {served(v1)}},
        {"resume 5: 416, then a failure: the record is gone",
         Response("416 Range Not Satisfiable", {{"Content-Range", "bytes */900"}, {"Content-Length", "0"}}, ""),
         kept(body.substr(0, 1000), "1000"), During::Nothing, "HTTP 404 Not Found",
         kept3(nullptr, body.substr(0, 1000), std::nullopt), 0, ranges({"bytes=1000- if " + v1, ""})},
        // 6: any other 206 fails and forgets the kept bytes.
        {"resume 6: a 206 from another start", partial("bytes 0-2999/3000", body), kept(body.substr(0, 1000), "1000"),
         During::Nothing, "the server's range starts at 0, not at 1000", kept3(nullptr, std::nullopt, std::nullopt)},
        {"resume 6: a 206 of another total", partial("bytes 1000-3999/4000", Body(3000)),
         kept(body.substr(0, 1000), "1000"), During::Nothing, "the server's file is 4000 bytes long, not 3000",
         kept3(nullptr, std::nullopt, std::nullopt)},
        {"resume 6: a 206 short of the end", partial("bytes 1000-1999/3000", body.substr(1000, 1000)),
         kept(body.substr(0, 1000), "1000"), During::Nothing,
         "the server's range \"bytes 1000-1999/3000\" does not match its length",
         kept3(nullptr, std::nullopt, std::nullopt)},
        {"resume 6: a 206 without a range", Response("206 Partial Content", {{"Content-Length", "2000"}}, body.substr(1000)),
         kept(body.substr(0, 1000), "1000"), During::Nothing, "a partial answer with the range \"\"",
         kept3(nullptr, std::nullopt, std::nullopt)},
        {"resume 6: several ranges",
         Response("206 Partial Content",
                  {{"Content-Type", "multipart/byteranges; boundary=B"}, {"Content-Length", "4"}}, "--B\n"),
         kept(body.substr(0, 1000), "1000"), During::Nothing, "the server answered with several ranges",
         kept3(nullptr, std::nullopt, std::nullopt)},
        // 7: no validator, another URL, a record that does not match the kept bytes: no range.
        // A record whose validator holds a control byte could only make a request the client refuses:
        // it is no record, and the download starts over.
        {"resume 7: a validator with a carriage return", served(v1), kept(body.substr(0, 1000), "1000", "\"v1\r\""),
         During::Nothing, nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 7: a validator with an escape", served(v1), kept(body.substr(0, 1000), "1000", "\"v\x1b" "1\""),
         During::Nothing, nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 7: a validator with a DEL", served(v1), kept(body.substr(0, 1000), "1000", "\"v1\x7f\""),
         During::Nothing, nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 7: a validator with a tab", served(v1), kept(body.substr(0, 1000), "1000", "\"v\t1\""),
         During::Nothing, nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 7: kept bytes without a record", served(v1), kept(body.substr(0, 1000), nullptr), During::Nothing,
         nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 7: another URL", served(v1), kept(body.substr(0, 1000), "1000", v1, 3000, "http://127.0.0.1/other"),
         During::Nothing, nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 7: a record of fewer bytes than are kept", served(v1), kept(body.substr(0, 1000), "900"),
         During::Nothing, nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 7: a record of another file",
         served(v1),
         [&] {
             kept(body.substr(0, 1000), "1000")();
             const std::string record = ReadFile(TOutputFile::RecordName(fx->target));
             const std::string inode = InodeOf(fx->Part());
             std::string other = record;
             other.replace(other.find(inode), inode.size(), "1 1");
             WriteFile(TOutputFile::RecordName(fx->target), other);
             return true;
         },
         During::Nothing, nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 7: a record cut short", served(v1),
         [&] {
             kept(body.substr(0, 1000), "1000")();
             const std::string record = ReadFile(TOutputFile::RecordName(fx->target));
             WriteFile(TOutputFile::RecordName(fx->target), record.substr(0, record.size() - 3));
             return true;
         },
         During::Nothing, nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 7: a whole body kept is not asked for again", served(v1), kept(body, "3000"), During::Nothing,
         nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 7: without Resume a record is not used, and goes", served(v1),
         [&] {
             kept(body.substr(0, 1000), "1000")();
             fx->get.Resume = false;
             return true;
         },
         During::Nothing, nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        // 8: the bytes a killed process left (its record never said how many) are continued; a
        // second transfer to the name still fails at once while the rest comes.
        {"resume 8: the bytes of a killed process", served(v1), kept(body.substr(0, 1000), "-"), During::Nothing,
         nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({"bytes=1000- if " + v1})},
        {"resume 8: more bytes than the record's length", served(v1), kept(body + "x", "-"), During::Nothing,
         nullptr, kept3(body.c_str(), std::nullopt, std::nullopt), 3000, ranges({""})},
        {"resume 8: a second transfer to the same name fails at once",
         tvtest::Pieces("HTTP/1.0 206 Partial Content\r\nETag: \"v1\"\r\nContent-Range: bytes 1000-2999/3000\r\n"
                        "Content-Length: 2000\r\n\r\n",
                        {body.substr(1000, 1500), body.substr(2500)}, 500),
         kept(body.substr(0, 1000), "1000"), During::SecondTransferToSameName, nullptr,
         kept3(body.c_str(), std::nullopt, std::nullopt), 3000},
        {"resume 1: a link planted at the record's name is replaced, never written through", served(v1, {}, 1000),
         [&] {
             WriteFile(fx->rowDir + "/victim", "victim");
             return symlink((fx->rowDir + "/victim").c_str(), TOutputFile::RecordName(fx->target).c_str()) == 0 &&
                    resumeOn();
         },
         During::Nothing, "received 1000 of 3000 bytes",
         {{"victim", F::Regular, "victim"},
          {"out.bin.part.resume", F::Regular, RecordText(fileURL, v1, 3000, "1000")}}},
        {"resume 1: so is a hard link", served(v1, {}, 1000),
         [&] {
             WriteFile(fx->rowDir + "/victim", "victim");
             return link((fx->rowDir + "/victim").c_str(), TOutputFile::RecordName(fx->target).c_str()) == 0 &&
                    resumeOn();
         },
         During::Nothing, "received 1000 of 3000 bytes",
         {{"victim", F::Regular, "victim"},
          {"out.bin.part.resume", F::Regular, RecordText(fileURL, v1, 3000, "1000")}}},
        {"resume 8: a long name's record fits NAME_MAX too", served(v1, {}, 1000),
         [&] {
             fx->get.Resume = true;
             return named(name251)();
         },
         During::Nothing, "received 1000 of 3000 bytes",
         {{THTTPGetThread::PartFileName(name251), F::Regular, body.substr(0, 1000)},
          {TOutputFile::RecordName(name251), F::Regular,
           "tarvenox resume 1\nurl " + fileURL + "\nvalidator " + v1 + "\nlength 3000\nfile {inode}\nheld 1000\n"}}},
        // The target, checked before the request.
        {"FileName is a folder",
         {},
         [&] { return mkdir(fx->target.c_str(), 0777) == 0; },
         During::Nothing,
         "{file} is a folder",
         {{"out.bin.part", F::Absent}}},
        {"FileName ends with a slash",
         {},
         [&] {
             fx->get.FileName = fx->target + "/";
             return true;
         },
         During::Nothing,
         "{file} is a folder",
         {{"out.bin", F::Absent}}},
        {"FileName is empty",
         {},
         [&] {
             fx->get.FileName.clear();
             return true;
         },
         During::Nothing,
         "no file name",
         {{QDir::current().filePath(".part").toStdString(), F::Absent}}},
        // Names up to NAME_MAX, whose temporary name is shortened to fit.
        {"a name of 251 bytes", Ok("long"), named(name251), During::Nothing, nullptr,
         {{name251, F::Regular, "long"}, {THTTPGetThread::PartFileName(name251), F::Absent}}, 4},
        {"a name of 255 bytes", Ok("long"), named(name255), During::Nothing, nullptr,
         {{name255, F::Regular, "long"}, {THTTPGetThread::PartFileName(name255), F::Absent}}, 4},
        {"a second transfer to the same long name fails at once", slowBody, named(name255),
         During::SecondTransferToSameName, nullptr,
         {{name255, F::Regular, body}, {THTTPGetThread::PartFileName(name255), F::Absent}}, 3000},
        {"a name past the name length limit",
         {},
         named(name256),
         During::Nothing,
         "cannot create {file}: File name too long",
         {{name256, F::Absent}, {THTTPGetThread::PartFileName(name256), F::Absent}}},
        {"FileName holding a NUL byte",
         {},
         [&] {
             fx->get.FileName = fx->target + std::string("\0.x", 3);
             return earlier();
         },
         During::Nothing,
         "the file name holds a NUL byte",
         files(nullptr, nullptr)},
        {"FileName is a pipe: written, never replaced",
         Ok(body),
         [&] {
             if (mkfifo(fx->target.c_str(), 0666) != 0)
                 return false;
             fx->pipeReader = std::make_unique<PipeReader>(fx->target, body.size());
             return true;
         },
         During::Nothing,
         nullptr,
         {{"out.bin", F::Fifo}, {"out.bin.part", F::Absent}},
         3000},
        {"FileName is a device: written, never replaced",
         Ok(body),
         [&] { return mknod(fx->target.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, // as /dev/null
         During::Nothing,
         nullptr,
         {{"out.bin", F::CharDevice}, {"out.bin.part", F::Absent}},
         3000},
        // Links at FileName: replaced when they lead to a file or nowhere, refused when they lead
        // anywhere else; a block device is refused even when named itself.
        {"a link to a file is replaced, the file kept", Ok("new"),
         linkTo([](const std::string& victim) {
             WriteFile(victim, "victim");
             return true;
         }),
         During::Nothing, nullptr, {{"out.bin", F::Regular, "new"}, {"victim", F::Regular, "victim"}}, 3},
        {"a dangling link is replaced", Ok("new"), linkTo([](const std::string&) { return true; }),
         During::Nothing, nullptr, {{"out.bin", F::Regular, "new"}, {"victim", F::Absent}}, 3},
        {"a link to a character device is refused",
         {},
         [&] { return symlink("/dev/null", fx->target.c_str()) == 0; },
         During::Nothing,
         "{file} is a link to a device",
         {{"out.bin", F::SymbolicLink, "/dev/null"}, {"out.bin.part", F::Absent}}},
        {"a link to a block device is refused",
         {},
         linkTo([&](const std::string& victim) { return mknod(victim.c_str(), S_IFBLK | 0600, noDisk) == 0; }),
         During::Nothing,
         "{file} is a link to a device",
         {{"out.bin", F::SymbolicLink}, {"out.bin.part", F::Absent}}},
        {"a link to a pipe is refused",
         {},
         linkTo([](const std::string& victim) { return mkfifo(victim.c_str(), 0666) == 0; }),
         During::Nothing,
         "{file} is a link to a pipe",
         {{"out.bin", F::SymbolicLink}, {"victim", F::Fifo}, {"out.bin.part", F::Absent}}},
        {"FileName is a block device",
         {},
         [&] { return mknod(fx->target.c_str(), S_IFBLK | 0600, noDisk) == 0; },
         During::Nothing,
         "{file} is a block device",
         {{"out.bin.part", F::Absent}}},
        // Permission bits.
        {"a replaced file keeps its permission bits",
         Ok("new"),
         [&] { return earlier() && chmod(fx->target.c_str(), 0640) == 0; },
         During::Nothing,
         nullptr,
         {{"out.bin", F::Regular, "new", 0640}},
         3},
        {"a replaced executable stays executable",
         Ok("new"),
         [&] { return earlier() && chmod(fx->target.c_str(), 0750) == 0; },
         During::Nothing,
         nullptr,
         {{"out.bin", F::Regular, "new", 0750}},
         3},
        {"a new file gets the default mode",
         Ok("new"),
         [&] {
             umask(027);
             return true;
         },
         During::Nothing,
         nullptr,
         {{"out.bin", F::Regular, "new", 0640}},
         3},
    };
    return rows;
}

// gtest's name for a row: its words joined by underscores.
std::string RowName(const ::testing::TestParamInfo<size_t>& Info) {
    std::string name;
    for (const char c : std::string(FaultRows()[Info.param].name)) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (word)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

void FaultMatrix::SetUp() {
    HTTPGetTest::SetUp();
    fx = this;
    umaskOfTheProcess = umask(022);
    umask(umaskOfTheProcess);
    for (const char* name : TlsEnvironment)
        unsetenv(name);
    ASSERT_TRUE(servers->caWritten);
    caFile = servers->caFile;
    rowDir = dir.filePath("row").toStdString();
    ASSERT_EQ(mkdir(rowDir.c_str(), 0777), 0);
    target = rowDir + "/out.bin";
    get.FileName = target;
}

void FaultMatrix::TearDown() {
    umask(umaskOfTheProcess);
    const uint32_t standardTimeout = 60000;
    InternetSetOptionA(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &standardTimeout, sizeof standardTimeout);
    for (const char* name : TlsEnvironment)
        unsetenv(name);
    fx = nullptr;
}

} // namespace

TEST_P(FaultMatrix, Row) {
    using F = FileState;
    const FaultRow& row = FaultRows()[GetParam()];
    errno = 0;
    if (!row.before()) {
        // Only what this machine does not allow (making a device node without the privilege) is a
        // skip; any other set-up that fails is the row's failure.
        const int error = errno;
        if (error == EPERM)
            GTEST_SKIP() << "cannot be set up here: " << std::strerror(error);
        FAIL() << "the row could not be set up: " << std::strerror(error);
    }
    const std::string fileName = get.FileName;
    const size_t connections = server.connectionCount();
    if (!row.script.actions.empty())
        server.enqueue(row.script);
    for (const Script& next : row.more)
        server.enqueue(next);
    requestsBefore = server.requests().size();

    if (row.during == During::CancelOnceReplaced || row.during == During::CancelInAStall) {
        // The worker then needs the UI thread only at its end.
        get.OnProgress = TOnProgressEvent();
        get.OnProgress64 = TOnProgress64Event();
    }
    if (row.during == During::HandlerRaisesOnFirstProgress)
        events.onProgress = [](int32_t) { throw Exception("handler failed"); };
    if (row.during == During::CancelOnFirstProgress)
        events.onProgress = [&](int32_t) { get.CancelDownload(); };
    get.DownloadToFile();
    switch (row.during) {
    case During::Nothing:
    case During::HandlerRaisesOnFirstProgress:
    case During::CancelOnFirstProgress:
        break;
    case During::CancelWhileWaitingForTheAnswer:
        ASSERT_TRUE(server.waitForRequests(connections + 1));
        get.CancelDownload();
        break;
    case During::CancelDuringTheFinalRead: {
        // The head comes at once; then the worker waits in its read for the end of the body.
        ASSERT_TRUE(server.waitForRequests(connections + 1));
        StandingStill waiting("http get", "", 200ms);
        ASSERT_TRUE(tvtest::ProcessEventsUntil(std::ref(waiting))) << "the worker never waited in its read";
        get.CancelDownload();
        break;
    }
    case During::CancelOnceReplaced: {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (ReadFile(target) == "earlier" && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        get.CancelDownload();
        get.OnProgress = TOnProgressEvent(&events, &Events::HandleProgress);
        get.OnProgress64 = TOnProgress64Event(&events, &Events::HandleProgress64);
        break;
    }
    case During::CancelInAStall: {
        // The first chunk reaches the temporary file within 200 ms, while the read after it waits.
        const auto partHolds = [&] {
            struct stat st {};
            return stat(Part().c_str(), &st) == 0 && st.st_size >= 1025;
        };
        ASSERT_TRUE(tvtest::ProcessEventsUntil(partHolds)) << "the first chunk never reached the file";
        get.CancelDownload();
        break;
    }
    case During::FolderRemovedAndMadeAgain: {
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !events.progress.empty(); }));
        std::filesystem::remove_all(rowDir);
        ASSERT_EQ(mkdir(rowDir.c_str(), 0777), 0);
        get.CancelDownload();
        break;
    }
    case During::SecondTransferToSameName: {
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !events.progress.empty(); }));
        THTTPGet second(nullptr);
        Events secondEvents;
        second.OnError = TNotifyEvent(&secondEvents, &Events::HandleError);
        second.OnDoneFile = TOnDoneFileEvent(&secondEvents, &Events::HandleDoneFile);
        second.URL = get.URL;
        second.FileName = fileName;
        second.DownloadToFile();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return secondEvents.Finished(); }));
        EXPECT_EQ(secondEvents.errors, 1);
        EXPECT_EQ(second.ErrorText(),
                  THTTPGetThread::PartFileName(fileName) + " is in use by another download");
        EXPECT_EQ(server.connectionCount(), connections + 1) << "the second sent no request";
        break;
    }
    }
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return events.Finished(); }, 20s)) << "no completion event";
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }));
    umask(umaskOfTheProcess);
    switch (row.during) {
    case During::CancelWhileWaitingForTheAnswer:
        EXPECT_TRUE(events.progress.empty());
        break;
    case During::HandlerRaisesOnFirstProgress:
    case During::CancelOnFirstProgress:
        EXPECT_EQ(events.progress.size(), 1u) << "no progress after the handler failed or cancelled";
        break;
    default:
        break;
    }

    if (row.error == nullptr) {
        EXPECT_EQ(events.done, 1) << get.ErrorText();
        EXPECT_EQ(events.errors, 0);
        EXPECT_EQ(get.ErrorText(), "");
        EXPECT_EQ(events.doneSender, &get);
        EXPECT_EQ(events.doneFileName, fileName);
        EXPECT_EQ(events.doneFileSize64, row.doneSize);
        EXPECT_EQ(events.doneFileSize, std::min<int64_t>(row.doneSize, INT32_MAX));
    } else {
        std::string error = row.error;
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"{part}", THTTPGetThread::PartFileName(fileName)},
              std::pair<std::string, std::string>{"{file}", fileName}})
            if (const size_t at = error.find(from); at != std::string::npos)
                error.replace(at, from.size(), to);
        EXPECT_EQ(events.done, 0);
        EXPECT_EQ(events.errors, 1);
        EXPECT_EQ(get.ErrorText(), error);
    }
    if (row.script.actions.empty()) {
        EXPECT_EQ(server.connectionCount(), connections) << "a request was sent";
    }
    for (F expected : row.after) {
        const std::string path = expected.name.front() == '/' ? expected.name : rowDir + "/" + expected.name;
        if (expected.kind == F::SymbolicLink && expected.content.empty())
            expected.content = rowDir + "/victim";
        if (const size_t at = expected.content.find("{inode}"); at != std::string::npos)
            expected.content.replace(at, 7, InodeOf(THTTPGetThread::PartFileName(fileName)));
        EXPECT_EQ(Describe(path, expected), Describe(expected)) << expected.name;
    }
    if (pipeReader) {
        EXPECT_EQ(pipeReader->Received(), Body(3000)) << "what the pipe received";
    }
    if (row.check)
        row.check();
}

INSTANTIATE_TEST_SUITE_P(Table, FaultMatrix, ::testing::Range<size_t>(0, FaultRows().size()), RowName);

// A body stopped and kept for a resume: its bytes reach the disk before the record that counts them is
// made, so that a record never claims bytes a crash could take back.
TEST_F(HTTPGetTest, KeptBytesAreSyncedBeforeTheirRecordIsMade) {
    server.enqueue(Script()
                       .send("HTTP/1.0 200 OK\r\nETag: \"v1\"\r\nContent-Length: 3000\r\n\r\n" + Body(1025))
                       .stall());
    get.Resume = true;
    events.onProgress = [&](int32_t) { get.CancelDownload(); };
    Syncs().Start(TOutputFile::RecordName(target));
    Run();
    const std::vector<SyncRecorder::Call> calls = Syncs().Stop();
    EXPECT_EQ(get.ErrorText(), "stopped");
    ASSERT_EQ(ReadFile(Part()), Body(1025));
    struct stat part {};
    ASSERT_EQ(stat(Part().c_str(), &part), 0);
    const auto countsTheBytes = [](const std::string& record) {
        return record.find("\nheld 1025\n") != std::string::npos;
    };
    // The record that counts the bytes, synced; and before it was made, the part synced whole.
    size_t recordSynced = calls.size(), partSynced = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        const SyncRecorder::Call& c = calls[i];
        if (c.ofTheRecord && countsTheBytes(c.record) && recordSynced == calls.size())
            recordSynced = i;
        if (c.device == part.st_dev && c.inode == part.st_ino && c.size == 1025 &&
            !countsTheBytes(c.record) && partSynced == calls.size())
            partSynced = i;
    }
    ASSERT_LT(recordSynced, calls.size()) << "the record of 1025 bytes was never synced";
    EXPECT_LT(partSynced, recordSynced) << "the kept bytes were not synced before their record was made";
    EXPECT_EQ(ReadFile(TOutputFile::RecordName(target)),
              "tarvenox resume 1\nurl http://127.0.0.1/file\nvalidator \"v1\"\nlength 3000\nfile " +
                  InodeOf(Part()) + "\nheld 1025\n");
}

TEST_F(HTTPGetTest, ErrorTextIsClearedWhenADownloadStarts) {
    server.enqueue(tvtest::Response("404 Not Found", {{"Content-Length", "0"}}, ""));
    Run();
    ASSERT_EQ(get.ErrorText(), "HTTP 404 Not Found");
    events = Events();
    std::string seenDuringTheNext = "?";
    events.onProgress = [&](int32_t) { seenDuringTheNext = get.ErrorText(); };
    server.enqueue(tvtest::Ok("x"));
    Run();
    EXPECT_EQ(events.done, 1);
    EXPECT_EQ(seenDuringTheNext, "");
    EXPECT_EQ(get.ErrorText(), "");
}

TEST_F(HTTPGetTest, RedirectIsFollowed) {
    server.enqueue(
        tvtest::Response("301 Moved", {{"Location", "http://127.0.0.1/moved"}, {"Content-Length", "0"}}, ""));
    server.enqueue(tvtest::Ok("moved body"));
    Run();
    EXPECT_EQ(events.done, 1);
    EXPECT_EQ(ReadFile(target), "moved body");
}

TEST_F(HTTPGetTest, ProgressAfterEveryChunkFromTheWorker) {
    for (size_t size : {size_t{1}, size_t{1024}, size_t{1025}, size_t{1026}, size_t{2050}, size_t{100000}}) {
        SCOPED_TRACE(size);
        events = Events();
        // Compared while the call runs, when the worker that Worker names is still there.
        std::vector<bool> sentByTheWorker;
        events.onProgress = [&](int32_t) {
            sentByTheWorker.push_back(get.Worker != nullptr && events.progress.back().Sender == get.Worker);
        };
        const std::string body = Body(size);
        server.enqueue(tvtest::Ok(body));
        Run();
        ASSERT_EQ(events.done, 1);
        EXPECT_EQ(ReadFile(target), body);
        ASSERT_FALSE(events.progress.empty());
        EXPECT_GE(events.progress.size(), (size + 1024) / 1025);
        EXPECT_EQ(sentByTheWorker, std::vector<bool>(events.progress.size(), true))
            << "the worker, not the component, sends progress";
        int32_t previous = 0;
        for (const auto& p : events.progress) {
            EXPECT_TRUE(p.OnUiThread);
            EXPECT_EQ(p.TotalSize, static_cast<int32_t>(size));
            EXPECT_GT(p.Readed, previous);
            EXPECT_LE(p.Readed - previous, 1025);
            previous = p.Readed;
        }
        EXPECT_EQ(previous, static_cast<int32_t>(size));
    }
}

TEST_F(HTTPGetTest, NoLengthReportsTotalSizeZero) {
    server.enqueue(tvtest::OkWithoutLength("abc"));
    Run();
    ASSERT_EQ(events.progress.size(), 1u);
    EXPECT_EQ(events.progress[0].TotalSize, 0);
    EXPECT_EQ(events.progress[0].Readed, 3);
    EXPECT_EQ(ReadFile(Part()), "abc");
}

TEST_F(HTTPGetTest, RequestCarriesTheSettings) {
    server.setDefault(tvtest::Ok(""));
    struct Row {
        const char* name;
        std::function<void(THTTPGet&)> set;
        std::vector<std::string> present, absent;
    } rows[] = {
        {"defaults",
         [](THTTPGet&) {},
         {"GET /file HTTP/1.0\r\n", "User-Agent: Brixwell HTTPGet\r\n", "Accept: */*\r\n",
          "Pragma: no-cache\r\n"},
         {"Referer:", "Authorization:", "Content-Type:", "Accept: Accept:"}},
        {"no agent, cache allowed",
         [](THTTPGet& g) {
             g.Agent.clear();
             g.UseCache = true;
         },
         {"GET /file HTTP/1.0\r\n"},
         {"User-Agent:", "Pragma:"}},
        {"accept, referer, credentials",
         [](THTTPGet& g) {
             g.AcceptTypes = "text/plain";
             g.Referer = "http://portal.example/";
             g.UserName = "jazz";
             g.Password = "rabbit";
         },
         {"Accept: text/plain\r\n", "Referer: http://portal.example/\r\n",
          "Authorization: Basic amF6ejpyYWJiaXQ=\r\n"},
         {}},
        {"post",
         [](THTTPGet& g) { g.PostQuery = "a=1&b=2"; },
         {"POST /file HTTP/1.0\r\n", "Content-Type: application/x-www-form-urlencoded\r\n",
          "\r\n\r\na=1&b=2"},
         {}},
        {"header injection refused", [](THTTPGet& g) { g.Referer = "x\r\nX-Evil: 1"; }, {}, {"X-Evil"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        THTTPGet g(nullptr);
        Events e;
        g.OnDoneFile = TOnDoneFileEvent(&e, &Events::HandleDoneFile);
        g.OnError = TNotifyEvent(&e, &Events::HandleError);
        g.URL = "http://127.0.0.1/file";
        g.FileName = target;
        row.set(g);
        const size_t before = server.requests().size();
        g.DownloadToFile();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return e.Finished(); }));
        const auto requests = server.requests();
        const std::string request = requests.size() > before ? requests.back() : std::string();
        for (const auto& p : row.present)
            EXPECT_NE(request.find(p), std::string::npos) << "missing " << p << " in\n" << request;
        for (const auto& a : row.absent)
            EXPECT_EQ(request.find(a), std::string::npos) << "unexpected " << a << " in\n" << request;
    }
}

TEST_F(HTTPGetTest, ThroughTheSystemProxy) {
    tvtest::TestHttpServer proxy(3128);
    proxy.enqueue(tvtest::Ok("via proxy"));
    setenv("http_proxy", "http://127.0.0.1:3128", 1);
    get.URL = "http://download.velquoria.example/tovrel/test.txt";
    Run();
    unsetenv("http_proxy");
    EXPECT_EQ(events.done, 1);
    EXPECT_EQ(ReadFile(target), "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_NE(proxy.requests()[0].find("GET http://download.velquoria.example"), std::string::npos);
    EXPECT_NE(proxy.requests()[0].find("/tovrel/test.txt HTTP/1.0\r\n"), std::string::npos);
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(HTTPGetTest, SecondDownloadWhileBusyIsIgnored) {
    server.enqueue(tvtest::Pieces("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n", {"abc", "def"}, 300));
    get.DownloadToFile();
    THTTPGetThread* const running = get.Worker;
    ASSERT_NE(running, nullptr);
    get.URL = "http://127.0.0.1/other";
    get.DownloadToFile();
    EXPECT_EQ(get.Worker, running);
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return events.Finished(); }));
    EXPECT_EQ(events.done, 1);
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_EQ(server.requests()[0].find("GET /file "), 0u) << "the running transfer kept its own copies";
    EXPECT_EQ(ReadFile(target), "abcdef");

    // Idle again: the next call starts a new transfer.
    events = Events();
    server.enqueue(tvtest::Ok("second"));
    Run();
    EXPECT_EQ(events.done, 1);
    EXPECT_EQ(server.connectionCount(), 2u);
    EXPECT_EQ(ReadFile(target), "second");
}

TEST_F(HTTPGetTest, DownloadFromCompletionHandlerIsIgnored) {
    server.setDefault(tvtest::Ok("x"));
    bool wasBusy = false;
    get.OnDoneFile = TOnDoneFileEvent::FromFunction([&](TObject*, std::string, int32_t) {
        wasBusy = get.Worker != nullptr;
        get.DownloadToFile();
        ++events.done;
    });
    Run();
    EXPECT_TRUE(wasBusy);
    EXPECT_EQ(get.Worker, nullptr);
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_EQ(ReadFile(target), "x");
}

TEST_F(HTTPGetTest, CompletionWithoutHandlersStillMakesIdle) {
    THTTPGet bare(nullptr);
    bare.URL = get.URL;
    bare.FileName = target;
    server.enqueue(tvtest::Ok("x"));
    bare.DownloadToFile();
    EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return bare.Worker == nullptr; }));
    EXPECT_EQ(ReadFile(target), "x");
}

TEST_F(HTTPGetTest, ChangingHandlersDuringATransfer) {
    server.enqueue(tvtest::Pieces("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n", {"abc", "def"}, 300));
    get.DownloadToFile();
    Events later;
    get.OnProgress = TOnProgressEvent(&later, &Events::HandleProgress); // next download only
    get.OnDoneFile = TOnDoneFileEvent(&later, &Events::HandleDoneFile); // read when this one ends
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }));
    EXPECT_FALSE(events.progress.empty());
    EXPECT_TRUE(later.progress.empty());
    EXPECT_EQ(later.done, 1);
    EXPECT_EQ(events.done, 0);
    EXPECT_EQ(ReadFile(target), "abcdef");
}

TEST_F(HTTPGetTest, ThreadThatCannotBeMadeReachesTheCaller) {
    ThreadTesting::FailNextCreation(EAGAIN);
    try {
        get.DownloadToFile();
        ADD_FAILURE() << "no error raised";
    } catch (const EThread& e) {
        EXPECT_EQ(e.Message(), "Thread creation error: " + SysErrorMessage(EAGAIN));
    }
    EXPECT_EQ(get.Worker, nullptr);
    // No thread was made, so nothing can come but what is already queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(events.Finished());
    EXPECT_EQ(server.connectionCount(), 0u);

    server.enqueue(tvtest::Ok("after"));
    Run();
    EXPECT_EQ(events.done, 1);
    EXPECT_EQ(ReadFile(target), "after");
}

TEST_F(HTTPGetTest, CancelWhileIdleDoesNothing) {
    get.CancelDownload();
    EXPECT_EQ(get.Worker, nullptr);
    EXPECT_FALSE(events.Finished());
}

TEST_F(HTTPGetTest, StopBeforeTheThreadStartsMeansNoNetwork) {
    std::atomic<bool> finished{false};
    bool succeeded = true;
    auto* worker =
        new THTTPGetThread("*/*", "", "http://127.0.0.1/x", target, "", "", "", "", false, false, {}, true);
    worker->SetOnTerminate(TNotifyEvent::FromFunction([&](TObject* sender) {
        succeeded = static_cast<THTTPGetThread*>(sender)->Succeeded;
        finished = true;
    }));
    worker->Terminate();
    worker->Start();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return finished.load(); }));
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(server.connectionCount(), 0u);
    EXPECT_FALSE(FileExists(Part()));
}

TEST_F(HTTPGetTest, TextMode) {
    struct Row {
        const char* name;
        std::string body;
        bool success;
    } rows[] = {
        {"empty body fails", "", false},
        {"zero bytes are kept", std::string("a\0b\0\0c", 6), true},
        {"several chunks", Body(3000), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue(tvtest::Ok(row.body));
        std::atomic<bool> finished{false};
        bool succeeded = !row.success;
        std::string text;
        auto* worker =
            new THTTPGetThread("*/*", "", "http://127.0.0.1/x", "", "", "", "", "", false, false, {}, false);
        worker->SetOnTerminate(TNotifyEvent::FromFunction([&](TObject* sender) {
            auto* w = static_cast<THTTPGetThread*>(sender);
            succeeded = w->Succeeded;
            text = w->TextResult;
            finished = true;
        }));
        worker->Start();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return finished.load(); }));
        EXPECT_EQ(succeeded, row.success);
        EXPECT_EQ(text, row.body);
    }
}

TEST_F(HTTPGetTest, WaitingModeReturnsAfterTheEventAndSleeps) {
    server.enqueue(Script().send("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nabc").sleep(1000).send("def"));
    get.WaitThread = true;
    int timerRuns = 0;
    bool ignoredCallReturned = false;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++timerRuns;
        if (timerRuns == 1) {
            get.DownloadToFile(); // busy: returns at once, and does not wait again
            ignoredCallReturned = true;
            get.WaitThread = false; // read once per call: the running wait goes on
        }
    });
    ticker.start(100);
    timespec cpuBefore{}, cpuAfter{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuBefore);
    get.DownloadToFile();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuAfter);
    EXPECT_EQ(events.done, 1) << "returned before the completion event";
    EXPECT_EQ(get.Worker, nullptr);
    EXPECT_GE(timerRuns, 3) << "the UI thread kept handling its messages";
    EXPECT_TRUE(ignoredCallReturned);
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_EQ(ReadFile(target), "abcdef");
    const double cpu = static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec) +
                       static_cast<double>(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e9;
    EXPECT_LT(cpu, 0.5) << "the wait of about a second should sleep, not spin";
}

// Waiting needs the UI thread's message loop; without one the call raises at once and starts nothing.
TEST_F(HTTPGetTest, WaitingModeWithoutAUiThreadRaisesAndStartsNothing) {
    const std::string expected = "THTTPGet: waiting mode needs the application object and its UI thread";
    for (const char* where : {"no-application", "other-thread"}) {
        SCOPED_TRACE(where);
        QProcess child;
        child.start(TV_WAIT_WITHOUT_APPLICATION,
                    {where, QString::fromStdString(get.URL), QString::fromStdString(target)});
        const bool ended = child.waitForFinished(10000);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        EXPECT_TRUE(ended) << "the wait went on";
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_EQ(child.readAllStandardOutput().toStdString(), "raised: " + expected + "\n");
    }
    EXPECT_EQ(server.connectionCount(), 0u);
    EXPECT_FALSE(FileExists(target));
    EXPECT_FALSE(FileExists(Part()));
}

TEST_F(HTTPGetTest, DestroyWhileBusyRaisesNothing) {
    server.enqueue(Script()
                       .send("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + Body(100))
                       .sleep(300)
                       .send(Body(100)));
    auto busy = std::make_unique<THTTPGet>(nullptr);
    busy->URL = get.URL;
    busy->FileName = target;
    busy->OnProgress = TOnProgressEvent(&events, &Events::HandleProgress);
    busy->OnDoneFile = TOnDoneFileEvent(&events, &Events::HandleDoneFile);
    busy->OnError = TNotifyEvent(&events, &Events::HandleError);
    busy->DownloadToFile();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !events.progress.empty(); }));
    const size_t progressSeen = events.progress.size();
    busy.reset();
    // The worker takes its next chunk and ends on its own; whatever it handed over by then is run here.
    EXPECT_TRUE(tvtest::ProcessEventsUntil([] { return TaskByName("http get").empty(); }))
        << "the worker did not end";
    QCoreApplication::processEvents();
    EXPECT_FALSE(events.Finished());
    EXPECT_EQ(events.progress.size(), progressSeen);
}

TEST_F(HTTPGetTest, OwnerDisposesOfTheComponent) {
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* owned = new THTTPGet(owner.get());
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owned->AcceptTypes, "*/*");
    EXPECT_EQ(owned->Agent, "Brixwell HTTPGet");
    EXPECT_FALSE(owned->BinaryData || owned->UseCache || owned->WaitThread);
    EXPECT_TRUE(owned->URL.empty() && owned->FileName.empty() && owned->PostQuery.empty());
    EXPECT_FALSE(owned->OnError.Assigned() || owned->OnProgress.Assigned() || owned->OnDoneFile.Assigned() ||
                 owned->OnDoneString.Assigned());
    owner.reset(); // deletes the component with it (ASan would see a leak or a double delete)
}

// --- Progress as a handler sees it -----------------------------------------------------------------
// The worker queues a record per chunk and goes on; the UI thread replays the records.

namespace {

// The figures every call must carry: one call per 1025-byte read, the last one shorter.
void ExpectEveryChunk(const std::vector<Events::Progress>& progress, size_t size, size_t calls) {
    ASSERT_EQ(progress.size(), calls);
    for (size_t i = 0; i < calls; ++i) {
        EXPECT_TRUE(progress[i].OnUiThread);
        EXPECT_EQ(progress[i].Sender, progress[0].Sender);
        EXPECT_EQ(progress[i].TotalSize, static_cast<int32_t>(size));
        ASSERT_EQ(progress[i].Readed, static_cast<int32_t>(std::min(size, 1025 * (i + 1)))) << "call " << i;
    }
}

} // namespace

// Every chunk reaches the handler once, in order, with its exact figures, also when the handler is slow
// and the worker runs far ahead of it (the bodies here are larger than the queue holds).
TEST_F(HTTPGetTest, HandlerSeesEveryChunkInOrderWithItsExactFigures) {
    struct Row {
        const char* name;
        size_t size;
        std::chrono::microseconds handlerTakes;
    };
    const Row rows[] = {
        {"one short chunk", 7, 0us},
        {"exactly two chunks", 2050, 0us},
        {"4 MiB, quick handler", 4u << 20, 0us},
        {"3 MiB, slow handler", 3u << 20, 20us},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events = Events();
        events.onProgress = [&](int32_t) { std::this_thread::sleep_for(row.handlerTakes); };
        server.enqueue(tvtest::Ok(Body(row.size)));
        Run();
        ASSERT_EQ(events.done, 1) << get.ErrorText();
        ExpectEveryChunk(events.progress, row.size, (row.size + 1024) / 1025);
        EXPECT_NE(events.progress.front().Sender, &get);
        EXPECT_TRUE(ReadFile(target) == Body(row.size)) << "the file differs from the body sent";
    }
}

// A cancel in a handler, or an exception, ends the transfer: no further call, whether the worker has
// read further or not, and also when the body was complete by the last chunk's handler.
TEST_F(HTTPGetTest, CancelOrExceptionInAHandlerEndsItsProgress) {
    struct Row {
        const char* name;
        size_t size;
        size_t at; // the call (from 1) whose handler cancels or raises
        bool raise;
        const char* error;
    };
    const Row rows[] = {
        {"cancel in the first of many calls", 2u << 20, 1, false, "stopped"},
        {"cancel half way", 200000, 100, false, "stopped"},
        {"cancel in the last call: the body was complete", 5000, 5, false, "stopped"},
        {"exception in the first of many calls", 2u << 20, 1, true, "handler failed"},
        {"exception in the last call", 5000, 5, true, "handler failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        events = Events();
        events.onProgress = [&](int32_t) {
            if (events.progress.size() != row.at)
                return;
            if (row.raise)
                throw Exception("handler failed");
            get.CancelDownload();
        };
        server.enqueue(tvtest::Ok(Body(row.size)));
        Run();
        EXPECT_EQ(events.done, 0);
        EXPECT_EQ(events.errors, 1);
        EXPECT_EQ(get.ErrorText(), row.error);
        ExpectEveryChunk(events.progress, row.size, row.at);
        EXPECT_FALSE(FileExists(target));
        // What stays in the temporary file is the start of the body, at least up to the last call.
        const std::string part = ReadFile(Part()), body = Body(row.size);
        EXPECT_GE(part.size(), std::min(row.size, 1025 * row.at));
        EXPECT_TRUE(body.compare(0, part.size(), part) == 0) << "the temporary file is not the body's start";
    }
}

// A cancel that comes after the last record has been replayed, while the worker waits for the end of
// the body, is overridden: the transfer ends as the length rule says (here a text without a length,
// whose one full chunk is read at once and whose end comes later).
TEST_F(HTTPGetTest, CancelAfterTheLastRecordDuringTheFinalReadIsOverridden) {
    const std::string body = Body(1025);
    server.enqueue(Script().send("HTTP/1.0 200 OK\r\n\r\n" + body).sleep(1200).close());
    std::atomic<bool> finished{false};
    bool succeeded = false;
    std::string text;
    auto* worker = new THTTPGetThread("*/*", "", "http://127.0.0.1/x", "", "", "", "", "", false, false,
                                      TOnProgressEvent(&events, &Events::HandleProgress), false);
    worker->SetOnTerminate(TNotifyEvent::FromFunction([&](TObject* sender) {
        auto* w = static_cast<THTTPGetThread*>(sender);
        succeeded = w->Succeeded;
        text = w->TextResult;
        finished = true;
    }));
    worker->Start();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !events.progress.empty(); }));
    // Past its last stop check, the worker waits in the read for the end of the body.
    StandingStill waiting("http get", "", 100ms);
    ASSERT_TRUE(tvtest::ProcessEventsUntil(std::ref(waiting))) << "the worker never waited in its read";
    // The worker lives until its termination handler has run here, on this thread.
    ASSERT_FALSE(finished.load()) << "the body ended before the cancel";
    worker->Terminate();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return finished.load(); }));
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(text, body);
    ASSERT_EQ(events.progress.size(), 1u);
    EXPECT_EQ(events.progress[0].Readed, 1025);
}

// While a handler holds the UI thread, the worker reads ahead only as far as the queue's bound (about
// 1 MiB) and then sleeps: the part on disk stops growing and the worker uses no processor time. The
// threads of a download carry names that top -H shows.
TEST_F(HTTPGetTest, WorkerSleepsAtTheQueueBoundWhileTheHandlerHoldsTheUiThread) {
    const size_t size = 16u << 20;
    long long partWhileHeld = -1;
    bool stoodStill = false;
    std::vector<std::string> missing;
    events.onProgress = [&](int32_t) {
        if (events.progress.size() != 1)
            return;
        // The worker fills the queue meanwhile, then sleeps; this call holds the UI thread, so the wait
        // is a plain one.
        StandingStill worker("http get", Part(), 300ms);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!(stoodStill = worker()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        partWhileHeld = worker.Size();
        // By now every thread of the download has work to do, the file writer's included.
        for (const char* name : {"http get", "http receive", "file write"})
            if (TaskByName(name).empty())
                missing.push_back(name);
    };
    server.enqueue(tvtest::Ok(Body(size)));
    Run();
    ASSERT_EQ(events.done, 1) << get.ErrorText();
    ExpectEveryChunk(events.progress, size, (size + 1024) / 1025);
    EXPECT_TRUE(ReadFile(target) == Body(size)) << "the file differs from the body sent";
    EXPECT_TRUE(missing.empty()) << "no thread named " << (missing.empty() ? "" : missing.front());
    EXPECT_TRUE(stoodStill) << "the worker went on, or spun, while the queue was full";
    EXPECT_GT(partWhileHeld, 0);
    EXPECT_LE(partWhileHeld, 2 << 20) << "the worker read on past the queue's bound";
}
