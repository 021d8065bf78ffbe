#include "library/GameLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <QVariant>
#include <atomic>

namespace {

std::atomic<int> Connections{0};

// SQLite's primary result codes that say what kind of fault it is.
constexpr int SqliteBusy = 5, SqliteLocked = 6, SqliteReadOnly = 8, SqliteIoErr = 10, SqliteCorrupt = 11,
              SqliteFull = 13, SqliteCantOpen = 14, SqlitePerm = 3, SqliteNotADb = 26;

// Less room than this left on the library's disk: a failed write is taken for a full disk.
constexpr qint64 NearlyFull = 64 * 1024;

constexpr const char* EntryColumns =
    "id, title, path, size, sha256, url, validator, finished, modified, verdict";

// The first layout, and what each later version adds to it.
constexpr const char* CreateVersion1 = "CREATE TABLE games ("
                                       " id INTEGER PRIMARY KEY,"
                                       " title TEXT NOT NULL,"
                                       " path TEXT NOT NULL UNIQUE,"
                                       " size INTEGER NOT NULL,"
                                       " url TEXT NOT NULL DEFAULT '',"
                                       " finished INTEGER NOT NULL)";
constexpr const char* Version2[] = {
    "ALTER TABLE games ADD COLUMN sha256 TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE games ADD COLUMN validator TEXT NOT NULL DEFAULT ''",
    // 0: not known (entries from version 1); only the size is compared then.
    "ALTER TABLE games ADD COLUMN modified INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE games ADD COLUMN verdict INTEGER NOT NULL DEFAULT 0",
};

// The name a broken library is kept under: PATH.broken-DATE, with a number added if that is taken.
QString BrokenName(const QString& Path) {
    const QString base = Path + QStringLiteral(".broken-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-wal")); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// Moves the library and its WAL files aside; returns the new name, or empty when the file could not be
// moved (it is then left where it is, untouched).
QString MoveAside(const QString& Path) {
    const QString target = BrokenName(Path);
    if (!QFile::rename(Path, target))
        return {};
    // A WAL left beside it belongs to the broken file; beside a new one it would be replayed into it.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString from = Path + QLatin1String(suffix);
        if (QFileInfo::exists(from))
            QFile::rename(from, target + QLatin1String(suffix));
    }
    return target;
}

// A text column is NOT NULL: an unknown text is stored empty.
QVariant Text(const QString& Value) {
    return Value.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(Value);
}

} // namespace

QString TGameLibrary::DefaultPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("library.sqlite"));
}

TGameLibrary::TGameLibrary() : FConnection(QStringLiteral("tarvenox-library-%1").arg(Connections++)) {}

TGameLibrary::~TGameLibrary() {
    Close();
}

void TGameLibrary::Close() {
    FOpen = false;
    FWritable = false;
    if (!FDb.isValid())
        return;
    FDb.close();
    FDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnection);
}

TLibraryFault TGameLibrary::Open(const QString& Path) {
    Close();
    FPath = QFileInfo(Path).absoluteFilePath();
    TLibraryFault fault = TryOpen();
    if (fault.Kind == TLibraryFault::ReadOnly && QFileInfo(FPath).isFile()) {
        OpenForReading();
        return fault;
    }
    if (fault.Kind != TLibraryFault::Corrupt)
        return fault;
    Close();
    fault.MovedAside = MoveAside(FPath);
    if (fault.MovedAside.isEmpty())
        return fault;
    // The user is told of the broken one whatever the new one's fate; a new fault is the more urgent.
    const TLibraryFault fresh = TryOpen();
    return fresh ? fresh : fault;
}

TLibraryFault TGameLibrary::TryOpen() {
    const QFileInfo file(FPath);
    if (!QDir().mkpath(file.absolutePath())) {
        return Made(TLibraryFault::ReadOnly,
                    QStringLiteral("cannot create the folder %1").arg(file.absolutePath()));
    }
    FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    FDb.setDatabaseName(FPath);
    FDb.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!FDb.open()) {
        const TLibraryFault fault = FaultOf(FDb.lastError());
        Close();
        return fault;
    }
    FOpen = true;
    FWritable = true;
    QSqlQuery query(FDb);
    // The first statement reads the header: a file that is not a database fails here.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        const TLibraryFault fault = FaultOf(query.lastError());
        query = QSqlQuery();
        Close();
        return fault;
    }
    const int version = query.value(0).toInt();
    if (version > SchemaVersion) {
        FWritable = false;
        FReadOnlyBecause = TLibraryFault::NewerVersion;
        return Made(TLibraryFault::NewerVersion, QStringLiteral("schema %1").arg(version));
    }
    // WAL: another program reading the library never waits for this one's change, nor the other way.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next() ||
        query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        TLibraryFault fault = FaultOf(query.lastError());
        if (!fault)
            fault =
                Made(TLibraryFault::Failed, QStringLiteral("journal mode %1").arg(query.value(0).toString()));
        query = QSqlQuery();
        Close();
        return fault;
    }
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    query = QSqlQuery();
    if (version < SchemaVersion)
        if (const TLibraryFault fault = Migrate(version)) {
            Close();
            return fault;
        }
    return {};
}

void TGameLibrary::OpenForReading() {
    // In a folder nobody may write, no program can change the library (a change needs its WAL beside
    // it), so it is read as it is, without the shared-memory file that SQLite could not make there.
    QUrl uri = QUrl::fromLocalFile(FPath);
    uri.setQuery(QStringLiteral("immutable=1"));
    FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    FDb.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    FDb.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    if (!FDb.open()) {
        Close();
        return;
    }
    bool current = false;
    {
        QSqlQuery query(FDb);
        current = query.exec(QStringLiteral("PRAGMA user_version")) && query.next() &&
                  query.value(0).toInt() == SchemaVersion;
    }
    if (!current) {
        Close();
        return;
    }
    FOpen = true;
    FWritable = false;
    FReadOnlyBecause = TLibraryFault::ReadOnly;
}

TLibraryFault TGameLibrary::Migrate(int From) {
    return Change([&](QSqlQuery& Query) {
        // Read again inside the transaction: another program may have brought it up meanwhile.
        if (!Query.exec(QStringLiteral("PRAGMA user_version")) || !Query.next())
            return false;
        const int version = Query.value(0).toInt();
        (void)From;
        if (version == 0 && !Query.exec(QLatin1String(CreateVersion1)))
            return false;
        if (version < 2)
            for (const char* statement : Version2)
                if (!Query.exec(QLatin1String(statement)))
                    return false;
        return Query.exec(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
    });
}

template <class TBody> TLibraryFault TGameLibrary::Change(TBody&& Body) {
    if (!IsWritable())
        return Refusal();
    QSqlQuery query(FDb);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return FaultOf(query.lastError());
    if (!Body(query)) {
        const TLibraryFault fault = FaultOf(query.lastError());
        query.exec(QStringLiteral("ROLLBACK"));
        return fault;
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        const TLibraryFault fault = FaultOf(query.lastError());
        query.exec(QStringLiteral("ROLLBACK"));
        return fault;
    }
    return {};
}

TLibraryFault TGameLibrary::Refusal() const {
    return FOpen ? Made(FReadOnlyBecause, {}) : Made(TLibraryFault::Failed, QStringLiteral("not open"));
}

TLibraryFault TGameLibrary::Made(TLibraryFault::TKind Kind, const QString& Detail) const {
    TLibraryFault fault;
    fault.Kind = Kind;
    fault.Detail = Detail;
    fault.Path = FPath;
    return fault;
}

TLibraryFault TGameLibrary::FaultOf(const QSqlError& Error) const {
    TLibraryFault fault;
    fault.Path = FPath;
    fault.Detail = Error.databaseText().isEmpty() ? Error.text() : Error.databaseText();
    bool known = false;
    const int code = Error.nativeErrorCode().toInt(&known) & 0xff;
    switch (known ? code : -1) {
    case SqliteBusy:
    case SqliteLocked:
        fault.Kind = TLibraryFault::Locked;
        break;
    case SqliteReadOnly:
    case SqliteCantOpen:
    case SqlitePerm:
        fault.Kind = TLibraryFault::ReadOnly;
        break;
    case SqliteFull:
        fault.Kind = TLibraryFault::DiskFull;
        break;
    case SqliteCorrupt:
    case SqliteNotADb:
        fault.Kind = TLibraryFault::Corrupt;
        break;
    case SqliteIoErr:
        // SQLite's files beside the library (its WAL, its shared memory) cannot be made or grown on a
        // disk with no room left: SQLite says only that the write failed.
        fault.Kind = QStorageInfo(QFileInfo(FPath).absolutePath()).bytesAvailable() < NearlyFull
                         ? TLibraryFault::DiskFull
                         : TLibraryFault::Failed;
        break;
    default:
        fault.Kind = TLibraryFault::Failed;
        break;
    }
    return fault;
}

TGameLibrary::TEntries TGameLibrary::Entries() const {
    TEntries result;
    if (!FOpen) {
        result.Fault = Refusal();
        return result;
    }
    QSqlQuery query(FDb);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1 FROM games ORDER BY id").arg(QLatin1String(EntryColumns)))) {
        result.Fault = FaultOf(query.lastError());
        return result;
    }
    while (query.next()) {
        TLibraryEntry e;
        e.Id = query.value(0).toLongLong();
        e.Title = query.value(1).toString();
        e.Path = query.value(2).toString();
        e.Size = query.value(3).toLongLong();
        e.Sha256 = query.value(4).toString();
        e.Url = query.value(5).toString();
        e.Validator = query.value(6).toString();
        e.Finished = QDateTime::fromMSecsSinceEpoch(query.value(7).toLongLong(), Qt::UTC);
        e.Modified = query.value(8).toLongLong();
        e.Verdict = query.value(9).toInt() == 1 ? TLibraryVerdict::Damaged : TLibraryVerdict::None;
        result.Entries.push_back(std::move(e));
    }
    if (query.lastError().isValid())
        result.Fault = FaultOf(query.lastError());
    return result;
}

TLibraryFault TGameLibrary::Record(TLibraryEntry& Entry) {
    return Change([&](QSqlQuery& Query) {
        Query.prepare(QStringLiteral(
            "INSERT INTO games (title, path, size, sha256, url, validator, finished, modified, verdict)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)"
            " ON CONFLICT (path) DO UPDATE SET title = excluded.title, size = excluded.size,"
            " sha256 = excluded.sha256, url = excluded.url, validator = excluded.validator,"
            " finished = excluded.finished, modified = excluded.modified, verdict = 0"));
        Query.addBindValue(Text(Entry.Title));
        Query.addBindValue(Text(Entry.Path));
        Query.addBindValue(Entry.Size);
        Query.addBindValue(Text(Entry.Sha256));
        Query.addBindValue(Text(Entry.Url));
        Query.addBindValue(Text(Entry.Validator));
        Query.addBindValue(Entry.Finished.toMSecsSinceEpoch());
        Query.addBindValue(Entry.Modified);
        if (!Query.exec())
            return false;
        Query.prepare(QStringLiteral("SELECT id FROM games WHERE path = ?"));
        Query.addBindValue(Text(Entry.Path));
        if (!Query.exec() || !Query.next())
            return false;
        Entry.Id = Query.value(0).toLongLong();
        Entry.Verdict = TLibraryVerdict::None;
        return true;
    });
}

TLibraryFault TGameLibrary::Remove(qint64 Id) {
    return Change([&](QSqlQuery& Query) {
        Query.prepare(QStringLiteral("DELETE FROM games WHERE id = ?"));
        Query.addBindValue(Id);
        return Query.exec();
    });
}

TLibraryFault TGameLibrary::SetChecked(qint64 Id, const QString& Sha256, qint64 Size, qint64 Modified,
                                       TLibraryVerdict Verdict) {
    return Change([&](QSqlQuery& Query) {
        Query.prepare(
            QStringLiteral("UPDATE games SET sha256 = ?, size = ?, modified = ?, verdict = ? WHERE id = ?"));
        Query.addBindValue(Text(Sha256));
        Query.addBindValue(Size);
        Query.addBindValue(Modified);
        Query.addBindValue(static_cast<int>(Verdict));
        Query.addBindValue(Id);
        return Query.exec();
    });
}

qint64 TGameLibrary::DataVersion() const {
    if (!FOpen)
        return -1;
    QSqlQuery query(FDb);
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}
