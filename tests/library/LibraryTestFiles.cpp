/*
 * Makes and reads back the small files the library tests work on, and builds the entry that
 * describes one of them.
 */
#include "tests/library/LibraryTestFiles.h"

#include <QFile>
#include <QFileInfo>

namespace librarytest {

bool WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile file(Path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Bytes) == Bytes.size();
}

QByteArray ReadFile(const QString& Path) {
    QFile file(Path);
    // A file that cannot be opened and an empty one both come back as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Pattern(qsizetype Size, char Seed) {
    QByteArray bytes(Size, Qt::Uninitialized);
    quint32 x = static_cast<quint8>(Seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < Size; ++i) {
        // The sequence wraps modulo 2^32, so the same Size and Seed give the same bytes; the top
        // byte is taken because the low bits repeat after short periods.
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

TLibraryEntry EntryFor(const QString& Path, const QString& Title) {
    TLibraryEntry e;
    const QFileInfo file(Path);
    e.Title = Title;
    e.Path = file.absoluteFilePath();
    e.Size = file.size();
    e.Modified = file.lastModified().toMSecsSinceEpoch();
    e.Url = QStringLiteral("http://download.example/") + file.fileName();
    e.Finished = QDateTime(QDate(2027, 1, 4), QTime(12, 0), Qt::UTC);
    return e;
}

} // namespace librarytest
