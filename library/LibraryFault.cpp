/*
 * Builds one translated sentence from the fault's kind and the file concerned, then appends the
 * detail in brackets.
 */
#include "library/LibraryFault.h"

#include <QCoreApplication>

QString TLibraryFault::Text() const {
    // The struct is no QObject and has no tr of its own, so texts are looked up under the context
    // "TLibraryFault", anew at each call.
    const auto tr = [](const char* Text) { return QCoreApplication::translate("TLibraryFault", Text); };
    QString text;
    switch (Kind) {
    case None:
        return {};
    case Corrupt:
        text = MovedAside.isEmpty()
                   ? tr("The library %1 is damaged and could not be moved aside.").arg(Path)
                   : tr("The library was damaged; it is kept as %1 and a new one has been begun.")
                         .arg(MovedAside);
        break;
    case Locked:
        text = tr("The library %1 is in use by another program.").arg(Path);
        break;
    case ReadOnly:
        text = tr("The library %1 cannot be written.").arg(Path);
        break;
    case DiskFull:
        text = tr("The disk holding the library %1 is full; the last change was not saved.").arg(Path);
        break;
    case NewerVersion:
        text = tr("The library %1 comes from a newer version of the program; it is shown but not changed.")
                   .arg(Path);
        break;
    case Failed:
        text = tr("The library %1 cannot be used.").arg(Path);
        break;
    }
    // Kind None has returned by now, so a detail without a fault is not shown. Detail "disk I/O
    // error" adds " (disk I/O error)".
    if (!Detail.isEmpty())
        text += QLatin1Char(' ') + tr("(%1)").arg(Detail);
    return text;
}
