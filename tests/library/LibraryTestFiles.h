#pragma once
// Small files for the library's tests.

#include "library/LibraryEntry.h"

#include <QByteArray>
#include <QString>

namespace librarytest {

// Writes Bytes to Path, replacing it; false when it cannot.
bool WriteFile(const QString& Path, const QByteArray& Bytes);
QByteArray ReadFile(const QString& Path);
// Bytes of Size that differ from place to place, so that a changed byte changes the digest.
QByteArray Pattern(qsizetype Size, char Seed = 'a');
// An entry for the file at Path as it is now: its size and time, and Title.
TLibraryEntry EntryFor(const QString& Path, const QString& Title);

} // namespace librarytest
