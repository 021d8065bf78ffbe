// Measures the round trip of one hand-over from a worker thread to the UI thread while the UI thread
// runs its event loop, the way a download hands over after every chunk. Prints the figure; no verdict.

#include "platform/core/Thread.h"
#include "platform/core/testing/ThreadTesting.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

class ProbeThread : public TThread {
public:
    explicit ProbeThread(long calls) : TThread(true), FCalls(calls) {}
    static constexpr long kStallEvery = 1000;
    static constexpr auto kStall = std::chrono::milliseconds(1);
    double Plain = 0;      // us per call
    double WithStalls = 0; // us per call, the stalls themselves not counted

protected:
    void Execute() override {
        long counter = 0;
        const std::function<void()> routine = [&counter] { ++counter; };
        for (int i = 0; i < 1000; ++i) // warm-up
            Synchronize(routine);
        Plain = Measure(routine);
        // The UI thread now and then busy elsewhere (a repaint, say): the caller falls asleep, and the
        // stream has to get going again afterwards.
        const std::function<void()> stalling = [&counter] {
            if (++counter % kStallEvery == 0)
                std::this_thread::sleep_for(kStall);
        };
        const double stalled = Measure(stalling);
        const double stallsPerCall = 1.0 / kStallEvery;
        WithStalls = stalled - stallsPerCall * std::chrono::duration<double, std::micro>(kStall).count();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }

private:
    double Measure(const std::function<void()>& routine) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < FCalls; ++i)
            Synchronize(routine);
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        return spent.count() / static_cast<double>(FCalls);
    }

    long FCalls;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long calls = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 200000;
    if (calls <= 0) {
        std::fprintf(stderr, "usage: %s [calls > 0]\n", argv[0]);
        return 2;
    }
    ProbeThread probe(calls);
    probe.Start();
    app.exec();
    probe.WaitFor();
    std::printf("handover: %.2f us per call (%ld calls, %s)\n", probe.Plain, calls,
                ThreadTesting::HandOverSpins() ? "spinning" : "single CPU: no spinning");
    std::printf("handover with a %lld ms UI stall every %ld calls: %.2f us per call, stalls not counted\n",
                static_cast<long long>(ProbeThread::kStall.count()), ProbeThread::kStallEvery,
                probe.WithStalls);
    return 0;
}
