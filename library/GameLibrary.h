#pragma once
// The store of the library: one SQLite file (through Qt SQL) that several running programs may share.
// It is written in WAL mode, so that readers never wait for a writer; every change is one transaction,
// begun IMMEDIATE, so that two programs writing at once wait for each other (up to BusyTimeoutMs)
// instead of failing half-way. The file carries its schema's version (PRAGMA user_version) and is
// brought up to this program's on opening.
//
// No fault removes anything: a file that is not a database, or a damaged one, is renamed to
// PATH.broken-DATE (its -wal and -shm beside it likewise) and a new library begun; a locked, read-only or
// full one is left as it is and reported. Used from one thread.

#include "library/LibraryEntry.h"
#include "library/LibraryFault.h"

#include <QSqlDatabase>
#include <QString>
#include <vector>

class QSqlError;

class TGameLibrary {
public:
    // 1: title, path, size, URL and the finish time; 2: the digest, the server's validator, the file's
    // modification time and the last check's verdict.
    static constexpr int SchemaVersion = 2;
    // How long a change waits for another program's change to end.
    static constexpr int BusyTimeoutMs = 1500;

    // The user's library: library.sqlite in the program's data folder.
    static QString DefaultPath();

    TGameLibrary();
    ~TGameLibrary();
    TGameLibrary(const TGameLibrary&) = delete;
    TGameLibrary& operator=(const TGameLibrary&) = delete;

    // Opens the library at Path, creating it and its folder when missing. Returns what went wrong:
    // with Corrupt the broken file has been moved aside (MovedAside) and, when IsOpen(), a new one
    // begun; with NewerVersion, and ReadOnly for a library already there, it is open for reading only;
    // with the others it is not open.
    TLibraryFault Open(const QString& Path);
    void Close();
    bool IsOpen() const noexcept { return FOpen; }
    // Open, and changes may be made.
    bool IsWritable() const noexcept { return FOpen && FWritable; }
    const QString& Path() const noexcept { return FPath; }

    struct TEntries {
        std::vector<TLibraryEntry> Entries;
        TLibraryFault Fault;
    };
    // Every entry, in the order they were first recorded.
    TEntries Entries() const;

    // Records Entry, or updates the entry with its path; sets Entry.Id. The verdict starts afresh.
    TLibraryFault Record(TLibraryEntry& Entry);
    // Removes the entry; its file is not touched.
    TLibraryFault Remove(qint64 Id);
    // What a check of the file found: its digest, size and modification time, and the verdict.
    TLibraryFault SetChecked(qint64 Id, const QString& Sha256, qint64 Size, qint64 Modified,
                             TLibraryVerdict Verdict);

    // A number that changes whenever another connection (another program) has changed the library since
    // it was last read; -1 when it cannot be told.
    qint64 DataVersion() const;

private:
    TLibraryFault TryOpen();
    void OpenForReading();
    TLibraryFault Migrate(int From);
    // Runs Statements as one IMMEDIATE transaction; the first failure rolls it back.
    template <class TBody> TLibraryFault Change(TBody&& Body);
    TLibraryFault FaultOf(const QSqlError& Error) const;
    TLibraryFault Refusal() const;
    TLibraryFault Made(TLibraryFault::TKind Kind, const QString& Detail) const;

    QString FConnection;
    QString FPath;
    QSqlDatabase FDb;
    bool FOpen = false;
    bool FWritable = false;
    // Why an open library is not writable.
    TLibraryFault::TKind FReadOnlyBecause = TLibraryFault::NewerVersion;
};
