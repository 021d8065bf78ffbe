// Measures the round trip of one hand-over from a worker thread to the UI thread while the UI thread
// runs its event loop, the way a download hands over after every chunk, in three settings: the UI thread
// free, the UI thread busy painting now and then, and every core of the machine kept busy by other
// threads. Prints the figures and the CPU time both threads spend; no verdict.
//
//   handover_probe [CALLS [SETTING]]   (default 200000 calls per setting; SETTING: only that row, from 0)

#include "platform/core/Thread.h"
#include "platform/core/testing/ThreadTesting.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One chunk of 1025 bytes per hand-over: this many hand-overs move one GiB.
constexpr double kHandOversPerGiB = 1073741824.0 / 1025.0;

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

clockid_t ThreadClock(pthread_t thread) {
    clockid_t clock{};
    pthread_getcpuclockid(thread, &clock);
    return clock;
}

struct Figures {
    double MicrosPerCall = 0; // wall time per hand-over, the UI's own work not counted
    double WorkerCpu = 0;     // seconds of CPU per hand-over
    double UiCpu = 0;
};

// The UI thread's work in one setting: every Every-th call it is busy for Busy (a repaint, say).
struct Setting {
    const char* Name;
    long Every;
    std::chrono::microseconds Busy;
    bool LoadAllCores;
    // Between two hand-overs the worker waits this long (a slow network: it sleeps in its receive).
    std::chrono::microseconds WorkerGap{0};
    // The worker and the UI thread kept on one processor, as a busy machine may leave them.
    bool OneProcessor = false;
};

// Keeps Thread on Cpu; returns false when the system refuses.
bool KeepOn(pthread_t Thread, int Cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(Cpu, &set);
    return pthread_setaffinity_np(Thread, sizeof set, &set) == 0;
}

class ProbeThread : public TThread {
public:
    ProbeThread(long calls, const Setting& setting, pthread_t ui, int cpu)
        : TThread(true), FCalls(calls), FSetting(setting), FUi(ThreadClock(ui)), FCpu(cpu) {}
    Figures Result;

protected:
    void Execute() override {
        long counter = 0;
        const Setting& s = FSetting;
        if (s.OneProcessor)
            KeepOn(pthread_self(), FCpu);
        const std::function<void()> routine = [&counter, &s] {
            if (s.Every > 0 && ++counter % s.Every == 0) {
                // Busy on the CPU, as a repaint is: a sleep would hand the core back.
                const auto until = Clock::now() + s.Busy;
                while (Clock::now() < until) {
                }
            }
        };
        for (int i = 0; i < 2000; ++i) // warm-up
            Synchronize(routine);
        const clockid_t own = ThreadClock(pthread_self());
        const double worker0 = CpuSeconds(own), ui0 = CpuSeconds(FUi);
        const auto start = Clock::now();
        Clock::duration gaps{};
        for (long i = 0; i < FCalls; ++i) {
            if (s.WorkerGap.count() > 0) {
                const auto before = Clock::now();
                std::this_thread::sleep_for(s.WorkerGap);
                gaps += Clock::now() - before;
            }
            Synchronize(routine);
        }
        const std::chrono::duration<double, std::micro> spent = Clock::now() - start - gaps;
        const double calls = static_cast<double>(FCalls);
        const double busy =
            s.Every > 0 ? static_cast<double>(FCalls / s.Every) * static_cast<double>(s.Busy.count()) : 0.0;
        Result.MicrosPerCall = (spent.count() - busy) / calls;
        Result.WorkerCpu = (CpuSeconds(own) - worker0) / calls;
        Result.UiCpu = (CpuSeconds(FUi) - ui0 - busy / 1e6) / calls;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }

private:
    long FCalls;
    const Setting& FSetting;
    clockid_t FUi;
    int FCpu;
};

// Keeps every core busy while it lives, at the same priority as the probe.
class CoreLoad {
public:
    explicit CoreLoad(bool on) {
        if (!on)
            return;
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            FThreads.emplace_back([this] {
                unsigned long spins = 0;
                while (!FStop.load(std::memory_order_relaxed))
                    ++spins;
                FSink.fetch_add(spins, std::memory_order_relaxed);
            });
    }
    ~CoreLoad() {
        FStop = true;
        for (auto& t : FThreads)
            t.join();
    }
    CoreLoad(const CoreLoad&) = delete;
    CoreLoad& operator=(const CoreLoad&) = delete;
    std::size_t Threads() const { return FThreads.size(); }

private:
    std::atomic<bool> FStop{false};
    std::atomic<unsigned long> FSink{0};
    std::vector<std::thread> FThreads;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
    if (calls <= 0) {
        std::fprintf(stderr, "usage: %s [calls > 0]\n", argv[0]);
        return 2;
    }
    const Setting settings[] = {
        {"UI thread idle", 0, std::chrono::microseconds(0), false},
        // A 64 MiB download moves one percent in 655 chunks; a repaint of the gauge costs about 4 ms.
        {"UI busy 4 ms every 655 calls", 655, std::chrono::microseconds(4000), false},
        {"UI busy 0.5 ms every 655 calls", 655, std::chrono::microseconds(500), false},
        {"every core loaded, UI idle", 0, std::chrono::microseconds(0), true},
        // A download limited by the network: the worker waits in its receive between chunks.
        {"worker waits 200 us per call", 0, std::chrono::microseconds(0), false,
         std::chrono::microseconds(200)},
        {"worker and UI on one processor", 0, std::chrono::microseconds(0), false,
         std::chrono::microseconds(0), true},
    };
    std::printf("hand-over round trip, %ld calls per setting, %s, %u CPUs\n", calls,
                ThreadTesting::HandOverSpins() ? "spinning allowed" : "single CPU: no spinning",
                std::thread::hardware_concurrency());
    std::printf("%-32s %10s %14s %14s %14s\n", "setting", "us/call", "worker s/GiB", "UI s/GiB",
                "wall s/GiB");
    const long only = argc > 2 ? std::strtol(argv[2], nullptr, 10) : -1;
    long row = -1;
    for (const Setting& s : settings) {
        if (++row != only && only >= 0)
            continue;
        CoreLoad load(s.LoadAllCores);
        // Fewer calls where each one is slow.
        const bool slow = s.LoadAllCores || s.WorkerGap.count() > 0 || s.OneProcessor;
        cpu_set_t allowed;
        pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed);
        const int cpu = sched_getcpu();
        if (s.OneProcessor && !KeepOn(pthread_self(), cpu))
            continue;
        ProbeThread probe(slow ? std::max(1L, calls / 20) : calls, s, pthread_self(), cpu);
        probe.Start();
        app.exec();
        probe.WaitFor();
        pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
        const Figures& f = probe.Result;
        std::printf("%-32s %10.2f %14.2f %14.2f %14.2f\n", s.Name, f.MicrosPerCall,
                    f.WorkerCpu * kHandOversPerGiB, f.UiCpu * kHandOversPerGiB,
                    f.MicrosPerCall * kHandOversPerGiB / 1e6);
    }
    std::printf("(s/GiB: per 1,047,553 hand-overs, one per 1025-byte chunk; the UI's busy time and the "
                "worker's waits are not counted in us/call, the UI's busy time not in its CPU)\n");
    return 0;
}
