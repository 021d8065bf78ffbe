#pragma once
// The program's command line: --help, --help-all, --version, --download-dir, --library and --limit-rate.
// Qt's own options (-platform, -display, ...) are left to the application object, and what follows
// --webEngineArgs to the web engine.

#include <QString>
#include <QStringList>
#include <cstdint>

struct TCommandLine {
    // NoFolder: the download folder named cannot be had; the program says why and ends.
    enum TOutcome { Run, Help, Version, Refused, NoFolder };
    TOutcome Outcome = Run;
    // For Help and Version what goes to standard output, for Refused what goes to standard error; for
    // NoFolder the reason, in the user's language.
    QString Text;
    // As given to --download-dir (by ReadCommandLine: the folder's absolute path); empty without it.
    QString DownloadDir;
    // As given to --library (by ReadCommandLine: the file's absolute path); empty without it.
    QString Library;
    // As given to --limit-rate, in bytes a second (see RateText.h); 0 without it: no limit.
    int64_t MaxBytesPerSecond = 0;
};

// Reads Arguments (the program's name first) without looking for a display or an application object.
// The texts are in the language of the translations installed at the time of the call.
TCommandLine ParseCommandLine(const QStringList& Arguments);

// To be called first, before anything looks for a display: answers --help, --help-all or --version on
// standard output and ends the process with exit code 0; refuses anything else it does not take on
// standard error and ends the process with exit code 2. A download folder that is not there and cannot
// be made is returned as NoFolder with its reason, for the caller to show it where the user sees it.
// Otherwise returns what the program is to do, with DownloadDir made the folder's absolute path.
TCommandLine ReadCommandLine(int ArgC, char** ArgV);

// The folder that --download-dir names: "xdg" is the user's download folder (created when it is
// missing), anything else a folder of that name. Empty, with Error set, when there is no such folder.
QString DownloadFolder(const QString& Option, QString& Error);
