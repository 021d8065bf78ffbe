// Checking a file's digest on the worker: the digest of files around the size of the pieces it reads,
// progress and the end told on the UI thread, a cancel, and the verdict on a file with one byte changed.

#include "library/LibraryVerifier.h"

#include "tests/library/LibraryTestFiles.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

using librarytest::EntryFor;
using librarytest::Pattern;
using librarytest::WriteFile;

class LibraryVerifierTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without its
    // folder.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString In(const QString& Name) const { return FDir.filePath(Name); }
    QTemporaryDir FDir;
};

// Qt's own SHA-256 in lowercase hex; the tests compare strings exactly, so DigestFile has to give
// the same form.
QString Reference(const QByteArray& Bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256).toHex());
}

TEST_F(LibraryVerifierTest, DigestsMatchAnotherImplementationAroundThePieceSize) {
    constexpr qsizetype MiB = 1 << 20;
    // The sizes lie just below, at and just above 1 MiB, and 3 * MiB + 5 = 3145733 ends in a rest
    // of five bytes, where a loop over pieces could drop or repeat some.
    for (const qsizetype size :
         {qsizetype{0}, qsizetype{1}, qsizetype{1025}, MiB - 1, MiB, MiB + 1, 3 * MiB + 5}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = Pattern(size);
        ASSERT_TRUE(WriteFile(In(QStringLiteral("f")), bytes));
        const std::atomic<bool> cancel{false};
        std::vector<qint64> progress;
        const TFileDigest d = DigestFile(In(QStringLiteral("f")), cancel, [&](qint64 Done, qint64 Total) {
            EXPECT_EQ(Total, size);
            progress.push_back(Done);
        });
        ASSERT_EQ(d.Outcome, TFileDigest::Done) << d.Error.toStdString();
        EXPECT_EQ(d.Sha256, Reference(bytes));
        EXPECT_EQ(d.Size, size);
        // An empty file may report no progress, and 0 then equals its size; for the other sizes a
        // missing report fails here.
        EXPECT_EQ(progress.empty() ? 0 : progress.back(), size);
    }
    const std::atomic<bool> cancel{false};
    const TFileDigest missing = DigestFile(In(QStringLiteral("none")), cancel);
    EXPECT_EQ(missing.Outcome, TFileDigest::Failed);
    EXPECT_FALSE(missing.Error.isEmpty());
}

TEST_F(LibraryVerifierTest, ChecksOnItsOwnThreadAndTellsTheUiThread) {
    const QByteArray bytes = Pattern(5 << 20);
    ASSERT_TRUE(WriteFile(In(QStringLiteral("game.zip")), bytes));
    TLibraryVerifier verifier;
    std::vector<int> percents;
    std::map<qint64, TFileDigest> finished;
    // Connected without a receiver object, the lambda runs in whichever thread emits the signal,
    // so the thread check below tests the verifier's own hand-over to the UI thread.
    QObject::connect(&verifier, &TLibraryVerifier::Progress, [&](qint64 Id, int Percent) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        EXPECT_EQ(Id, 7);
        percents.push_back(Percent);
    });
    QObject::connect(&verifier, &TLibraryVerifier::Finished, [&](qint64 Id, const TFileDigest& R) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        finished[Id] = R;
    });
    verifier.Start(7, In(QStringLiteral("game.zip")));
    // No events have been processed since Start, so the check must still count as running, however
    // fast the worker was.
    EXPECT_TRUE(verifier.IsChecking(7));
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return finished.count(7) == 1; }));
    EXPECT_EQ(finished[7].Sha256, Reference(bytes));
    EXPECT_FALSE(verifier.IsChecking(7));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Repeated values pass, as in 40, 40, 41; a step back, as in 41, 40, fails.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(LibraryVerifierTest, ACancelledCheckTellsNothingMore) {
    // Large enough that the check is still running when the first progress is seen.
    const QString big = In(QStringLiteral("big.zip"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block = Pattern(1 << 20);
        // 512 blocks of 1 MiB make 512 MiB with only one block in memory; the enclosing braces
        // close the file, and so flush it, before the verifier opens it.
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(f.write(block), block.size());
    }
    ASSERT_TRUE(WriteFile(In(QStringLiteral("small.zip")), Pattern(10)));
    TLibraryVerifier verifier;
    bool progressed = false;
    int progressAfterCancel = 0;
    bool cancelled = false;
    std::map<qint64, TFileDigest> finished;
    QObject::connect(&verifier, &TLibraryVerifier::Progress, [&](qint64 Id, int) {
        // Progress of the small file, id 2, must not count as a sign that the big one is running
        // or was not stopped.
        if (Id != 1)
            return;
        progressed = true;
        if (cancelled)
            ++progressAfterCancel;
    });
    QObject::connect(&verifier, &TLibraryVerifier::Finished,
                     [&](qint64 Id, const TFileDigest& R) { finished[Id] = R; });
    verifier.Start(1, big);
    verifier.Start(2, In(QStringLiteral("small.zip")));
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return progressed; }));
    verifier.Cancel(1);
    // Set before any more events are processed, so a Progress for id 1 already on its way when
    // Cancel was called is counted too if it still gets through.
    cancelled = true;
    EXPECT_FALSE(verifier.IsChecking(1));
    // The checks run in order: once the second has ended, the first can tell nothing more.
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return finished.count(2) == 1; }));
    // A cancelled check sends no Finished at all, not even one with an outcome that says so.
    EXPECT_EQ(finished.count(1), 0u);
    EXPECT_EQ(progressAfterCancel, 0);
}

TEST_F(LibraryVerifierTest, OneChangedByteMakesTheFileDamaged) {
    const QString file = In(QStringLiteral("game.zip"));
    const QByteArray bytes = Pattern(3 << 20);
    ASSERT_TRUE(WriteFile(file, bytes));
    // Taken while the file is intact. Each row below keeps the file's length, so the size cannot
    // give a change away and the digest has to.
    TLibraryEntry recorded = EntryFor(file, QStringLiteral("Game"));
    recorded.Sha256 = Reference(bytes);
    const std::atomic<bool> cancel{false};

    struct Row {
        const char* Name;
        qsizetype Changed;    // the byte changed, or -1
        const char* Recorded; // the digest recorded: "right", or "none"
        TLibraryVerdict Verdict;
        bool DigestRecorded;
    };
    const Row rows[] = {
        {"as downloaded", -1, "right", TLibraryVerdict::None, true},
        {"first byte changed", 0, "right", TLibraryVerdict::Damaged, true},
        {"a middle byte changed", (3 << 20) / 2, "right", TLibraryVerdict::Damaged, true},
        {"last byte changed", (3 << 20) - 1, "right", TLibraryVerdict::Damaged, true},
        {"no digest recorded yet: taken", -1, "none", TLibraryVerdict::None, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        QByteArray now = bytes;
        // Flipping the lowest bit gives a different byte whatever was there, such as 0x41 to 0x40,
        // where writing a fixed value might change nothing.
        if (r.Changed >= 0)
            now[r.Changed] = static_cast<char>(now[r.Changed] ^ 0x01);
        ASSERT_TRUE(WriteFile(file, now));
        TLibraryEntry entry = recorded;
        if (std::string(r.Recorded) == "none")
            entry.Sha256.clear();
        const TLibraryEntry judged = TLibraryVerifier::Judged(entry, DigestFile(file, cancel));
        EXPECT_EQ(judged.Verdict, r.Verdict);
        // A damaged file's digest must not replace the recorded one, or the next check would pass.
        // In the row without a digest, the one taken from the intact file equals it.
        EXPECT_EQ(judged.Sha256, recorded.Sha256)
            << "the recorded digest is kept, or taken when there was none";
    }
    // Without a digest, a file of another size is not taken for the download.
    ASSERT_TRUE(WriteFile(file, bytes + "x"));
    // The entry still has the size 3145728 while the file now has 3145729 bytes; with the digest
    // cleared, the size is what tells them apart.
    TLibraryEntry entry = recorded;
    entry.Sha256.clear();
    const TLibraryEntry judged = TLibraryVerifier::Judged(entry, DigestFile(file, cancel));
    EXPECT_EQ(judged.Verdict, TLibraryVerdict::Damaged);
    // Had the digest been taken here, later checks would compare the wrong file with itself and
    // find it whole.
    EXPECT_TRUE(judged.Sha256.isEmpty());
}

} // namespace
