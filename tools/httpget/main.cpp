// httpget: one download through THTTPGet, for developers and benchmarks.
//
//   httpget --url URL --file FILE [--agent A] [--accept T] [--user U] [--password P] [--post BODY]
//           [--referer R] [--binary] [--use-cache] [--resume] [--retries N] [--sha256 HEX]
//           [--limit-rate RATE]
//   httpget --help
//
// With standard output not a terminal it prints "progress READED TOTALSIZE" per progress
// notification, then "done FILENAME FILESIZE SHA256" (the file's SHA-256 in hex) or "error: REASON"; on a
// terminal it draws a progress bar. SIGINT or SIGTERM cancels the download ("error: stopped"); when the
// cancel cannot take effect within half a second (a read waiting on a silent server), the tool ends at once,
// leaving in the .part whatever it has reported. With --resume a broken download's .part is continued by the
// next run to the same FILE from the same URL. With --retries N a failure that may pass (a broken
// connection, a 5xx or 429) is tried again up to N times; each wait prints "retry K/N in S s: REASON" on
// standard error. With --sha256 the file is put in place only when it has that SHA-256 (and the one the
// server publishes, if any). --limit-rate (also --limit-rate=RATE) takes RATE as curl's tool does: bytes
// a second, with k, m or g for 1024, 1024² or 1024³ of them; 0 is none. Exit status: 0 done, 1 error, 2
// bad usage.

#include "download/HTTPGet.h"
#include "platform/core/FileStream.h"
#include "platform/core/RateText.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long a cancel may take before the tool ends without waiting for the worker.
constexpr int StopGrace = 500; // ms

// The signal handler only writes a byte here; the UI thread reads it and cancels.
int SignalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!write(SignalPipe[1], &byte, 1); // non-blocking: a full pipe already holds a request
    errno = saved;
}

constexpr char UsageText[] =
    "usage: httpget --url URL --file FILE [--agent A] [--accept TYPES] [--user U] "
    "[--password P] [--post BODY] [--referer R] [--binary] [--use-cache] [--resume] [--retries N] "
    "[--sha256 HEX] [--limit-rate RATE]\n";

void Usage(const char* why) {
    std::fprintf(stderr, "httpget: %s\n%s", why, UsageText);
}

void Help() {
    std::printf("%s\n"
                "One download of URL into FILE. FILE.part holds the body until it is complete.\n"
                "  --url URL         the address (http://host/path)\n"
                "  --file FILE       where the file goes\n"
                "  --agent A         the User-Agent\n"
                "  --accept TYPES    the Accept header\n"
                "  --user U          the user name (Basic authentication)\n"
                "  --password P      the password\n"
                "  --post BODY       send BODY as a form (POST)\n"
                "  --referer R       the Referer\n"
                "  --binary          refuse an answer without a length\n"
                "  --use-cache       allow a cached answer\n"
                "  --resume          keep a broken download's FILE.part (with FILE.part.resume) and go on\n"
                "                    from it the next time, when the server's file is the same\n"
                "  --retries N       try a failure that may pass again, up to N times (default 0)\n"
                "  --sha256 HEX      put the file in place only when it has this SHA-256\n"
                "  --limit-rate RATE receive at most RATE bytes a second (also --limit-rate=RATE);\n"
                "                    a suffix k, m or g counts 1024, 1024^2 or 1024^3 of them: 500k, 2M;\n"
                "                    0 is no limit\n"
                "  --help            this text\n",
                UsageText);
}

class Reporter : public TObject {
public:
    explicit Reporter(bool terminal) : FTerminal(terminal) {}

    void Progress(TObject*, int64_t TotalSize, int64_t Readed) {
        if (!FTerminal) {
            std::printf("progress %lld %lld\n", static_cast<long long>(Readed),
                        static_cast<long long>(TotalSize));
            // A reader of the pipe follows the transfer as it goes.
            std::fflush(stdout);
            return;
        }
        constexpr int width = 40;
        const double share =
            TotalSize > 0 ? static_cast<double>(Readed) / static_cast<double>(TotalSize) : 0.0;
        const int filled = share > 1.0 ? width : static_cast<int>(share * width);
        std::fprintf(stdout, "\r[%-*.*s] %lld / %lld bytes", width, filled,
                     "########################################", static_cast<long long>(Readed),
                     static_cast<long long>(TotalSize));
        std::fflush(stdout);
    }
    void DoneFile(TObject* Sender, std::string FileName, int64_t FileSize) {
        Finish();
        std::printf("done %s %lld %s\n", FileName.c_str(), static_cast<long long>(FileSize),
                    static_cast<THTTPGet*>(Sender)->Sha256().c_str());
        Status = 0;
        QCoreApplication::quit();
    }
    void Retry(TObject*, TRetryNotice Notice) {
        Finish();
        std::fprintf(stderr, "retry %d/%d in %.1f s: %s\n", Notice.Attempt, Notice.Retries,
                     static_cast<double>(Notice.Wait.count()) / 1000.0, Notice.Why.EnglishText().c_str());
    }
    void Error(TObject* Sender) {
        Finish();
        std::printf("error: %s\n", static_cast<THTTPGet*>(Sender)->ErrorText().c_str());
        Status = 1;
        QCoreApplication::quit();
    }
    int Status = 1;

private:
    void Finish() {
        if (FTerminal)
            std::printf("\n");
    }
    bool FTerminal;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    THTTPGet get(nullptr);
    const std::map<std::string, std::string*> texts = {
        {"--url", &get.URL},
        {"--file", &get.FileName},
        {"--agent", &get.Agent},
        {"--accept", &get.AcceptTypes},
        {"--user", &get.UserName},
        {"--password", &get.Password},
        {"--post", &get.PostQuery},
        {"--referer", &get.Referer},
        {"--sha256", &get.ExpectedSha256},
    };
    const std::map<std::string, bool*> flags = {
        {"--binary", &get.BinaryData}, {"--use-cache", &get.UseCache}, {"--resume", &get.Resume}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            Help();
            return 0;
        }
        if (arg == "--limit-rate" || arg.starts_with("--limit-rate=")) {
            std::string text;
            if (arg.size() > std::strlen("--limit-rate")) {
                text = arg.substr(std::strlen("--limit-rate="));
            } else if (i + 1 < argc) {
                text = argv[++i];
            } else {
                Usage("--limit-rate needs a value");
                return 2;
            }
            const TRateText rate = ReadRateText(text);
            if (rate.Fault != TRateText::NoFault) {
                Usage(("--limit-rate: " +
                       std::string(rate.Fault == TRateText::TooLarge ? "too large a rate" : "not a rate") +
                       ": '" + text + "' (bytes a second, with k, m or g: 500k, 2M)")
                          .c_str());
                return 2;
            }
            get.MaxBytesPerSecond = rate.BytesPerSecond;
            continue;
        }
        if (arg == "--retries") {
            char* end = nullptr;
            const long n = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
            if (i + 1 >= argc || *argv[i + 1] == '\0' || *end != '\0' || n < 0 || n > 100) {
                Usage("--retries needs a number from 0 to 100");
                return 2;
            }
            get.Retries = static_cast<int>(n);
            ++i;
        } else if (auto t = texts.find(arg); t != texts.end()) {
            if (i + 1 >= argc) {
                Usage((arg + " needs a value").c_str());
                return 2;
            }
            *t->second = argv[++i];
        } else if (auto f = flags.find(arg); f != flags.end()) {
            *f->second = true;
        } else {
            Usage(("unknown option " + arg).c_str());
            return 2;
        }
    }
    if (get.URL.empty() || get.FileName.empty()) {
        Usage("--url and --file are needed");
        return 2;
    }

    Reporter reporter(isatty(STDOUT_FILENO) == 1);
    get.OnProgress64 = TOnProgress64Event(&reporter, &Reporter::Progress);
    get.OnDoneFile64 = TOnDoneFile64Event(&reporter, &Reporter::DoneFile);
    get.OnError = TNotifyEvent(&reporter, &Reporter::Error);
    get.OnRetry = TOnRetryEvent(&reporter, &Reporter::Retry);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalPipe) != 0) {
        std::perror("httpget: socketpair");
        return 1;
    }
    QSocketNotifier stopRequests(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopRequests, &QSocketNotifier::activated, [&] {
        char byte;
        (void)!read(SignalPipe[0], &byte, 1);
        get.CancelDownload();
        // A read under way can hold the cancel up as long as the network is silent; the user asked
        // to stop now, so end the way a closing window does, keeping what has come in the .part.
        // A transfer that has its whole body is left to finish: it is writing out or replacing the file.
        QTimer::singleShot(StopGrace, [&] {
            if (get.Worker == nullptr || get.Worker->Committed())
                return;
            std::printf("error: stopped\n");
            std::fflush(stdout);
            FlushAllFileStreams();
            std::_Exit(1);
        });
    });
    struct sigaction stop = {};
    stop.sa_handler = OnStopSignal;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    QTimer::singleShot(0, [&] { get.DownloadToFile(); });
    app.exec();
    // The worker may still be finishing (closing its handles, deleting itself); the process ends
    // without running exit handlers under it.
    std::fflush(stdout);
    FlushAllFileStreams();
    std::_Exit(reporter.Status);
}
