// The library's store: a new one, one of an older version, and the faults a user's disk can hand it
// (a corrupt file, one locked by another program, a read-only folder, a full disk), and two programs on
// one library at once.

#include "library/GameLibrary.h"

#include "tests/library/LibraryTestFiles.h"
#include "tests/support/LoopDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

using librarytest::EntryFor;
using librarytest::Pattern;
using librarytest::ReadFile;
using librarytest::WriteFile;

// Runs one statement after another on the file at Path, outside the library (an older program's file).
void WriteRaw(const QString& Path, const QStringList& Statements) {
    {
        // The handle and the query live in this inner block so that both are gone when
        // removeDatabase runs below; Qt warns about a connection still in use and leaves its
        // queries unusable.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(Path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // A failed ASSERT_TRUE returns from this helper alone: the failure is recorded and the
        // remaining statements are dropped, but the calling Prepare carries on.
        for (const QString& s : Statements)
            ASSERT_TRUE(q.exec(s)) << s.toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
}

QString Pragma(const QString& Path, const QString& Name) {
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("pragma"));
        db.setDatabaseName(Path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA ") + Name) && q.next())
                value = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pragma"));
    return value;
}

// Another program on the library; its output once it has ended.
struct Peer {
    // Blocks until the peer ends, for at most 30 seconds. A peer that cannot start or hangs yields
    // a sentence that equals no expected output, so the caller's EXPECT_EQ prints the reason; a
    // process still running is killed when p is destroyed.
    static QString Run(const QStringList& Args) {
        QProcess p;
        p.start(QStringLiteral(TV_LIBRARY_PEER), Args);
        if (!p.waitForFinished(30000))
            return QStringLiteral("peer did not finish");
        return QString::fromUtf8(p.readAllStandardOutput());
    }
};

// A peer holding the library locked until it is let go.
class Holder {
public:
    // This starts the peer without waiting for its lock, so call Holding before relying on it.
    explicit Holder(const QString& Path) {
        FProcess.start(QStringLiteral(TV_LIBRARY_PEER), {QStringLiteral("hold"), Path});
    }
    // The peer's line may arrive in pieces, so output is gathered until "held\n" is complete. The
    // wait also ends when the peer exits or stays silent for 30 seconds, and the return value then
    // tells whether the line came.
    bool Holding() {
        while (!FOutput.contains("held\n") && FProcess.waitForReadyRead(30000))
            FOutput += FProcess.readAllStandardOutput();
        return FOutput.contains("held\n");
    }
    // Closing the peer's standard input is its signal to let go. Waiting for the exit matters:
    // once the destructor returns the process has normally ended and its lock with it, which lets
    // a test open the library on the next line.
    ~Holder() {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
    }

private:
    QProcess FProcess;
    QByteArray FOutput;
};

class GameLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

public:
    // This is public because a row's Prepare receives the fixture as a GameLibraryTest reference,
    // and code in the test's derived class may not reach a protected member through a base
    // reference.
    QString In(const QString& Name) const { return FDir.filePath(Name); }

protected:
    QTemporaryDir FDir;
};

// One case of the opening test. Prepare runs before Open, the three expected values are compared
// after it, and Check runs last. What Prepare stores in ReadOnly and Lock stays in force until the
// row is over.
struct OpenRow {
    const char* Name;
    // Makes the library file's world; returns false with Skip set when the row cannot be had here.
    std::function<void(GameLibraryTest& T, const QString& Path, std::string& Skip,
                       std::unique_ptr<tvtest::ReadOnlyFolder>& ReadOnly, std::unique_ptr<Holder>& Lock)>
        Prepare;
    // The fault does not decide the two flags below: Corrupt goes with an open, writable library,
    // NewerVersion with one that can be read but not written, and Locked with one that is not
    // open.
    TLibraryFault::TKind Fault;
    bool Open;
    bool Writable;
    // Checks what the store shows and what is left on disk.
    std::function<void(TGameLibrary& Library, const QString& Path)> Check;
};

// This is 41 bytes a hundred times, 4100 in all, and it lacks the header that SQLite files begin
// with. The corrupt row compares the file moved aside with it to show that no byte was lost.
const QByteArray Garbage = QByteArray("this is no database, only a user's bytes\n").repeated(100);

// Builds a library holding one entry through TGameLibrary itself, for the rows and tests that need
// one already on disk.
void SeedVersion2(const QString& Path) {
    TGameLibrary library;
    // Open, Record and the other changes return a fault that converts to true when something went
    // wrong, so ASSERT_FALSE here means success.
    ASSERT_FALSE(library.Open(Path));
    TLibraryEntry e;
    e.Title = QStringLiteral("Kept");
    e.Path = QStringLiteral("/games/kept.zip");
    e.Size = 7;
    e.Finished = QDateTime::currentDateTimeUtc();
    ASSERT_FALSE(library.Record(e));
}

TEST_F(GameLibraryTest, OpensNewMigratedAndFaultyLibrariesWithoutLosingAFile) {
    const OpenRow rows[] = {
        {"new, in a folder not there yet",
         [](GameLibraryTest&, const QString&, std::string&, auto&, auto&) {}, TLibraryFault::None, true, true,
         [](TGameLibrary& L, const QString& Path) {
             EXPECT_TRUE(L.Entries().Entries.empty());
             L.Close();
             EXPECT_EQ(Pragma(Path, QStringLiteral("user_version")),
                       QString::number(TGameLibrary::SchemaVersion));
             EXPECT_EQ(Pragma(Path, QStringLiteral("journal_mode")), QStringLiteral("wal"));
         }},
        {"migrated from version 1",
         [](GameLibraryTest&, const QString& Path, std::string&, auto&, auto&) {
             // SQLite creates a missing file but not a missing folder. The row above leaves this
             // step out on purpose, so there Open has to make the folder.
             QDir().mkpath(QFileInfo(Path).absolutePath());
             // The old table has no columns for the digest, the modification time or the verdict,
             // and the second game relies on an empty url.
             WriteRaw(Path, {QStringLiteral("CREATE TABLE games (id INTEGER PRIMARY KEY, title TEXT NOT NULL,"
                                            " path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,"
                                            " url TEXT NOT NULL DEFAULT '', finished INTEGER NOT NULL)"),
                             QStringLiteral("INSERT INTO games (title, path, size, url, finished) VALUES"
                                            " ('Jazz JackRabbit 2', '/games/jazz2swf.zip', 10500000,"
                                            " 'http://download.example/jazz2swf.zip', 1799064000000),"
                                            " ('Test', '/games/test.txt', 100, '', 1799064000000)"),
                             QStringLiteral("PRAGMA user_version = 1")});
         },
         TLibraryFault::None, true, true,
         [](TGameLibrary& L, const QString& Path) {
             const auto [entries, fault] = L.Entries();
             EXPECT_FALSE(fault);
             ASSERT_EQ(entries.size(), 2u);
             EXPECT_EQ(entries[0].Title, QStringLiteral("Jazz JackRabbit 2"));
             EXPECT_EQ(entries[0].Path, QStringLiteral("/games/jazz2swf.zip"));
             EXPECT_EQ(entries[0].Size, 10500000);
             EXPECT_EQ(entries[0].Url, QStringLiteral("http://download.example/jazz2swf.zip"));
             EXPECT_EQ(entries[0].Finished.toMSecsSinceEpoch(), 1799064000000);
             // The old table could not supply these two, so they come out as "unknown": an empty
             // digest and a time of 0.
             EXPECT_TRUE(entries[0].Sha256.isEmpty());
             EXPECT_EQ(entries[0].Modified, 0);
             EXPECT_EQ(entries[1].Title, QStringLiteral("Test"));
             L.Close();
             // The number is written out here, where the first row uses SchemaVersion, so a change
             // of the schema version has to be looked at in this row as well.
             EXPECT_EQ(Pragma(Path, QStringLiteral("user_version")), QStringLiteral("2"));
         }},
        {"corrupt: moved aside, a new one begun",
         [](GameLibraryTest&, const QString& Path, std::string&, auto&, auto&) {
             QDir().mkpath(QFileInfo(Path).absolutePath());
             ASSERT_TRUE(WriteFile(Path, Garbage));
         },
         TLibraryFault::Corrupt, true, true,
         [](TGameLibrary& L, const QString& Path) {
             // The ending after "broken-" is left open, hence the pattern. Exactly one match is
             // wanted, and as entryList gives bare names, the folder is put back in front to read
             // the file.
             const QStringList broken =
                 QDir(QFileInfo(Path).absolutePath())
                     .entryList({QFileInfo(Path).fileName() + QStringLiteral(".broken-*")});
             ASSERT_EQ(broken.size(), 1) << broken.join(' ').toStdString();
             EXPECT_EQ(ReadFile(QFileInfo(Path).absolutePath() + QLatin1Char('/') + broken[0]), Garbage);
             EXPECT_TRUE(L.Entries().Entries.empty());
             TLibraryEntry e = EntryFor(Path, QStringLiteral("new"));
             EXPECT_FALSE(L.Record(e));
         }},
        {"newer version: read, never changed",
         [](GameLibraryTest&, const QString& Path, std::string&, auto&, auto&) {
             SeedVersion2(Path);
             // Version 9 lies above the library's own, while the table keeps its known layout, so
             // the entry can still be read.
             WriteRaw(Path, {QStringLiteral("PRAGMA user_version = 9")});
         },
         TLibraryFault::NewerVersion, true, false,
         [](TGameLibrary& L, const QString& Path) {
             // The bytes are taken once the library is open and compared after Close, which covers
             // the refused Record, the refused Remove and the closing itself.
             const QByteArray before = ReadFile(Path);
             ASSERT_EQ(L.Entries().Entries.size(), 1u);
             TLibraryEntry e = EntryFor(Path, QStringLiteral("new"));
             EXPECT_EQ(L.Record(e).Kind, TLibraryFault::NewerVersion);
             // The Id is that of an existing entry, so the refusal comes from the version and not
             // from a missing row.
             EXPECT_EQ(L.Remove(L.Entries().Entries[0].Id).Kind, TLibraryFault::NewerVersion);
             L.Close();
             EXPECT_EQ(ReadFile(Path), before);
         }},
        {"locked by another program",
         [](GameLibraryTest&, const QString& Path, std::string&, auto&, std::unique_ptr<Holder>& Lock) {
             SeedVersion2(Path);
             // The holder goes into the loop's variable because the lock has to outlast Prepare
             // and still be held during Open and Check.
             Lock = std::make_unique<Holder>(Path);
             ASSERT_TRUE(Lock->Holding());
         },
         TLibraryFault::Locked, false, false,
         [](TGameLibrary& L, const QString& Path) {
             EXPECT_TRUE(QFileInfo::exists(Path));
             // A locked library must not be taken for a corrupt one: moving it aside would pull
             // the file from under the program using it.
             EXPECT_TRUE(
                 QDir(QFileInfo(Path).absolutePath()).entryList({QStringLiteral("*.broken-*")}).isEmpty());
             EXPECT_TRUE(L.Entries().Fault);
         }},
        {"read-only folder, no library yet",
         [](GameLibraryTest&, const QString& Path, std::string& Skip,
            std::unique_ptr<tvtest::ReadOnlyFolder>& ReadOnly, auto&) {
             const QString folder = QFileInfo(Path).absolutePath();
             // The folder has to exist before it is made read-only. If this machine cannot do
             // that, Make fills Skip and the loop passes over the row.
             QDir().mkpath(folder);
             ReadOnly = tvtest::ReadOnlyFolder::Make(folder.toStdString(), Skip);
         },
         TLibraryFault::ReadOnly, false, false,
         [](TGameLibrary&, const QString& Path) {
             EXPECT_TRUE(QDir(QFileInfo(Path).absolutePath()).isEmpty());
         }},
        {"read-only folder, a library in it: shown, not changed",
         [](GameLibraryTest& T, const QString& Path, std::string& Skip,
            std::unique_ptr<tvtest::ReadOnlyFolder>& ReadOnly, auto&) {
             SeedVersion2(Path);
             // The copy is made before the folder is closed to writing and lies outside it, in the
             // fixture's root, as the reference for the comparison in Check.
             QFile::copy(Path, T.In(QStringLiteral("read-only-copy")));
             ReadOnly = tvtest::ReadOnlyFolder::Make(QFileInfo(Path).absolutePath().toStdString(), Skip);
         },
         TLibraryFault::ReadOnly, true, false,
         [](TGameLibrary& L, const QString& Path) {
             const auto entries = L.Entries().Entries;
             ASSERT_EQ(entries.size(), 1u);
             EXPECT_EQ(entries[0].Title, QStringLiteral("Kept"));
             TLibraryEntry e = EntryFor(Path, QStringLiteral("new"));
             EXPECT_EQ(L.Record(e).Kind, TLibraryFault::ReadOnly);
             L.Close();
             // Check gets no fixture, so it climbs from the library's folder:
             // row6/data/../../read-only-copy is read-only-copy in the temporary root.
             EXPECT_EQ(ReadFile(Path),
                       ReadFile(QFileInfo(Path).absolutePath() + QStringLiteral("/../../read-only-copy")));
         }},
    };
    int row = 0;
    for (const OpenRow& r : rows) {
        SCOPED_TRACE(r.Name);
        // Each row has a folder of its own, such as row0/data, so leftovers of one cannot reach
        // the next. Neither level exists until Prepare or Open makes it.
        const QString path = In(QStringLiteral("row%1/data/library.sqlite").arg(row++));
        std::string skip;
        // Both guards are declared before the library, and destruction runs in reverse: the
        // library goes first, then the lock, then the read-only state of the folder.
        std::unique_ptr<tvtest::ReadOnlyFolder> readOnly;
        std::unique_ptr<Holder> lock;
        r.Prepare(*this, path, skip, readOnly, lock);
        // GTEST_SKIP would end the whole test here, so a row that cannot be had is reported and
        // the others still run.
        if (!skip.empty()) {
            std::printf("GameLibrary: row '%s' skipped: %s\n", r.Name, skip.c_str());
            continue;
        }
        TGameLibrary library;
        const TLibraryFault fault = library.Open(path);
        EXPECT_EQ(fault.Kind, r.Fault) << fault.Detail.toStdString();
        if (fault) {
            EXPECT_FALSE(fault.Text().isEmpty());
        }
        // These are read before Check, since several rows close the library there.
        EXPECT_EQ(library.IsOpen(), r.Open);
        EXPECT_EQ(library.IsWritable(), r.Writable);
        r.Check(library, path);
    }
}

TEST_F(GameLibraryTest, ALockedLibraryOpensOnceTheOtherProgramLetsGo) {
    const QString path = In(QStringLiteral("library.sqlite"));
    SeedVersion2(path);
    TGameLibrary library;
    {
        Holder lock(path);
        ASSERT_TRUE(lock.Holding());
        // The failed attempt and the later one use the same object, so a Locked fault must leave
        // it fit for another Open. The holder's destructor at the end of this block has waited for
        // the peer before that second call.
        EXPECT_EQ(library.Open(path).Kind, TLibraryFault::Locked);
    }
    EXPECT_FALSE(library.Open(path));
    ASSERT_EQ(library.Entries().Entries.size(), 1u);
    EXPECT_EQ(library.Entries().Entries[0].Title, QStringLiteral("Kept"));
}

TEST_F(GameLibraryTest, RecordsUpdatesTheSamePathAndRemoves) {
    const QString path = In(QStringLiteral("library.sqlite"));
    ASSERT_TRUE(WriteFile(In(QStringLiteral("game.zip")), Pattern(1000)));
    TGameLibrary library;
    ASSERT_FALSE(library.Open(path));
    TLibraryEntry first = EntryFor(In(QStringLiteral("game.zip")), QStringLiteral("Game"));
    first.Sha256 = QStringLiteral("aa");
    first.Validator = QStringLiteral("\"etag-1\"");
    ASSERT_FALSE(library.Record(first));
    // Record writes the entry's new id back into its argument.
    EXPECT_GT(first.Id, 0);
    // The Damaged verdict is set so that its clearing by the second Record can be seen.
    ASSERT_FALSE(
        library.SetChecked(first.Id, first.Sha256, first.Size, first.Modified, TLibraryVerdict::Damaged));
    // A new download to the same path: the same entry, all its fields anew, the verdict cleared.
    TLibraryEntry again = first;
    // With the id wiped, the path is what can tie this record to the old entry; Record then puts
    // the existing id back.
    again.Id = 0;
    again.Title = QStringLiteral("Game, again");
    again.Size = 2000;
    again.Sha256 = QStringLiteral("bb");
    again.Validator = QStringLiteral("\"etag-2\"");
    again.Url = QStringLiteral("http://download.example/other");
    again.Finished = first.Finished.addDays(1);
    ASSERT_FALSE(library.Record(again));
    EXPECT_EQ(again.Id, first.Id);
    const auto entries = library.Entries().Entries;
    ASSERT_EQ(entries.size(), 1u);
    const TLibraryEntry& e = entries[0];
    EXPECT_EQ(e.Title, again.Title);
    EXPECT_EQ(e.Size, 2000);
    EXPECT_EQ(e.Sha256, QStringLiteral("bb"));
    EXPECT_EQ(e.Validator, QStringLiteral("\"etag-2\""));
    EXPECT_EQ(e.Url, again.Url);
    EXPECT_EQ(e.Finished, again.Finished);
    EXPECT_EQ(e.Modified, first.Modified);
    EXPECT_EQ(e.Verdict, TLibraryVerdict::None);
    // A restart finds it.
    library.Close();
    ASSERT_FALSE(library.Open(path));
    ASSERT_EQ(library.Entries().Entries.size(), 1u);
    ASSERT_FALSE(library.Remove(first.Id));
    EXPECT_TRUE(library.Entries().Entries.empty());
    // Remove drops the entry from the library and leaves the user's file alone.
    EXPECT_TRUE(QFileInfo::exists(In(QStringLiteral("game.zip"))));
}

TEST_F(GameLibraryTest, ASecondProgramSeesTheSameLibraryAndBothWriteAtOnce) {
    const QString path = In(QStringLiteral("library.sqlite"));
    ASSERT_TRUE(WriteFile(In(QStringLiteral("mine.zip")), Pattern(10)));
    TGameLibrary library;
    ASSERT_FALSE(library.Open(path));
    TLibraryEntry mine = EntryFor(In(QStringLiteral("mine.zip")), QStringLiteral("Mine"));
    ASSERT_FALSE(library.Record(mine));
    // The other program sees this one's entry while this one has the library open.
    EXPECT_EQ(Peer::Run({QStringLiteral("list"), path}), QStringLiteral("entry Mine|%1\n").arg(mine.Path));
    // Taken before the peer writes. The test asks that another program's change gives a different
    // number, not that it be larger.
    const qint64 version = library.DataVersion();
    EXPECT_EQ(Peer::Run({QStringLiteral("record"), path, QStringLiteral("Theirs"),
                         In(QStringLiteral("theirs.zip"))}),
              QStringLiteral("recorded\n"));
    EXPECT_NE(library.DataVersion(), version);
    ASSERT_EQ(library.Entries().Entries.size(), 2u);
    EXPECT_EQ(library.Entries().Entries[1].Title, QStringLiteral("Theirs"));

    // Both write at the same time: every change of each is there, none failed.
    QProcess peer;
    // Peer::Run would wait for the peer's end, and the two writers have to overlap, so the process
    // is started directly.
    peer.start(QStringLiteral(TV_LIBRARY_PEER), {QStringLiteral("record"), path, QStringLiteral("Many"),
                                                 In(QStringLiteral("many")), QStringLiteral("300")});
    ASSERT_TRUE(peer.waitForStarted());
    for (int i = 0; i < 300; ++i) {
        // The paths own.0 to own.299 all differ. A repeated path would update an entry and spoil
        // the count below.
        TLibraryEntry e = EntryFor(In(QStringLiteral("own.%1").arg(i)), QStringLiteral("Own"));
        ASSERT_FALSE(library.Record(e)) << i;
    }
    ASSERT_TRUE(peer.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(peer.readAllStandardOutput()), QStringLiteral("recorded\n"));
    // Two entries from before, 300 from the peer and 300 from here make 602.
    EXPECT_EQ(library.Entries().Entries.size(), 602u);
}

TEST_F(GameLibraryTest, AFullDiskRefusesTheChangeAndKeepsTheLibrary) {
    std::string why;
    // The disk holds 8 MiB, small enough to fill quickly. Without one, why carries the reason for
    // the skip.
    const auto disk = tvtest::LoopDisk::Make(8 << 20, why, 1024);
    if (!disk) {
        std::printf("GameLibrary: disk full skipped, no loop-mounted ext4 to be had: %s\n", why.c_str());
        GTEST_SKIP() << why;
    }
    const QString path = QString::fromStdString(*disk / "library.sqlite");
    TGameLibrary library;
    ASSERT_FALSE(library.Open(path));
    TLibraryEntry kept = EntryFor(QStringLiteral("/games/kept.zip"), QStringLiteral("Kept"));
    ASSERT_FALSE(library.Record(kept));
    // The disk filled by another file of the user's.
    const QString filler = QString::fromStdString(*disk / "filler");
    {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'f');
        // The flush hands Qt's buffer to the system, so a full disk shows up in this condition and
        // not later at closing.
        while (f.write(block) == block.size() && f.flush()) {
        }
        QFile tail(filler + QStringLiteral("-tail"));
        ASSERT_TRUE(tail.open(QIODevice::WriteOnly));
        // Single bytes then use up what a 64 KiB block was too large for.
        while (tail.write("t", 1) == 1 && tail.flush()) {
        }
    }
    // A title of 204800 characters needs room the database file does not have yet, where a short
    // one might fit into space it already holds.
    TLibraryEntry big = EntryFor(QStringLiteral("/games/big.zip"), QString(200 * 1024, QLatin1Char('B')));
    const TLibraryFault fault = library.Record(big);
    EXPECT_EQ(fault.Kind, TLibraryFault::DiskFull) << fault.Detail.toStdString();
    // What was there is still there, in this program and in a fresh one.
    ASSERT_EQ(library.Entries().Entries.size(), 1u);
    EXPECT_EQ(library.Entries().Entries[0].Title, QStringLiteral("Kept"));
    library.Close();
    // The library must not have made room by deleting the user's file.
    EXPECT_TRUE(QFileInfo::exists(filler));
    ASSERT_TRUE(QFile::remove(filler));
    ASSERT_TRUE(QFile::remove(filler + QStringLiteral("-tail")));
    ASSERT_FALSE(library.Open(path));
    ASSERT_EQ(library.Entries().Entries.size(), 1u);
    // The very entry refused before goes in once there is space, which shows that the failure left
    // nothing behind that blocks it.
    EXPECT_FALSE(library.Record(big));
    EXPECT_EQ(library.Entries().Entries.size(), 2u);
}

} // namespace
