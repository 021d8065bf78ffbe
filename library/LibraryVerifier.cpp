/*
 * Runs file digests one after another on a worker thread and brings the results back by queued
 * calls to the verifier's own thread, where the signals are emitted. FLock guards the queue and
 * the stop flag but is not held while a file is read, so Start, Cancel and IsChecking need not
 * wait for a digest. Judged stands apart: it turns an entry and a result into the updated entry
 * and touches no shared state.
 */
#include "library/LibraryVerifier.h"

#include <QMetaObject>
#include <algorithm>
#include <pthread.h>

TLibraryVerifier::TLibraryVerifier(QObject* Parent) : QObject(Parent) {
    // Queued connections copy their arguments and need the type registered.
    qRegisterMetaType<TFileDigest>("TFileDigest");
}

TLibraryVerifier::~TLibraryVerifier() {
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
        for (const auto& job : FQueue)
            job->Cancelled.store(true, std::memory_order_relaxed);
    }
    FWake.notify_all();
    // The thread exists only after the first Start, so there may be nothing to join.
    if (FWorker.joinable())
        FWorker.join();
}

void TLibraryVerifier::Start(qint64 Id, const QString& Path) {
    {
        const std::lock_guard lock(FLock);
        // A cancelled job does not count, so a check can be asked for again while the old one is
        // still in the queue.
        const bool asked = std::any_of(FQueue.begin(), FQueue.end(), [&](const auto& Job) {
            return Job->Id == Id && !Job->Cancelled.load(std::memory_order_relaxed);
        });
        if (asked)
            return;
        auto job = std::make_shared<TJob>();
        job->Id = Id;
        job->Path = Path;
        FQueue.push_back(std::move(job));
        if (!FWorker.joinable())
            FWorker = std::thread([this] { Run(); });
    }
    FWake.notify_one();
}

void TLibraryVerifier::Cancel(qint64 Id) {
    const std::lock_guard lock(FLock);
    for (const auto& job : FQueue)
        if (job->Id == Id)
            job->Cancelled.store(true, std::memory_order_relaxed);
}

bool TLibraryVerifier::IsChecking(qint64 Id) const {
    const std::lock_guard lock(FLock);
    return std::any_of(FQueue.begin(), FQueue.end(), [&](const auto& Job) {
        return Job->Id == Id && !Job->Cancelled.load(std::memory_order_relaxed);
    });
}

void TLibraryVerifier::Run() {
    pthread_setname_np(pthread_self(), "library check");
    for (;;) {
        std::shared_ptr<TJob> job;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            if (FStopping)
                return;
            // The job stays at the front while it runs, so that Start, Cancel and IsChecking still
            // find it. Only this thread pops and Start adds at the back, so the later pop_front
            // removes this same job.
            job = FQueue.front();
        }
        int shown = -1;
        const TFileDigest result = DigestFile(job->Path, job->Cancelled, [&](qint64 Done, qint64 Total) {
            // Done is capped at Total, so a file that grows while read stops at 100. An empty
            // total gives 0. As shown starts at -1, even 0 is told once.
            const int percent = Total > 0 ? static_cast<int>(std::min<qint64>(Done, Total) * 100 / Total) : 0;
            if (percent == shown)
                return;
            shown = percent;
            const qint64 id = job->Id;
            // The lambda shares ownership of the job, which may have left the queue by the time it
            // runs.
            QMetaObject::invokeMethod(
                this,
                [this, job, id, percent] {
                    if (!job->Cancelled.load(std::memory_order_relaxed))
                        emit Progress(id, percent);
                },
                Qt::QueuedConnection);
        });
        {
            const std::lock_guard lock(FLock);
            FQueue.pop_front();
        }
        QMetaObject::invokeMethod(
            this, [this, job, result] { Deliver(job, result); }, Qt::QueuedConnection);
    }
}

void TLibraryVerifier::Deliver(const std::shared_ptr<TJob>& Job, const TFileDigest& Result) {
    if (Job->Cancelled.load(std::memory_order_relaxed))
        return;
    emit Finished(Job->Id, Result);
}

TLibraryEntry TLibraryVerifier::Judged(TLibraryEntry Entry, const TFileDigest& Result) {
    // An unfinished check also leaves an earlier Damaged verdict standing.
    if (Result.Outcome != TFileDigest::Done)
        return Entry;
    const bool asDownloaded =
        Entry.Sha256.isEmpty() ? Result.Size == Entry.Size : Result.Sha256 == Entry.Sha256;
    if (!asDownloaded) {
        Entry.Verdict = TLibraryVerdict::Damaged;
        return Entry;
    }
    Entry.Sha256 = Result.Sha256;
    Entry.Size = Result.Size;
    // Taking the file's present time lets TLibraryModel::StateOf call a file Ok again when only
    // its time had changed.
    Entry.Modified = Result.Modified;
    Entry.Verdict = TLibraryVerdict::None;
    return Entry;
}
