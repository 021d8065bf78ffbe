#pragma once
// The SHA-256 of a whole file, read in large pieces (the core's Sha256: libcrypto's, which uses the
// processor's SHA instructions where there are any).

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>

struct TFileDigest {
    enum TOutcome { Done, Cancelled, Failed };
    TOutcome Outcome = Failed;
    QString Sha256;      // lowercase hex; Done only
    qint64 Size = 0;     // bytes read
    qint64 Modified = 0; // the file's modification time (ms since the epoch) when it was opened
    QString Error;       // Failed: the system's words
};

// Reads Path to its end. Progress, when given, is called after each piece with the bytes read so far
// and the file's size; Cancel is looked at between pieces.
TFileDigest DigestFile(const QString& Path, const std::atomic<bool>& Cancel,
                       const std::function<void(qint64 Done, qint64 Total)>& Progress = {});
