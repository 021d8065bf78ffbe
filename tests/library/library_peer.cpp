// Another running program on a library, for the tests:
//   library_peer record LIBRARY TITLE FILE [COUNT]  records FILE, with its digest when it is there
//                                                   (COUNT entries FILE.1 ... when given)
//   library_peer list LIBRARY                       prints "entry TITLE|PATH" per entry
//   library_peer hold LIBRARY                       holds it locked against every other program until
//                                                   its standard input ends
// Prints "fault KIND DETAIL" for what went wrong and exits with 1 then.

#include "library/FileDigest.h"
#include "library/GameLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

int Fault(const TLibraryFault& F) {
    std::printf("fault %d %s\n", static_cast<int>(F.Kind), F.Detail.toLocal8Bit().constData());
    return 1;
}

int Hold(const QString& Path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hold"));
    db.setDatabaseName(Path);
    QSqlQuery q(db);
    // An exclusive locking mode keeps the lock on the file itself after the transaction's first write:
    // no other program may then read it, WAL or not.
    if (!db.open() || !q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")) ||
        !q.exec(QStringLiteral("BEGIN EXCLUSIVE")) || !q.exec(QStringLiteral("PRAGMA user_version")) ||
        !q.next()) {
        std::printf("fault hold %s\n", db.lastError().text().toLocal8Bit().constData());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    q.exec(QStringLiteral("ROLLBACK"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString command = args[1];
    if (command == QLatin1String("hold"))
        return Hold(args[2]);
    TGameLibrary library;
    if (const TLibraryFault f = library.Open(args[2]))
        return Fault(f);
    if (command == QLatin1String("list")) {
        const auto [entries, fault] = library.Entries();
        if (fault)
            return Fault(fault);
        for (const TLibraryEntry& e : entries)
            std::printf("entry %s|%s\n", e.Title.toUtf8().constData(), e.Path.toUtf8().constData());
        return 0;
    }
    if (command == QLatin1String("record") && args.size() >= 5) {
        const int count = args.size() >= 6 ? args[5].toInt() : 0;
        for (int i = 0; i <= count; ++i) {
            if (count > 0 && i == 0)
                continue;
            TLibraryEntry e;
            e.Title = args[3];
            e.Path = count > 0 ? args[4] + QLatin1Char('.') + QString::number(i) : args[4];
            const QFileInfo file(e.Path);
            e.Size = file.size();
            e.Modified = file.exists() ? file.lastModified().toMSecsSinceEpoch() : 0;
            // One file that is there is recorded with its digest, as a download records it.
            if (count == 0 && file.isFile()) {
                const std::atomic<bool> cancel{false};
                e.Sha256 = DigestFile(e.Path, cancel).Sha256;
            }
            e.Finished = QDateTime::currentDateTimeUtc();
            if (const TLibraryFault f = library.Record(e))
                return Fault(f);
        }
        std::printf("recorded\n");
        return 0;
    }
    return 2;
}
