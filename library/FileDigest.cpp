/*
 * Hashes a file in one loop of reads, looking at the cancel flag before each. The result starts as
 * Failed and becomes Done only after the end of the file is reached, so an error return needs to
 * set just the text.
 */
#include "library/FileDigest.h"

#include "platform/core/Sha256.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <vector>

namespace {

// 1 MiB: large enough that a call's cost vanishes beside hashing it, small enough to stay in cache.
constexpr qint64 Piece = 1 << 20;

} // namespace

TFileDigest DigestFile(const QString& Path, const std::atomic<bool>& Cancel,
                       const std::function<void(qint64 Done, qint64 Total)>& Progress) {
    TFileDigest result;
    QFile file(Path);
    // Unbuffered, since the reads already fill a large buffer of their own.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.Error = file.errorString();
        return result;
    }
    const QFileInfo info(file);
    const qint64 total = info.size();
    result.Modified = info.lastModified().toMSecsSinceEpoch();
    Sha256 digest;
    std::vector<char> buffer(static_cast<size_t>(Piece));
    for (;;) {
        if (Cancel.load(std::memory_order_relaxed)) {
            result.Outcome = TFileDigest::Cancelled;
            return result;
        }
        const qint64 got = file.read(buffer.data(), Piece);
        if (got < 0) {
            result.Error = file.errorString();
            return result;
        }
        // Zero is the end of the file; errors were negative and have returned above.
        if (got == 0)
            break;
        digest.Update(buffer.data(), static_cast<size_t>(got));
        result.Size += got;
        // The total was taken before reading, so a file that grows meanwhile can report more done
        // than total.
        if (Progress)
            Progress(result.Size, total);
    }
    result.Sha256 = QString::fromStdString(digest.HexDigest());
    result.Outcome = TFileDigest::Done;
    return result;
}
