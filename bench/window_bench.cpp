// The real window against its peers: the program's TForm1 (web view and all) downloads the catalogue's
// first row through the button, the bare component (THTTPGet with a handler that does what the window's
// does, but paints nothing) downloads the same URL, and curl, wget and curl followed by an fsync of its
// file (the window syncs its file before the rename) download it too, in one process run, the order
// alternating from round to round. Prints figures; passes or fails nothing. bench/run serves the files
// and calls it:
//
//   window_bench WWW_FILE OUT_DIR ROUNDS BIG_ROUNDS PART SIZE_FILE...
//
// WWW_FILE is the file nginx serves for the window's download URL; before each size it is pointed at
// that SIZE_FILE (a symbolic link). The window reaches nginx as its HTTP proxy (http_proxy), as the peers
// do. ROUNDS rounds per size, BIG_ROUNDS for files of 1 GiB and more. PART "all": every size quiet,
// then the largest with all but two and all but one processors kept busy, then the idle and dripping
// rows (TV_BENCH_DRIP_PROXY names the proxy that drips); PART "two": the caller has confined everything
// to two processors: the first size quiet, the second with one busy program beside it. Both parts also
// time the window and the component on one file (the largest of "all", the first of "two") with the
// file's SHA-256 taken as it is written and without it, beside curl and sha256sum of the served file.

#include "app/Unit1.h"
#include "bench/BenchSupport.h"
#include "bench/WindowLikeHandler.h"
#include "platform/core/SpareBuffers.h"
#include "platform/core/testing/FileStreamTesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using bench::CpuOfSelf;
using bench::Median;
using bench::Seconds;
using bench::SpawnActions;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGiB = 1073741824.0;
const std::string kUrl =
    std::string("http://") + TARVENOX_DOWNLOAD_HOST + "/tovrel/Tarvenox/Windows/jazz2swf.zip";
const std::string kFileName = "jazz2swf.zip"; // the window's name for the first row's file

long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// The processors this process may run on: all of them, or those taskset left it.
long UsableProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return CPU_COUNT(&allowed);
}

long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Sleeps in the event loop as the program's own does (a timer wakes it now and then to look at Done).
void ProcessEventsUntil(const std::function<bool()>& done) {
    QTimer look;
    look.start(50);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Lateness of a 5 ms timer on the UI thread: each shot is armed again when it fires.
class LagMeter : public QObject {
public:
    void Start() {
        FSamples.clear();
        FOn = true;
        Arm();
    }
    void Stop() { FOn = false; }
    const std::vector<double>& Samples() const { return FSamples; } // ms late

private:
    void Arm() {
        FArmed = Clock::now();
        QTimer::singleShot(5, Qt::PreciseTimer, this, [this] {
            if (!FOn)
                return;
            const std::chrono::duration<double, std::milli> late = Clock::now() - FArmed;
            FSamples.push_back(std::max(0.0, late.count() - 5.0));
            Arm();
        });
    }
    bool FOn = false;
    Clock::time_point FArmed;
    std::vector<double> FSamples;
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    long Count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Count;
        return QObject::eventFilter(watched, event);
    }
};

struct Run {
    double Wall = 0, Cpu = 0, IdleCpus = NAN;
    long Repaints = 0;
    std::vector<double> Lag;
    bool Ok = false;
    std::string Sha256; // the component's, after a download that took one
};

// Whole-machine idle time, in processors, between two looks at /proc/stat.
class IdleMeter {
public:
    IdleMeter() : FIdle(IdleTicks()), FStart(Clock::now()) {}
    double Cpus() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - FStart).count();
        return seconds > 0 ? static_cast<double>(IdleTicks() - FIdle) /
                                 static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds
                           : NAN;
    }

private:
    // Over the processors this process may run on (all of them, or those taskset left it).
    static long long IdleTicks() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        std::ifstream stat("/proc/stat");
        std::string line;
        long long total = 0;
        while (std::getline(stat, line)) {
            int cpu = -1;
            long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
            if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld %lld", &cpu, &user, &nice, &system,
                            &idle, &iowait) == 6 &&
                cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &allowed))
                total += idle + iowait;
        }
        return total;
    }
    long long FIdle;
    Clock::time_point FStart;
};

// A peer as a child process; its CPU comes from its own resource usage. With StdoutTo, what it prints
// goes to that file.
Run RunPeer(const std::vector<std::string>& args, const std::string& file, const std::string& StdoutTo = {}) {
    fs::remove(file);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    SpawnActions actions;
    if (!StdoutTo.empty())
        posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, StdoutTo.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Run r;
    const IdleMeter idle;
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ) != 0)
        return r;
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    r.Wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.IdleCpus = idle.Cpus();
    r.Cpu = Seconds(u.ru_utime) + Seconds(u.ru_stime);
    r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

struct Peer {
    const char* Name;
    std::vector<std::string> Args; // "{file}" stands for the file
};

std::vector<Peer> Peers() {
    return {
        {"curl", {"curl", "-s", "-f", "-0", "-o", "{file}", kUrl}},
        {"wget", {"wget", "-q", "-O", "{file}", kUrl}},
        {"curl+fsync", {"sh", "-c", "curl -s -f -0 -o \"$1\" \"$2\" && sync \"$1\"", "sh", "{file}", kUrl}},
    };
}

Run RunPeer(const Peer& peer, const std::string& file) {
    std::vector<std::string> args = peer.Args;
    for (auto& a : args)
        if (a == "{file}")
            a = file;
    return RunPeer(args, file);
}

Run RunComponent(const std::string& file, LagMeter& lag) {
    fs::remove(file);
    WindowLikeHandler handler;
    THTTPGet get(nullptr);
    get.URL = kUrl;
    get.FileName = file;
    get.OnProgress = TOnProgressEvent(&handler, &WindowLikeHandler::Progress);
    get.OnDoneFile = TOnDoneFileEvent(&handler, &WindowLikeHandler::Done);
    get.OnError = TNotifyEvent(&handler, &WindowLikeHandler::Error);
    Run r;
    const double cpu0 = CpuOfSelf();
    const IdleMeter idle;
    lag.Start();
    const auto t0 = Clock::now();
    get.DownloadToFile();
    ProcessEventsUntil([&] { return handler.Finished; });
    r.Wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.IdleCpus = idle.Cpus();
    lag.Stop();
    r.Cpu = CpuOfSelf() - cpu0;
    ProcessEventsUntil([&] { return get.Worker == nullptr; });
    r.Ok = handler.Ok;
    r.Sha256 = get.Sha256();
    r.Repaints = handler.Repaints;
    r.Lag = lag.Samples();
    return r;
}

// The window: the bell is not played (it would only add its own length), and its call marks the end,
// since the window rings it once the file is complete.
Clock::time_point gBellAt;
bool gBellRang = false;
bool NoBell(const char*, void*, uint32_t) {
    gBellAt = Clock::now();
    gBellRang = true;
    return true;
}

const std::string kFailedText = "Pobieranie nie powiodło się!";

void ClickDownload(TForm1* form) {
    gBellRang = false;
    QTest::mouseClick(form->Button1->Button(), Qt::LeftButton);
}

bool WindowDone(TForm1* form) {
    return gBellRang || form->StatusBar1->Panels()->Items(1)->Text() == kFailedText;
}

Run RunWindow(TForm1* form, PaintCounter& paints, LagMeter& lag) {
    fs::remove(kFileName);
    Run r;
    const long paints0 = paints.Count;
    const double cpu0 = CpuOfSelf();
    const IdleMeter idle;
    lag.Start();
    const auto t0 = Clock::now();
    ClickDownload(form);
    ProcessEventsUntil([&] { return WindowDone(form); });
    const auto t1 = gBellRang ? gBellAt : Clock::now();
    r.IdleCpus = idle.Cpus();
    lag.Stop();
    r.Cpu = CpuOfSelf() - cpu0;
    r.Repaints = paints.Count - paints0;
    r.Wall = std::chrono::duration<double>(t1 - t0).count();
    ProcessEventsUntil([&] { return form->pobieraj->Worker == nullptr; });
    r.Ok = gBellRang;
    r.Sha256 = form->pobieraj->Sha256();
    r.Lag = lag.Samples();
    return r;
}

struct Summary {
    double Wall = NAN, Min = NAN, Max = NAN, CpuPerGiB = NAN, Repaints = NAN, LagP50 = NAN, LagP99 = NAN,
           IdleCpus = NAN;
    int Failed = 0;
};

Summary Summarize(const std::vector<Run>& runs, double bytes) {
    Summary s;
    std::vector<double> wall, cpu, repaints, lag, idle;
    for (const Run& r : runs) {
        if (!r.Ok) {
            ++s.Failed;
            continue;
        }
        wall.push_back(r.Wall);
        cpu.push_back(r.Cpu * kGiB / bytes);
        repaints.push_back(static_cast<double>(r.Repaints));
        lag.insert(lag.end(), r.Lag.begin(), r.Lag.end());
        idle.push_back(r.IdleCpus);
    }
    s.Wall = Median(wall);
    if (!wall.empty()) {
        s.Min = *std::min_element(wall.begin(), wall.end());
        s.Max = *std::max_element(wall.begin(), wall.end());
    }
    s.CpuPerGiB = Median(cpu);
    s.Repaints = Median(repaints);
    s.LagP50 = Percentile(lag, 50);
    s.LagP99 = Percentile(lag, 99);
    s.IdleCpus = Median(idle);
    return s;
}

// Busy programs beside the download, started from the shell as a user would; stopped when this goes.
class Load {
public:
    explicit Load(int processes) {
        const char* argv[] = {"sh", "-c", "while :; do :; done", nullptr};
        for (int i = 0; i < processes; ++i) {
            pid_t pid = 0;
            if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0)
                FPids.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : FPids)
            kill(pid, SIGKILL);
        for (pid_t pid : FPids)
            waitpid(pid, nullptr, 0);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<pid_t> FPids;
};

void PrintHeader() {
    std::printf("%-8s %-11s %8s %15s %7s %9s %7s %8s %8s %8s %6s %6s\n", "size", "who", "median s",
                "min-max s", "x curl", "CPU s/GiB", "x curl", "repaints", "lag p50", "lag p99", "idle",
                "failed");
}

void PrintRow(const std::string& size, const char* who, const Summary& s, const Summary* curl) {
    char range[32];
    std::snprintf(range, sizeof range, "%.3f-%.3f", s.Min, s.Max);
    const bool isCurl = curl == nullptr;
    std::printf("%-8s %-11s %8.3f %15s %7.2f %9.2f %7.2f ", size.c_str(), who, s.Wall, range,
                isCurl ? 1.0 : curl->Wall / s.Wall, s.CpuPerGiB,
                isCurl ? 1.0 : s.CpuPerGiB / curl->CpuPerGiB);
    if (std::isnan(s.LagP50))
        std::printf("%8s %8s %8s ", "", "", "");
    else
        std::printf("%8.0f %6.2fms %6.2fms ", s.Repaints, s.LagP50, s.LagP99);
    std::printf("%6.1f %6d\n", s.IdleCpus, s.Failed);
    std::fflush(stdout);
}

std::string SizeName(double bytes) {
    char text[32];
    if (bytes >= kGiB)
        std::snprintf(text, sizeof text, "%.0f GiB", bytes / kGiB);
    else
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / 1048576.0);
    return text;
}

// The first word of a file: the digest sha256sum printed.
std::string FirstWord(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    return word;
}

void PrintDigestHeader() {
    std::printf("%-8s %-18s %8s %15s %7s %9s %6s\n", "size", "who", "median s", "min-max s", "CPU s",
                "CPU s/GiB", "failed");
}

void PrintDigestRow(const std::string& size, const char* who, const Summary& s, double bytes) {
    char range[32];
    std::snprintf(range, sizeof range, "%.3f-%.3f", s.Min, s.Max);
    std::printf("%-8s %-18s %8.3f %15s %7.2f %9.2f %6d\n", size.c_str(), who, s.Wall, range,
                s.CpuPerGiB * bytes / kGiB, s.CpuPerGiB, s.Failed);
}

// The median over the rounds where both succeeded of With's figure over Without's.
double MedianRatio(const std::vector<Run>& with, const std::vector<Run>& without, double Run::*figure) {
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(with.size(), without.size()); ++i)
        if (with[i].Ok && without[i].Ok && without[i].*figure > 0)
            ratios.push_back(with[i].*figure / without[i].*figure);
    return Median(ratios);
}

struct Bench {
    TForm1* Form;
    PaintCounter& Paints;
    LagMeter& Lag;
    fs::path Out;
    std::string WwwFile;

    // Rounds of the window, the component (when asked) and the peers on one file, alternating which
    // goes first; prints a row each.
    void Rows(const std::string& sizeFile, int rounds, bool withPeers, bool withComponent,
              const char* label) {
        fs::remove(WwwFile);
        fs::create_symlink(fs::absolute(sizeFile), WwwFile);
        const double bytes = static_cast<double>(FileSize(sizeFile));
        const std::vector<Peer> peers = withPeers ? Peers() : std::vector<Peer>{Peers().front()};
        std::vector<std::vector<Run>> peerRuns(peers.size());
        std::vector<Run> window, component;
        const std::string peerFile = (Out / "peer.bin").string();
        const std::string componentFile = (Out / "component" / kFileName).string();
        for (int i = 0; i < rounds; ++i) {
            auto ours = [&] {
                window.push_back(RunWindow(Form, Paints, Lag));
                if (window.back().Ok && FileSize(kFileName) != static_cast<long>(bytes))
                    window.back().Ok = false;
                if (withComponent)
                    component.push_back(RunComponent(componentFile, Lag));
            };
            if (i % 2 == 0)
                ours();
            for (size_t p = 0; p < peers.size(); ++p)
                peerRuns[p].push_back(RunPeer(peers[p], peerFile));
            if (i % 2 == 1)
                ours();
        }
        fs::remove(peerFile);
        fs::remove(kFileName);
        fs::remove(componentFile);
        const std::string name = SizeName(bytes);
        std::printf("%s, %d rounds:\n", label, rounds);
        const Summary curl = Summarize(peerRuns[0], bytes);
        for (size_t p = 0; p < peers.size(); ++p)
            PrintRow(name, peers[p].Name, Summarize(peerRuns[p], bytes), p == 0 ? nullptr : &curl);
        PrintRow(name, "window", Summarize(window, bytes), &curl);
        if (withComponent)
            PrintRow(name, "component", Summarize(component, bytes), &curl);
    }

    // The window and the component on one file with the file's SHA-256 taken as it is written and
    // without it, and curl and sha256sum of the served file, the order turned round from round to
    // round; prints a row each, the ratios, and whether the digests taken are sha256sum's.
    void DigestRows(const std::string& sizeFile, int rounds, const char* label) {
        fs::remove(WwwFile);
        fs::create_symlink(fs::absolute(sizeFile), WwwFile);
        const double bytes = static_cast<double>(FileSize(sizeFile));
        const std::string peerFile = (Out / "peer.bin").string();
        const std::string componentFile = (Out / "component" / kFileName).string();
        const std::string sumFile = (Out / "sha256sum.txt").string();
        enum Kind { WindowOn, WindowOff, ComponentOn, ComponentOff, Curl, Sum, Kinds };
        std::vector<std::vector<Run>> runs(Kinds);
        std::vector<std::string> served; // sha256sum's digest of the served file, each round
        auto one = [&](int kind) {
            Run r;
            switch (kind) {
            case WindowOn:
            case WindowOff:
                FileStreamTesting::SetDigests(kind == WindowOn);
                r = RunWindow(Form, Paints, Lag);
                if (r.Ok && FileSize(kFileName) != static_cast<long>(bytes))
                    r.Ok = false;
                break;
            case ComponentOn:
            case ComponentOff:
                FileStreamTesting::SetDigests(kind == ComponentOn);
                r = RunComponent(componentFile, Lag);
                if (r.Ok && FileSize(componentFile) != static_cast<long>(bytes))
                    r.Ok = false;
                break;
            case Curl:
                r = RunPeer(Peers().front(), peerFile);
                break;
            default:
                r = RunPeer({"sha256sum", fs::absolute(sizeFile).string()}, sumFile, sumFile);
                served.push_back(r.Ok ? FirstWord(sumFile) : std::string());
                break;
            }
            FileStreamTesting::SetDigests(true);
            runs[kind].push_back(std::move(r));
        };
        for (int i = 0; i < rounds; ++i)
            for (int k = 0; k < Kinds; ++k)
                one(i % 2 == 0 ? k : Kinds - 1 - k);
        fs::remove(peerFile);
        fs::remove(kFileName);
        fs::remove(componentFile);
        fs::remove(sumFile);

        // The digests: each one taken must be sha256sum's of the served file, and none is taken while off.
        const std::string expected = served.empty() ? std::string() : served.front();
        bool sumsAgree = !expected.empty();
        for (const std::string& d : served)
            sumsAgree = sumsAgree && d == expected;
        auto matching = [&](std::vector<Run>& on) {
            int same = 0;
            for (Run& r : on) {
                if (r.Ok && r.Sha256 == expected)
                    ++same;
                else
                    r.Ok = false; // a wrong digest is a failed download
            }
            return same;
        };
        auto noneTaken = [](const std::vector<Run>& off) {
            return std::all_of(off.begin(), off.end(), [](const Run& r) { return r.Sha256.empty(); });
        };
        const int windowSame = matching(runs[WindowOn]);
        const int componentSame = matching(runs[ComponentOn]);

        const std::string name = SizeName(bytes);
        std::printf("%s, %d rounds:\n", label, rounds);
        PrintDigestHeader();
        const char* names[Kinds] = {"window, digest",  "window, none", "component, digest",
                                    "component, none", "curl",         "sha256sum"};
        Summary s[Kinds];
        for (int k = 0; k < Kinds; ++k) {
            s[k] = Summarize(runs[k], bytes);
            PrintDigestRow(name, names[k], s[k], bytes);
        }
        const double toSeconds = bytes / kGiB;
        const double curlCpu = s[Curl].CpuPerGiB * toSeconds, sumCpu = s[Sum].CpuPerGiB * toSeconds;
        std::printf("%-8s %-18s %8s %15s %7.2f %9.2f\n", name.c_str(), "curl + sha256sum", "", "",
                    curlCpu + sumCpu, s[Curl].CpuPerGiB + s[Sum].CpuPerGiB);
        std::printf("sha256sum of the served file: %s%s; digest taken right: window %d of %zu, component %d "
                    "of %zu; none taken without it: %s\n",
                    expected.empty() ? "(none)" : expected.c_str(), sumsAgree ? "" : " (its runs disagree)",
                    windowSame, runs[WindowOn].size(), componentSame, runs[ComponentOn].size(),
                    noneTaken(runs[WindowOff]) && noneTaken(runs[ComponentOff]) ? "yes" : "NO");
        for (const auto& [who, on, off] : {std::tuple{"window", WindowOn, WindowOff},
                                           std::tuple{"component", ComponentOn, ComponentOff}}) {
            const double cpuOn = s[on].CpuPerGiB * toSeconds, cpuOff = s[off].CpuPerGiB * toSeconds;
            std::printf("%s: time with the digest over without x%.3f (median of the rounds' ratios x%.3f; "
                        "asked: at most x1.05); CPU with it %.2f s, without %.2f s (+%.2f s; sha256sum "
                        "%.2f s), against curl + sha256sum %.2f s: x%.2f (asked: at most x1.00)\n",
                        who, s[on].Wall / s[off].Wall, MedianRatio(runs[on], runs[off], &Run::Wall), cpuOn,
                        cpuOff, cpuOn - cpuOff, sumCpu, curlCpu + sumCpu, cpuOn / (curlCpu + sumCpu));
        }
        std::fflush(stdout);
    }
};

// The busiest threads of this process over Seconds, as percent of one processor.
std::string BusiestThreads(const std::function<void()>& During, double Seconds) {
    auto look = [] {
        std::vector<std::pair<std::string, long long>> tasks;
        for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
            std::string comm;
            std::getline(std::ifstream(entry.path() / "comm"), comm);
            long long ns = 0;
            std::ifstream(entry.path() / "schedstat") >> ns;
            tasks.emplace_back(entry.path().filename().string() + " " + comm, ns);
        }
        return tasks;
    };
    const auto before = look();
    const auto t0 = Clock::now();
    During();
    ProcessEventsUntil([&] { return std::chrono::duration<double>(Clock::now() - t0).count() >= Seconds; });
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<std::pair<double, std::string>> use;
    for (const auto& [task, ns] : look()) {
        long long was = 0;
        for (const auto& [t, n] : before)
            if (t == task)
                was = n;
        use.emplace_back(static_cast<double>(ns - was) / 1e9 / wall * 100, task.substr(task.find(' ') + 1));
    }
    std::sort(use.rbegin(), use.rend());
    std::string text;
    for (size_t i = 0; i < std::min<size_t>(3, use.size()); ++i) {
        char one[64];
        std::snprintf(one, sizeof one, "%s%s %.1f %%", i ? ", " : "", use[i].second.c_str(), use[i].first);
        text += one;
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: window_bench WWW_FILE OUT_DIR ROUNDS BIG_ROUNDS PART SIZE_FILE...\n");
        return 2;
    }
    const std::string wwwFile = argv[1];
    const fs::path out = argv[2];
    const int rounds = std::max(1, std::atoi(argv[3]));
    const int bigRounds = std::max(1, std::atoi(argv[4]));
    const std::string part = argv[5];
    std::vector<std::string> sizes(argv + 6, argv + argc);

    // The web view goes to no proxy, so that it never asks our server; the downloads do.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-proxy-server", 1);
    TApplication program(argc, argv);
    Application->Initialize();
    TForm1::PlaySound = &NoBell;
    fs::create_directories(out / "window");
    fs::create_directories(out / "component");
    fs::current_path(out / "window");

    TForm1* form = nullptr;
    Application->CreateForm(form);
    form->Show();
    if (!QTest::qWaitForWindowExposed(form->Window(), 10000))
        std::fprintf(stderr, "window_bench: the window was not exposed within 10 s\n");
    // Let the web view settle (it shows its error page: the portal is not served here).
    QTest::qWait(2000);
    // The user's way there: the Downloader page, a click on the first row.
    form->PageControl1->SetActivePage(form->TabSheet2);
    QTest::qWait(200);
    QTreeWidget* tree = form->down->Tree();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualItemRect(tree->topLevelItem(0)).center());
    // The gauge's paints: its own widget's, or those of a child that draws it.
    PaintCounter paints;
    QWidget* gauge = form->Gauge1->Widget();
    gauge->installEventFilter(&paints);
    for (QWidget* child : gauge->findChildren<QWidget*>())
        child->installEventFilter(&paints);
    LagMeter lag;
    Bench bench{form, paints, lag, out, wwwFile};
    const long cpus = UsableProcessors();
    auto roundsFor = [&](const std::string& size) {
        return static_cast<double>(FileSize(size)) >= kGiB ? bigRounds : rounds;
    };

    std::printf("build type: %s; window platform: %s; %ld CPUs usable; ROUNDS=%d, %d for 1 GiB and more\n",
                TV_BUILD_TYPE, qPrintable(QGuiApplication::platformName()), cpus, rounds, bigRounds);
    std::printf("x curl: curl's median time over this one's (above 1: faster than curl), this one's CPU over "
                "curl's; CPU is the whole process's; idle: processors idle, median over the runs\n");
    if (part == "two") {
        std::printf(
            "all confined to two processors (taskset -c 0,1: the server, the window and the peers)\n");
        PrintHeader();
        bench.Rows(sizes[0], roundsFor(sizes[0]), true, false, "two processors, quiet");
        bench.DigestRows(sizes[0], roundsFor(sizes[0]), "two processors, quiet, the file's digest");
        if (sizes.size() > 1) {
            Load load(1);
            bench.Rows(sizes[1], roundsFor(sizes[1]), false, false, "two processors, one busy program");
        }
        fs::remove(wwwFile);
        delete form;
        return 0;
    }

    PrintHeader();
    const long rss0 = PeakRssKiB();
    long rssAfterFirst = -1;
    for (const std::string& size : sizes) {
        bench.Rows(size, roundsFor(size), true, true, "quiet");
        if (rssAfterFirst < 0)
            rssAfterFirst = PeakRssKiB();
    }
    const long rssAfterLast = PeakRssKiB();
    std::printf("peak RSS: %.1f MiB before the first download, growth from the first size to the last: %.1f "
                "MiB; buffers kept between downloads: %.2f MiB\n",
                static_cast<double>(rss0) / 1024, static_cast<double>(rssAfterLast - rssAfterFirst) / 1024,
                static_cast<double>(SpareBuffers::Kept()) / (1024 * 1024));
    const std::string& last = sizes.back();
    bench.DigestRows(last, roundsFor(last), "quiet, the file's digest");
    for (long free : {2L, 1L}) {
        if (cpus <= free)
            continue;
        Load load(static_cast<int>(cpus - free));
        char label[96];
        std::snprintf(label, sizeof label, "%ld busy programs (all but %ld processor%s free)", cpus - free,
                      free, free > 1 ? "s" : "");
        bench.Rows(last, roundsFor(last), false, false, label);
    }

    // The busiest threads while the window idles, and while a download trickles in.
    std::printf("idle window, 5 s: busiest threads %s\n", BusiestThreads([] {}, 5).c_str());
    if (const char* drip = getenv("TV_BENCH_DRIP_PROXY")) {
        const std::string proxy = getenv("http_proxy") ? getenv("http_proxy") : "";
        setenv("http_proxy", drip, 1);
        fs::remove(kFileName);
        const std::string busiest = BusiestThreads([&] { ClickDownload(form); }, 5);
        std::printf("server dripping 1 KiB every 100 ms, 5 s: busiest threads %s\n", busiest.c_str());
        ProcessEventsUntil([&] { return WindowDone(form) && form->pobieraj->Worker == nullptr; });
        setenv("http_proxy", proxy.c_str(), 1);
        fs::remove(kFileName);
    }
    fs::remove(wwwFile);
    delete form;
    return 0;
}
