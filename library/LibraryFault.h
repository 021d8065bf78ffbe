#pragma once
// Why the library cannot do what it was asked: a kind with SQLite's own words beside it, made into the
// user's text only where it is shown.

#include <QString>

struct TLibraryFault {
    enum TKind {
        None,
        Corrupt,      // not a database, or a damaged one; moved aside when it could be
        Locked,       // another program holds it longer than the library waits
        ReadOnly,     // the folder or the file cannot be written
        DiskFull,     // a change did not fit on the disk; it was not made
        NewerVersion, // written by a later version of the program: read, never changed
        Failed,       // anything else
    };
    TKind Kind = None;
    QString Detail;     // SQLite's or the system's words
    QString MovedAside; // Corrupt: where the broken file is now; empty when it could not be moved
    QString Path;       // the library file

    explicit operator bool() const noexcept { return Kind != None; }

    // The user's text, in the language of the installed translations.
    QString Text() const;
};
