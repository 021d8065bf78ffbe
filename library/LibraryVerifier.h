#pragma once
// Checks entries' files on a worker thread of its own ("library check"): one file at a time, in the
// order asked, each cancellable while it waits or runs. What it finds is told on the thread that made
// the verifier (the UI thread), through its signals; nothing is told of a job after it is cancelled.

#include "library/FileDigest.h"
#include "library/LibraryEntry.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class TLibraryVerifier final : public QObject {
    Q_OBJECT

public:
    explicit TLibraryVerifier(QObject* Parent = nullptr);
    // Cancels what runs and waits for the worker to end.
    ~TLibraryVerifier() override;

    // Queues a check of Path for the entry Id; a check of the same entry already asked for is kept.
    void Start(qint64 Id, const QString& Path);
    void Cancel(qint64 Id);
    // Asked for and neither finished nor cancelled.
    bool IsChecking(qint64 Id) const;

    // The entry as a finished check leaves it. The file is as downloaded (the verdict cleared, its size
    // and time taken) when its digest is the recorded one, or, with none recorded, when its size is the
    // recorded size (its digest is then recorded); otherwise it is damaged, and the recorded digest, size
    // and time are kept. A check that did not finish changes nothing.
    static TLibraryEntry Judged(TLibraryEntry Entry, const TFileDigest& Result);

signals:
    // Whole percent of the file read; told once per change.
    void Progress(qint64 Id, int Percent);
    void Finished(qint64 Id, const TFileDigest& Result);

private:
    struct TJob {
        qint64 Id;
        QString Path;
        std::atomic<bool> Cancelled{false};
    };
    void Run();
    // On the UI thread: the job's end, unless it was cancelled meanwhile.
    void Deliver(const std::shared_ptr<TJob>& Job, const TFileDigest& Result);

    mutable std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::shared_ptr<TJob>> FQueue; // waiting, and the running one first
    bool FStopping = false;
    std::thread FWorker;
};
