#pragma once
// One downloaded game as the library keeps it.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// What the last check of the file's digest found, kept until the file is downloaded again.
enum class TLibraryVerdict { None = 0, Damaged = 1 };

struct TLibraryEntry {
    qint64 Id = 0; // the store's; 0 until recorded
    QString Title;
    QString Path; // absolute; one entry per path
    qint64 Size = 0;
    QString Sha256;     // lowercase hex; empty while unknown
    QString Url;        // where it was downloaded from; empty for none known
    QString Validator;  // the server's validator (ETag or Last-Modified); empty while unknown
    QDateTime Finished; // when the download ended, UTC
    // The file's modification time in milliseconds since the epoch, as recorded or last checked.
    qint64 Modified = 0;
    TLibraryVerdict Verdict = TLibraryVerdict::None;
};
