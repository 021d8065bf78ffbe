// Throughput of THTTPGet against curl on the same server, and the cost of one progress hand-over.
// Prints figures; passes or fails nothing. bench/run starts the server and calls it:
//
//   download_bench URL OUTPUT_DIR [ROUNDS [SERVED_FILE]]
//   download_bench URL OUTPUT_DIR once     one download with the handler, its seconds only: for timing
//                                          one build against another from outside
//
// The URL is fetched through the system proxy (http_proxy), as the window does. With SERVED_FILE (the
// file the server sends for URL), it also times the component with the file's SHA-256 taken as it is
// written and without it, beside curl and sha256sum of SERVED_FILE, and checks the digest taken against
// sha256sum's.

#include "bench/BenchSupport.h"
#include "bench/WindowLikeHandler.h"
#include "download/HTTPGet.h"
#include "platform/core/testing/FileStreamTesting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::CpuOfSelf;
using bench::Median;
using bench::Seconds;
using bench::SpawnActions;

// A file that cannot be examined counts as 0 bytes, which makes the rates in main come out as 0.
double FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
}

// Sleeps in the event loop; a timer wakes it now and then to look at Done, for a change that comes
// with no event of its own (the worker let go after its last hand-over).
void WaitFor(const std::function<bool()>& done) {
    QTimer look;
    look.start(50);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Seconds for one download through THTTPGet; chunks counted in *chunks.
double DownloadWithComponent(const std::string& url, const std::string& file, bool withHandler,
                             long* chunks) {
    WindowLikeHandler handler;
    THTTPGet get(nullptr);
    get.URL = url;
    get.FileName = file;
    if (withHandler)
        get.OnProgress = TOnProgressEvent(&handler, &WindowLikeHandler::Progress);
    get.OnDoneFile = TOnDoneFileEvent(&handler, &WindowLikeHandler::Done);
    get.OnError = TNotifyEvent(&handler, &WindowLikeHandler::Error);
    QElapsedTimer t;
    t.start();
    get.DownloadToFile();
    WaitFor([&] { return handler.Finished; });
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    if (!handler.Ok)
        std::fprintf(stderr, "download failed: %s\n", url.c_str());
    if (chunks)
        *chunks = handler.Chunks;
    WaitFor([&] { return get.Worker == nullptr; }); // the worker goes before the component it reports to
    return s;
}

double DownloadWithCurl(const std::string& url, const std::string& file) {
    QProcess curl;
    QElapsedTimer t;
    t.start();
    // -f turns an HTTP error into a failing exit code and -0 asks for HTTP/1.0. The time includes
    // starting the process.
    curl.start("curl", {"-s", "-f", "-0", "-o", QString::fromStdString(file), QString::fromStdString(url)});
    curl.waitForFinished(-1);
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    if (curl.exitCode() != 0)
        std::fprintf(stderr, "curl failed (%d)\n", curl.exitCode());
    return s;
}

// A worker that hands a no-op over to the UI thread Count times.
class HandOverThread : public TThread {
public:
    // Created suspended, so that FCount is set before Execute can read it; HandOverMicroseconds
    // starts it.
    explicit HandOverThread(long count) : TThread(true), FCount(count) {}
    std::atomic<bool> Done{false};
    double Seconds = 0;

protected:
    void Execute() override {
        QElapsedTimer t;
        t.start();
        long sink = 0;
        for (long i = 0; i < FCount; ++i)
            Synchronize([&sink] { ++sink; });
        Seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
        Done = true;
    }

private:
    long FCount;
};

double HandOverMicroseconds(long count) {
    HandOverThread thread(count);
    thread.Start();
    WaitFor([&] { return thread.Done.load(); });
    // Joins the worker before Seconds is read and the thread object goes out of scope.
    thread.WaitFor();
    // 0.1 s for 20000 calls, for example, is 5 microseconds each.
    return thread.Seconds * 1e6 / static_cast<double>(count);
}

// The shortest time counts, as disturbances from the rest of the machine add to a run. v must not
// be empty; main makes at least one round.
double Best(std::vector<double> v) {
    return *std::min_element(v.begin(), v.end());
}

struct Timing {
    double Wall = NAN, Cpu = NAN;
    bool Ok = false;
    std::string Sha256;
};

// One download through THTTPGet, the file's digest taken or not, with the whole process's CPU.
Timing ComponentTimed(const std::string& url, const std::string& file, bool digest) {
    FileStreamTesting::SetDigests(digest);
    WindowLikeHandler handler;
    THTTPGet get(nullptr);
    get.URL = url;
    get.FileName = file;
    get.OnProgress = TOnProgressEvent(&handler, &WindowLikeHandler::Progress);
    get.OnDoneFile = TOnDoneFileEvent(&handler, &WindowLikeHandler::Done);
    get.OnError = TNotifyEvent(&handler, &WindowLikeHandler::Error);
    Timing t;
    const double cpu0 = CpuOfSelf();
    QElapsedTimer clock;
    clock.start();
    get.DownloadToFile();
    WaitFor([&] { return handler.Finished; });
    t.Wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    t.Cpu = CpuOfSelf() - cpu0;
    WaitFor([&] { return get.Worker == nullptr; });
    FileStreamTesting::SetDigests(true);
    t.Ok = handler.Ok;
    t.Sha256 = get.Sha256();
    return t;
}

// A child process with its own CPU; what it prints goes to StdoutTo.
Timing ChildTimed(std::vector<std::string> args, const std::string& StdoutTo) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, StdoutTo.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Timing t;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ) != 0)
        return t;
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    t.Wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    t.Cpu = Seconds(u.ru_utime) + Seconds(u.ru_stime);
    t.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}

// The component with the digest and without it, curl and sha256sum of the served file, the order turned
// round from round to round; prints medians, the ratios and whether the digest taken is sha256sum's.
void DigestRows(const std::string& url, const std::string& dir, const std::string& served, int rounds) {
    const std::string file = dir + "/bench.bin", sumFile = dir + "/sha256sum.txt";
    enum Kind { On, Off, Curl, Sum, Kinds };
    std::vector<std::vector<Timing>> runs(Kinds);
    for (int i = 0; i < rounds; ++i)
        for (int k = 0; k < Kinds; ++k) {
            const int kind = i % 2 == 0 ? k : Kinds - 1 - k;
            Timing t;
            if (kind == On || kind == Off)
                t = ComponentTimed(url, file, kind == On);
            else if (kind == Curl)
                t = ChildTimed({"curl", "-s", "-f", "-0", "-o", dir + "/curl.bin", url}, "/dev/null");
            else {
                t = ChildTimed({"sha256sum", served}, sumFile);
                std::ifstream(sumFile) >> t.Sha256;
            }
            runs[kind].push_back(std::move(t));
        }
    const std::string expected = runs[Sum].front().Sha256;
    int same = 0, noneWithout = 0;
    for (const Timing& t : runs[On])
        same += t.Ok && !expected.empty() && t.Sha256 == expected;
    for (const Timing& t : runs[Off])
        noneWithout += t.Sha256.empty();
    auto median = [&](int kind, double Timing::*figure) {
        std::vector<double> v;
        for (const Timing& t : runs[kind])
            if (t.Ok)
                v.push_back(t.*figure);
        return Median(v);
    };
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i)
        if (runs[On][i].Ok && runs[Off][i].Ok)
            ratios.push_back(runs[On][i].Wall / runs[Off][i].Wall);
    const char* names[Kinds] = {"THTTPGet, digest", "THTTPGet, none", "curl", "sha256sum"};
    std::printf("the file's digest, median of %d rounds:\n", rounds);
    for (int k = 0; k < Kinds; ++k)
        std::printf("%-26s %8.3f s wall %8.2f s CPU\n", names[k], median(k, &Timing::Wall),
                    median(k, &Timing::Cpu));
    const double cpuOn = median(On, &Timing::Cpu),
                 peers = median(Curl, &Timing::Cpu) + median(Sum, &Timing::Cpu);
    std::printf("%-26s %8s        %8.2f s CPU\n", "curl + sha256sum", "", peers);
    std::printf(
        "sha256sum of the served file: %s; digest taken right %d of %d; none taken without it %d of %d\n",
        expected.empty() ? "(none)" : expected.c_str(), same, rounds, noneWithout, rounds);
    std::printf(
        "THTTPGet: time with the digest over without x%.3f (median of the rounds' ratios x%.3f; asked: at "
        "most x1.05); CPU with it over curl + sha256sum x%.2f (asked: at most x1.00)\n",
        median(On, &Timing::Wall) / median(Off, &Timing::Wall), Median(ratios), cpuOn / peers);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: download_bench URL OUTPUT_DIR [ROUNDS]\n");
        return 2;
    }
    const std::string url = argv[1];
    const std::string dir = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string file = dir + "/bench.bin";
    if (argc > 3 && std::string(argv[3]) == "once") {
        std::printf("%.3f s\n", DownloadWithComponent(url, file, true, nullptr));
        return 0;
    }

    std::vector<double> withHandler, without, curl;
    long chunks = 0;
    for (int i = 0; i < rounds; ++i) {
        curl.push_back(DownloadWithCurl(url, dir + "/curl.bin"));
        withHandler.push_back(DownloadWithComponent(url, file, true, &chunks));
        without.push_back(DownloadWithComponent(url, file, false, nullptr));
    }
    const double bytes = FileSize(file);
    const double mb = bytes / 1e6;
    const double curlRate = mb / Best(curl), handlerRate = mb / Best(withHandler),
                 bareRate = mb / Best(without);
    std::printf("body: %.1f MB, %ld progress notifications, best of %d rounds\n", mb, chunks, rounds);
    std::printf("curl:                       %8.1f MB/s\n", curlRate);
    std::printf("THTTPGet, progress handler: %8.1f MB/s  (%.2f x curl)\n", handlerRate,
                handlerRate / curlRate);
    std::printf("THTTPGet, no handler:       %8.1f MB/s  (%.2f x curl)\n", bareRate, bareRate / curlRate);
    std::printf("Synchronize round trip:     %8.2f us (no-op, 20000 calls)\n", HandOverMicroseconds(20000));
    if (chunks > 0)
        std::printf("progress share of a chunk:  %8.3f us per chunk (with minus without handler)\n",
                    (Best(withHandler) - Best(without)) * 1e6 / static_cast<double>(chunks));
    if (argc > 4)
        DigestRows(url, dir, argv[4], rounds);
    return 0;
}
