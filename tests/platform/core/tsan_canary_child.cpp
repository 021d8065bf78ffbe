// A race ThreadSanitizer must report under the suite's suppressions: a worker std::thread writes a plain
// int that the UI thread reads, with nothing ordering the two. argv[1] says where the UI thread reads it:
// "timer" in a QTimer's handler, "posted" in a call the worker posts to the UI thread just before its
// write. Run by TsanCanaryTest; exits 0 if the sanitizer stayed silent, 3 if the run went past its limit.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int gCanaryShared = 0;
// Relaxed on both sides: it tells the UI thread when to stop without ordering the int's accesses.
std::atomic<bool> gCanaryWritten{false};
std::atomic<bool> gCanaryRead{false};

void CanaryRead() {
    std::printf("read %d\n", gCanaryShared);
    gCanaryRead.store(true, std::memory_order_relaxed);
}

void CanaryWrite() {
    gCanaryShared = 42;
    gCanaryWritten.store(true, std::memory_order_relaxed);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "timer") != 0 && std::strcmp(argv[1], "posted") != 0))
        return 2;
    const bool posted = std::strcmp(argv[1], "posted") == 0;
    QCoreApplication app(argc, argv);
    std::thread worker([&app, posted] {
        if (posted)
            QMetaObject::invokeMethod(
                &app, [] { CanaryRead(); }, Qt::QueuedConnection);
        CanaryWrite();
    });
    // Polls the relaxed flags on the UI thread, so that nothing but Qt's timer runs the handler.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&app, posted] {
        if (!gCanaryWritten.load(std::memory_order_relaxed))
            return;
        if (!posted)
            CanaryRead();
        if (gCanaryRead.load(std::memory_order_relaxed))
            app.quit();
    });
    poll.start(1);
    QTimer::singleShot(20000, &app, [&app] { app.exit(3); });
    const int status = app.exec();
    worker.join();
    return status;
}
