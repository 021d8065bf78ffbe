// The program's command line as it is read before the application object exists: Qt's own options and
// what follows --webEngineArgs are left alone, --download-dir takes a folder, anything else is refused
// with the reason and a pointer to --help.

#include "platform/desktop/CommandLine.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One command line and what reading it must give. Text is matched as a substring, so a row can
// quote just the telling part of a message, and an empty Text accepts any output.
struct Row {
    const char* Name;
    QStringList Arguments; // after the program's name
    TCommandLine::TOutcome Outcome;
    const char* Text;        // what the output holds
    // Compared in every row whatever its outcome, so a refused or help row must leave it empty.
    const char* DownloadDir; // for Run
};

// The place of --webEngineArgs decides: --help after it still gives Run, while --bogus before it
// is refused. The word xdg comes through unchanged here; DownloadFolder turns it into a path.
const Row Rows[] = {
    {"nothing", {}, TCommandLine::Run, "", ""},
    {"the web engine's own",
     {"--webEngineArgs", "--disable-gpu", "--remote-debugging-port=9222"},
     TCommandLine::Run,
     "",
     ""},
    {"even a help request, after the separator", {"--webEngineArgs", "--help"}, TCommandLine::Run, "", ""},
    {"an unknown option",
     {"--bogus"},
     TCommandLine::Refused,
     "tarvenox: Unknown option 'bogus'.\nTry 'tarvenox --help'.\n",
     ""},
    {"an unknown option before the separator",
     {"--bogus", "--webEngineArgs", "--disable-gpu"},
     TCommandLine::Refused,
     "Unknown option 'bogus'",
     ""},
    {"a file to open", {"file.zip"}, TCommandLine::Refused, "Unexpected argument 'file.zip'", ""},
    {"Qt's platform option with its value", {"-platform", "offscreen"}, TCommandLine::Run, "", ""},
    {"Qt's options before the version",
     {"-platform", "offscreen", "-reverse", "--style", "Fusion", "--version"},
     TCommandLine::Version,
     "tarvenox " TARVENOX_VERSION "\n",
     ""},
    {"a download folder", {"--download-dir=/tmp/games"}, TCommandLine::Run, "", "/tmp/games"},
    {"a download folder as the next word", {"--download-dir", "xdg"}, TCommandLine::Run, "", "xdg"},
    {"a download folder without its folder",
     {"--download-dir"},
     TCommandLine::Refused,
     "Missing value after '--download-dir'",
     ""},
    {"an empty download folder",
     {"--download-dir="},
     TCommandLine::Refused,
     "--download-dir needs a folder",
     ""},
    {"help", {"--help"}, TCommandLine::Help, "--download-dir <folder>", ""},
    {"help lists no QML debugger", {"--help-all"}, TCommandLine::Help, "-platform NAME", ""},
};

TEST(CommandLine, IsReadWithoutAnApplicationObjectLeavingQtsOptionsAndTheWebEnginesPart) {
    for (const Row& row : Rows) {
        // The parser takes the whole argument list, program path first, so {"--help"} is passed as
        // {"/usr/bin/tarvenox", "--help"}.
        const TCommandLine c = ParseCommandLine(QStringList{"/usr/bin/tarvenox"} + row.Arguments);
        EXPECT_EQ(c.Outcome, row.Outcome) << row.Name << ": " << c.Text.toStdString();
        EXPECT_TRUE(c.Text.contains(QString::fromUtf8(row.Text))) << row.Name << ": " << c.Text.toStdString();
        // Checked on every row, though it matters most for --help-all, whose text includes Qt's
        // own options.
        EXPECT_FALSE(c.Text.contains("qmljsdebugger")) << row.Name;
        EXPECT_EQ(c.DownloadDir.toStdString(), row.DownloadDir) << row.Name;
    }
}

TEST(CommandLine, TheUsersDownloadFolderIsMadeWhenMissingAndAMissingFolderIsRefused) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A null result means the variable was not set, which differs from set but empty; the restore
    // at the end relies on this.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // The user's folders as the desktop names them (xdg-user-dirs), in a home of the test's own.
    ASSERT_TRUE(QDir(home.path()).mkpath("config"));
    QFile dirs(home.filePath("config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(("XDG_DOWNLOAD_DIR=\"" + home.filePath("Pobrane") + "\"\n").toUtf8());
    // Closing flushes the buffered text to disk, which must happen before DownloadFolder looks the
    // folder up.
    dirs.close();
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());

    QString error;
    // The test never creates Pobrane itself, so the directory check that follows shows that this
    // call made it. From here to the restore the checks are EXPECT, not ASSERT: an early return
    // would leave XDG_CONFIG_HOME pointing into the deleted temporary folder for later tests.
    EXPECT_EQ(DownloadFolder("xdg", error), home.filePath("Pobrane")) << error.toStdString();
    EXPECT_TRUE(QFileInfo(home.filePath("Pobrane")).isDir());
    EXPECT_EQ(DownloadFolder(home.path(), error), home.path());
    // Unlike the xdg folder, a path given outright is not created: the result is empty and the
    // error names the path.
    EXPECT_EQ(DownloadFolder(home.filePath("missing"), error), QString());
    EXPECT_TRUE(error.contains(home.filePath("missing"))) << error.toStdString();

    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
