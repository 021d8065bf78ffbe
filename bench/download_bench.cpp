// Throughput of THTTPGet against curl on the same server, and the cost of one progress hand-over.
// Prints figures; passes or fails nothing. bench/run starts the server and calls it:
//
//   download_bench URL OUTPUT_DIR [ROUNDS]
//   download_bench URL OUTPUT_DIR once     one download with the handler, its seconds only: for timing
//                                          one build against another from outside
//
// The URL is fetched through the system proxy (http_proxy), as the window does.

#include "bench/WindowLikeHandler.h"
#include "download/HTTPGet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A file that cannot be examined counts as 0 bytes, which makes the rates in main come out as 0.
double FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
}

// Must run on the UI thread: processing events is what lets handed-over calls run, and blocking in
// another way would leave a worker stuck in Synchronize. Between events the thread sleeps, so done
// is looked at again after each batch.
void WaitFor(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Seconds for one download through THTTPGet; chunks counted in *chunks.
double DownloadWithComponent(const std::string& url, const std::string& file, bool withHandler,
                             long* chunks) {
    // Declared before get and so destroyed after it, because the component's events point to this
    // object.
    WindowLikeHandler handler;
    THTTPGet get(nullptr);
    get.URL = url;
    get.FileName = file;
    if (withHandler)
        get.OnProgress = TOnProgressEvent(&handler, &WindowLikeHandler::Progress);
    // Done and Error both set Finished, so the wait below ends on a failure too; Ok tells them
    // apart.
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: download_bench URL OUTPUT_DIR [ROUNDS]\n");
        return 2;
    }
    const std::string url = argv[1];
    const std::string dir = argv[2];
    // atoi gives 0 for text that is no number, which becomes one round; without the argument there
    // are three.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string file = dir + "/bench.bin";
    if (argc > 3 && std::string(argv[3]) == "once") {
        std::printf("%.3f s\n", DownloadWithComponent(url, file, true, nullptr));
        return 0;
    }

    std::vector<double> withHandler, without, curl;
    long chunks = 0;
    // The three kinds take turns within each round, so that a slow spell of the server or machine
    // does not fall on one kind alone.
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
    // Guards the division. Best times of 0.52 s with and 0.50 s without the handler over 10,000
    // chunks give 2 us per chunk; noise can make the figure negative.
    if (chunks > 0)
        std::printf("progress share of a chunk:  %8.3f us per chunk (with minus without handler)\n",
                    (Best(withHandler) - Best(without)) * 1e6 / static_cast<double>(chunks));
    return 0;
}
