// The real window against curl: the program's TForm1 (web view and all) downloads the catalogue's first
// row through the button, the bare component (THTTPGet with a handler that does what the window's does,
// but paints nothing) downloads the same URL, and curl downloads it too, in turns, in one process run.
// Prints figures; passes or fails nothing. bench/run serves the files and calls it:
//
//   window_bench WWW_FILE OUT_DIR ROUNDS BIG_ROUNDS LOAD_PROCESSES SIZE_FILE...
//
// WWW_FILE is the file nginx serves for the window's download URL; before each size it is pointed at
// that SIZE_FILE (a symbolic link). The window reaches nginx as its HTTP proxy (http_proxy), as curl
// does. ROUNDS rounds per size (medians), BIG_ROUNDS for files of 1 GiB and more; the largest size is
// then run again with LOAD_PROCESSES busy processes on the machine.

#include "app/Unit1.h"
#include "bench/WindowLikeHandler.h"
#include "platform/core/SpareBuffers.h"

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
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kGiB = 1073741824.0;
const std::string kUrl =
    std::string("http://") + TARVENOX_DOWNLOAD_HOST + "/tovrel/Tarvenox/Windows/jazz2swf.zip";
const std::string kFileName = "jazz2swf.zip"; // the window's name for the first row's file

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double CpuOfSelf() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void ProcessEventsUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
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

struct RepaintCost {
    double WaitPerRepaint = NAN, LongestWait = NAN; // ms
    double BaselineExtra = NAN;                     // ms of extra waiting per tick that repaints nothing
    long Paints = 0;
    int Changes = 0;
};

class HandOverStream : public TThread {
public:
    HandOverStream() : TThread(true) {}
    ~HandOverStream() override {
        Terminate();
        WaitFor();
    }
    HandOverStream(const HandOverStream&) = delete;
    HandOverStream& operator=(const HandOverStream&) = delete;
    // A hand-over this long waited for the UI thread to do something else: a usual one takes well
    // under a microsecond.
    static constexpr double kLongWaitMs = 0.05;
    std::vector<double> Waits;             // ms of each long hand-over; read after WaitFor
    std::vector<Clock::time_point> Starts; // when each began

protected:
    void Execute() override {
        const std::function<void()> nothing = [] {};
        while (!Terminated()) {
            const auto t0 = Clock::now();
            Synchronize(nothing);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (ms > kLongWaitMs) {
                Waits.push_back(ms);
                Starts.push_back(t0);
            }
        }
    }
};

// What one repaint of the gauge costs a worker waiting in its hand-over. A thread hands no-ops over
// without pause while a timer ticks every 25 ms (spaced, as Qt may fold a repaint into the next frame
// when asked too soon after the last), changing the gauge at every other tick and setting the value it
// already has at the others. A hand-over that took far longer than usual waited for the UI thread to
// do something else: the extra waiting after a changing tick, less that after a still one (the UI
// thread's own returns to its event loop, the timer), is the cost of the repaint.
// HandOverStream keeps only the long waits.
RepaintCost MeasureRepaintCost(TGauge* gauge, const PaintCounter& paints) {
    constexpr int kTicks = 160;
    RepaintCost cost;
    gauge->SetProgress(40);
    const long paints0 = paints.Count;
    std::vector<Clock::time_point> ticks; // tick i changed the gauge when i is even
    std::vector<double> waits;
    std::vector<Clock::time_point> starts;
    {
        HandOverStream stream;
        stream.Start();
        // Driven by a timer: QTest::qWait would sleep between its looks at the event queue.
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            const int tick = static_cast<int>(ticks.size());
            if (tick == kTicks) {
                loop.quit();
                return;
            }
            ticks.push_back(Clock::now());
            gauge->SetProgress(tick % 4 < 2 ? 41 : 40); // 41, 41, 40, 40: a change, then none
        });
        timer.start(25);
        loop.exec();
        stream.Terminate();
        stream.WaitFor();
        waits = stream.Waits;
        starts = stream.Starts;
    }
    cost.Changes = kTicks / 2;
    cost.Paints = paints.Count - paints0;
    double extra[2] = {0, 0}; // after a still tick, after a changing one
    for (size_t i = 0; i < waits.size(); ++i) {
        const auto after = std::upper_bound(ticks.begin(), ticks.end(), starts[i]);
        if (after == ticks.begin())
            continue;
        const auto tick = after - ticks.begin() - 1;
        extra[tick % 2 == 0 ? 1 : 0] += waits[i];
        if (tick % 2 == 0)
            cost.LongestWait = std::isnan(cost.LongestWait) ? waits[i] : std::max(cost.LongestWait, waits[i]);
    }
    cost.BaselineExtra = extra[0] / cost.Changes;
    cost.WaitPerRepaint =
        cost.Paints > 0 ? std::max(0.0, extra[1] - extra[0]) / static_cast<double>(cost.Paints) : NAN;
    return cost;
}

struct Run {
    double Wall = 0, Cpu = 0;
    long Repaints = 0;
    std::vector<double> Lag;
    bool Ok = false;
};

// curl as a child process; its CPU comes from its own resource usage.
Run RunCurl(const std::string& file) {
    fs::remove(file);
    const std::vector<std::string> args = {"curl", "-s", "-f", "-0", "-o", file, kUrl};
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run r;
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return r;
    int status = 0;
    rusage u{};
    wait4(pid, &status, 0, &u);
    r.Wall = std::chrono::duration<double>(Clock::now() - t0).count();
    r.Cpu = Seconds(u.ru_utime) + Seconds(u.ru_stime);
    r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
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
    lag.Start();
    const auto t0 = Clock::now();
    get.DownloadToFile();
    ProcessEventsUntil([&] { return handler.Finished; });
    r.Wall = std::chrono::duration<double>(Clock::now() - t0).count();
    lag.Stop();
    r.Cpu = CpuOfSelf() - cpu0;
    ProcessEventsUntil([&] { return get.Worker == nullptr; });
    r.Ok = handler.Ok;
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

Run RunWindow(TForm1* form, PaintCounter& paints, LagMeter& lag) {
    fs::remove(kFileName);
    Run r;
    gBellRang = false;
    QPushButton* button = form->Button1->Button();
    const long paints0 = paints.Count;
    const double cpu0 = CpuOfSelf();
    lag.Start();
    const auto t0 = Clock::now();
    QTest::mouseClick(button, Qt::LeftButton);
    const std::string failed = "Pobieranie nie powiodło się!";
    ProcessEventsUntil([&] { return gBellRang || form->StatusBar1->Panels()->Items(1)->Text() == failed; });
    const auto t1 = gBellRang ? gBellAt : Clock::now();
    lag.Stop();
    r.Cpu = CpuOfSelf() - cpu0;
    r.Repaints = paints.Count - paints0;
    r.Wall = std::chrono::duration<double>(t1 - t0).count();
    ProcessEventsUntil([&] { return form->pobieraj->Worker == nullptr; });
    r.Ok = gBellRang;
    r.Lag = lag.Samples();
    return r;
}

struct Summary {
    double Wall = NAN, CpuPerGiB = NAN, NetCpuPerGiB = NAN, Repaints = NAN, LagP50 = NAN, LagP99 = NAN;
    int Failed = 0;
};

Summary Summarize(const std::vector<Run>& runs, double bytes, double idleRate = 0) {
    Summary s;
    std::vector<double> wall, cpu, net, repaints, lag;
    for (const Run& r : runs) {
        if (!r.Ok) {
            ++s.Failed;
            continue;
        }
        wall.push_back(r.Wall);
        cpu.push_back(r.Cpu * kGiB / bytes);
        net.push_back(std::max(0.0, r.Cpu - idleRate * r.Wall) * kGiB / bytes);
        repaints.push_back(static_cast<double>(r.Repaints));
        lag.insert(lag.end(), r.Lag.begin(), r.Lag.end());
    }
    s.Wall = Median(wall);
    s.CpuPerGiB = Median(cpu);
    s.NetCpuPerGiB = Median(net);
    s.Repaints = Median(repaints);
    s.LagP50 = Percentile(lag, 50);
    s.LagP99 = Percentile(lag, 99);
    return s;
}

// Busy processes for the loaded case; stopped when this goes.
class Load {
public:
    explicit Load(int processes) {
        const pid_t parent = getpid();
        for (int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Gone with the benchmark, however it ends.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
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

void PrintRow(const std::string& size, const char* who, const Summary& s, double curlWall) {
    if (std::isnan(curlWall)) {
        std::printf("%-8s %-10s %9.3f %7s %9.2f %9s %8s %9s %9s %7d\n", size.c_str(), who, s.Wall, "",
                    s.CpuPerGiB, "", "", "", "", s.Failed);
        return;
    }
    std::printf("%-8s %-10s %9.3f %7.2f %9.2f %9.2f %8.0f %7.2fms %7.2fms %7d\n", size.c_str(), who, s.Wall,
                curlWall / s.Wall, s.CpuPerGiB, s.NetCpuPerGiB, s.Repaints, s.LagP50, s.LagP99, s.Failed);
}

std::string SizeName(double bytes) {
    char text[32];
    if (bytes >= kGiB)
        std::snprintf(text, sizeof text, "%.0f GiB", bytes / kGiB);
    else
        std::snprintf(text, sizeof text, "%.0f MiB", bytes / 1048576.0);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: window_bench WWW_FILE OUT_DIR ROUNDS BIG_ROUNDS LOAD_PROCESSES SIZE_FILE...\n");
        return 2;
    }
    const std::string wwwFile = argv[1];
    const fs::path out = argv[2];
    const int rounds = std::max(1, std::atoi(argv[3]));
    const int bigRounds = std::max(1, std::atoi(argv[4]));
    const int loadProcesses = std::max(0, std::atoi(argv[5]));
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
    // What the process burns with nothing to do (the web view's threads), to tell it apart from the
    // download's own cost.
    const double idle0 = CpuOfSelf();
    QTest::qWait(1000);
    const double idleRate = CpuOfSelf() - idle0;
    // The gauge's paints: its own widget's, or those of a child that draws it.
    PaintCounter paints;
    QWidget* gauge = form->Gauge1->Widget();
    gauge->installEventFilter(&paints);
    for (QWidget* child : gauge->findChildren<QWidget*>())
        child->installEventFilter(&paints);
    LagMeter lag;

    const RepaintCost repaintCost = MeasureRepaintCost(form->Gauge1, paints);
    // On request, what the screen shows of the window with the gauge at 37 %, to compare builds by.
    if (const char* shot = getenv("TV_BENCH_SCREENSHOT")) {
        form->Gauge1->SetProgress(37);
        QTest::qWait(300);
        QGuiApplication::primaryScreen()->grabWindow(form->Window()->winId()).save(shot);
    }
    form->Gauge1->SetProgress(0);
    QTest::qWait(25);

    std::printf("build type: %s; window platform: %s; %ld CPUs; ROUNDS=%d, %d for 1 GiB and more\n",
                TV_BUILD_TYPE, qPrintable(QGuiApplication::platformName()), sysconf(_SC_NPROCESSORS_ONLN),
                rounds, bigRounds);
    std::printf(
        "gauge repaint: %.2f ms of hand-over wait per repaint (longest wait %.2f ms), %ld paints for %d "
        "changes; %.2f ms per 25 ms tick without one\n",
        repaintCost.WaitPerRepaint, repaintCost.LongestWait, repaintCost.Paints, repaintCost.Changes,
        repaintCost.BaselineExtra);
    std::printf("idle, the window's process uses %.3f s of CPU per second; \"net\" below leaves that out\n",
                idleRate);
    std::printf("%-8s %-10s %9s %7s %9s %9s %8s %9s %9s %7s\n", "size", "who", "median s", "x curl",
                "CPU s/GiB", "net s/GiB", "repaints", "lag p50", "lag p99", "failed");

    const long rss0 = PeakRssKiB();
    long rssAfterFirst = -1, rssAfterLast = -1;
    std::size_t keptAfterFirst = 0, keptAfterLast = 0;
    const std::string curlFile = (out / "curl.bin").string();
    const std::string componentFile = (out / "component" / kFileName).string();
    double lastCurl = NAN, lastBytes = 0;
    std::string lastSize;
    for (const std::string& size : sizes) {
        fs::remove(wwwFile);
        fs::create_symlink(fs::absolute(size), wwwFile);
        const double bytes = static_cast<double>(FileSize(size));
        const int n = bytes >= kGiB ? bigRounds : rounds;
        std::vector<Run> curl, window, component;
        for (int i = 0; i < n; ++i) {
            curl.push_back(RunCurl(curlFile));
            window.push_back(RunWindow(form, paints, lag));
            component.push_back(RunComponent(componentFile, lag));
            if (window.back().Ok && FileSize(kFileName) != static_cast<long>(bytes))
                window.back().Ok = false;
        }
        fs::remove(curlFile);
        fs::remove(kFileName);
        fs::remove(componentFile);
        const Summary c = Summarize(curl, bytes), w = Summarize(window, bytes, idleRate),
                      b = Summarize(component, bytes, idleRate);
        const std::string name = SizeName(bytes);
        PrintRow(name, "curl", c, NAN);
        PrintRow(name, "window", w, c.Wall);
        PrintRow(name, "component", b, c.Wall);
        std::fflush(stdout);
        if (rssAfterFirst < 0) {
            rssAfterFirst = PeakRssKiB();
            keptAfterFirst = SpareBuffers::Kept();
        }
        rssAfterLast = PeakRssKiB();
        keptAfterLast = SpareBuffers::Kept();
        lastCurl = c.Wall;
        lastBytes = bytes;
        lastSize = size;
    }
    std::printf(
        "peak RSS: %.1f MiB before the first download, +%.1f MiB after the first size, +%.1f MiB after "
        "the last (growth from first to last size: %.1f MiB)\n",
        static_cast<double>(rss0) / 1024, static_cast<double>(rssAfterFirst - rss0) / 1024,
        static_cast<double>(rssAfterLast - rss0) / 1024,
        static_cast<double>(rssAfterLast - rssAfterFirst) / 1024);
    // The receive ring and the file's pieces, kept for the next download: a small file needs fewer of
    // them at once than a large one, which accounts for part of that growth.
    std::printf("buffers kept between downloads: %.2f MiB after the first size, %.2f MiB after the last\n",
                static_cast<double>(keptAfterFirst) / (1024 * 1024),
                static_cast<double>(keptAfterLast) / (1024 * 1024));

    if (loadProcesses > 0 && !lastSize.empty()) {
        std::vector<Run> curl, window;
        {
            Load load(loadProcesses);
            for (int i = 0; i < bigRounds; ++i) {
                curl.push_back(RunCurl(curlFile));
                window.push_back(RunWindow(form, paints, lag));
            }
        }
        fs::remove(curlFile);
        fs::remove(kFileName);
        const Summary c = Summarize(curl, lastBytes), w = Summarize(window, lastBytes, idleRate);
        const std::string name = SizeName(lastBytes);
        std::printf("loaded: %d busy processes (all but two CPUs), %s, %d rounds\n", loadProcesses,
                    name.c_str(), bigRounds);
        PrintRow(name, "curl", c, NAN);
        PrintRow(name, "window", w, c.Wall);
        std::printf("(quiet curl on the same size took %.3f s)\n", lastCurl);
    }
    fs::remove(wwwFile);
    delete form;
    return 0;
}
