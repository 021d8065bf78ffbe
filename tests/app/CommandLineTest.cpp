// The program's command line as it is read before the application object exists: Qt's own options and
// what follows --webEngineArgs are left alone, --download-dir takes a folder, anything else is refused
// with the reason and a pointer to --help.

#include "platform/desktop/CommandLine.h"

#include "platform/core/UniqueFd.h"
#include "platform/desktop/Display.h"
#include "platform/desktop/Translations.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

namespace {

// Text is looked for inside the output, so a row quotes just the part that matters to it, while
// DownloadDir is compared whole.
struct Row {
    const char* Name;
    QStringList Arguments; // after the program's name
    TCommandLine::TOutcome Outcome;
    const char* Text;        // what the output holds
    // Kept as typed: the row given "xdg" expects the word "xdg" back, because turning it into a
    // path is the work of DownloadFolder, tested further down.
    const char* DownloadDir; // for Run
};

// Position decides how a word is read: --help after --webEngineArgs still gives Run, while --bogus
// before it is refused. Two rows pass the same --help because each row can look for one piece of
// text, first the program's own option and then Qt's description of the help option.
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
    {"help in Qt's own words", {"--help"}, TCommandLine::Help, "Displays help on commandline options.", ""},
    {"help lists no QML debugger", {"--help-all"}, TCommandLine::Help, "-platform NAME", ""},
};

TEST(CommandLine, IsReadWithoutAnApplicationObjectLeavingQtsOptionsAndTheWebEnginesPart) {
    for (const Row& row : Rows) {
        // The first element takes the place of argv[0], so a row's arguments start at the second.
        // It is a full path, yet the expected messages call the program plain tarvenox.
        const TCommandLine c = ParseCommandLine(QStringList{"/usr/bin/tarvenox"} + row.Arguments);
        EXPECT_EQ(c.Outcome, row.Outcome) << row.Name << ": " << c.Text.toStdString();
        EXPECT_TRUE(c.Text.contains(QString::fromUtf8(row.Text))) << row.Name << ": " << c.Text.toStdString();
        // Checked on each row, but it matters for --help-all, the screen that lists Qt's own
        // options and could show the debugger's among them.
        EXPECT_FALSE(c.Text.contains("qmljsdebugger")) << row.Name;
        EXPECT_EQ(c.DownloadDir.toStdString(), row.DownloadDir) << row.Name;
    }
}

// --limit-rate takes what httpget's takes, curl's rates; anything else is refused with the reason.
TEST(CommandLine, LimitRateIsAnAverageSpeedInCurlsWords) {
    // Units are powers of 1024 in either case: 500k is 500 << 10 = 512000 and 2M is 2 << 20 =
    // 2097152. The too large row sits exactly on the edge: 8589934592 is 2^33 and G multiplies by
    // 2^30, which makes 2^63, one more than an int64_t can hold.
    const struct {
        const char* Name;
        QStringList Arguments;
        TCommandLine::TOutcome Outcome;
        // Zero stands for no limit, whether the option is absent or given as 0, and is also what
        // the refused rows expect. The type has to be 64 bits wide: 3g is 3221225472, more than a
        // 32-bit int holds.
        int64_t MaxBytesPerSecond;
        const char* Text; // what the output holds
    } rows[] = {
        {"no limit", {}, TCommandLine::Run, 0, ""},
        {"two MiB", {"--limit-rate=2M"}, TCommandLine::Run, 2 << 20, ""},
        {"as the next word", {"--limit-rate", "500k"}, TCommandLine::Run, 500 << 10, ""},
        {"bytes", {"--limit-rate=123456"}, TCommandLine::Run, 123456, ""},
        {"the last one counts",
         {"--limit-rate=1G", "--limit-rate=3g"},
         TCommandLine::Run,
         int64_t{3} << 30,
         ""},
        {"none said", {"--limit-rate=0"}, TCommandLine::Run, 0, ""},
        {"beside the download folder",
         {"--download-dir=/tmp/games", "--limit-rate=1m"},
         TCommandLine::Run,
         1 << 20,
         ""},
        {"a fraction",
         {"--limit-rate=1.5M"},
         TCommandLine::Refused,
         0,
         "tarvenox: The option --limit-rate takes bytes a second, such as 500k or 2M, not '1.5M'.\n"
         "Try 'tarvenox --help'.\n"},
        {"a unit past G", {"--limit-rate=1T"}, TCommandLine::Refused, 0, "not '1T'"},
        {"empty", {"--limit-rate="}, TCommandLine::Refused, 0, "not ''"},
        {"too large",
         {"--limit-rate=8589934592G"},
         TCommandLine::Refused,
         0,
         "The rate '8589934592G' given to --limit-rate is too large."},
        {"without its rate",
         {"--limit-rate"},
         TCommandLine::Refused,
         0,
         "Missing value after '--limit-rate'"},
        {"in the help", {"--help"}, TCommandLine::Help, 0, "--limit-rate <rate>"},
    };
    for (const auto& row : rows) {
        const TCommandLine c = ParseCommandLine(QStringList{"/usr/bin/tarvenox"} + row.Arguments);
        EXPECT_EQ(c.Outcome, row.Outcome) << row.Name << ": " << c.Text.toStdString();
        // Compared on refused rows too, so a rate that was rejected must not leave a partly read
        // number behind, such as the 1 of 1.5M.
        EXPECT_EQ(c.MaxBytesPerSecond, row.MaxBytesPerSecond) << row.Name;
        EXPECT_TRUE(c.Text.contains(QString::fromUtf8(row.Text))) << row.Name << ": " << c.Text.toStdString();
    }
}

// Runs DownloadFolder on its three kinds of input: the word xdg, a folder that exists and one that
// does not. Only the first may create a folder; a missing path that was named outright yields an
// empty string and an error that quotes it.
TEST(CommandLine, TheUsersDownloadFolderIsMadeWhenMissingAndAMissingFolderIsRefused) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A null array means that the variable was not set, which differs from set but empty; the
    // restoring step at the end relies on this.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // The user's folders as the desktop names them (xdg-user-dirs), in a home of the test's own.
    ASSERT_TRUE(QDir(home.path()).mkpath("config"));
    // Paths in this file must be absolute or start with $HOME, and filePath gives an absolute one
    // because the temporary folder's own path is absolute.
    QFile dirs(home.filePath("config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(("XDG_DOWNLOAD_DIR=\"" + home.filePath("Pobrane") + "\"\n").toUtf8());
    // Closing flushes QFile's buffer; without it the lookup below could read an empty file.
    dirs.close();
    // No ASSERT may follow this line: a failing one returns from the test at once and would skip
    // the restoring below, leaving later tests with a deleted configuration folder.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());

    QString error;
    // Pobrane does not exist yet, since only config was made above, so the isDir check that
    // follows proves that this call created it.
    EXPECT_EQ(DownloadFolder("xdg", error), home.filePath("Pobrane")) << error.toStdString();
    EXPECT_TRUE(QFileInfo(home.filePath("Pobrane")).isDir());
    EXPECT_EQ(DownloadFolder(home.path(), error), home.path());
    EXPECT_EQ(DownloadFolder(home.filePath("missing"), error), QString());
    EXPECT_TRUE(error.contains(home.filePath("missing"))) << error.toStdString();

    // Unset again rather than set to an empty value, so that later tests see the environment as it
    // was.
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

// The command line's screens in one language each: Polish where the program has its own Polish (Qt's
// sentences that Qt's Polish lacks come from the program's), English throughout where it has none.
struct LanguageRow {
    const char* Name;
    const char* Locale;
    QStringList Arguments;
    // Each of these must appear in the output.
    std::vector<const char*> Holds;
    // None of these may appear. They are words of the language that must not leak in: English for
    // the Polish rows, and for the German rows the German that Qt's own translations could supply.
    std::vector<const char*> Lacks;
};

// The German rows guard against a mixed screen, with Qt's sentences in German beside the program's
// in English. The rate 9999999999G is about 1.07e19 bytes, above the int64_t limit of about
// 9.22e18, so it is refused for its size and not for its form.
const LanguageRow LanguageRows[] = {
    {"polish help",
     "pl_PL",
     {"--help"},
     {"Sposób użycia: ", "[opcje]", "Wyświetla pomoc o opcjach wiersza poleceń.", "Wyświetla numer wersji.",
      "Pobiera gry z portalu Velquoria."},
     {"Displays", "Usage", "Downloads"}},
    {"polish help with the toolkit's options",
     "pl_PL",
     {"--help-all"},
     {"Wyświetla pomoc wraz z opcjami biblioteki Qt.", "Przyjmowane są też opcje biblioteki Qt"},
     {"Displays", "Options of the Qt toolkit"}},
    {"polish refusal",
     "pl_PL",
     {"--bogus"},
     {"Nieznana opcja \"bogus\".", "Spróbuj „tarvenox --help”."},
     {"Try", "Unknown"}},
    {"polish help of the speed limit",
     "pl_PL",
     {"--help"},
     {"--limit-rate <szybkość>", "bajtów na sekundę"},
     {"bytes a second"}},
    {"polish refusal of a speed limit",
     "pl_PL",
     {"--limit-rate=1.5M"},
     {"Opcja --limit-rate przyjmuje liczbę bajtów na sekundę, np. 500k lub 2M, a nie „1.5M”."},
     {"takes bytes"}},
    {"polish refusal of too large a speed limit",
     "pl_PL",
     {"--limit-rate=9999999999G"},
     {"Szybkość „9999999999G” podana w --limit-rate jest za duża."},
     {"too large"}},
    {"german help, all in English",
     "de_DE",
     {"--help"},
     {"Usage: ", "[options]", "Displays help on commandline options.", "Downloads games"},
     {"Aufruf", "Optionen", "Zeigt"}},
    {"german refusal, all in English",
     "de_DE",
     {"--bogus"},
     {"Unknown option 'bogus'.", "Try 'tarvenox --help'."},
     {"Unbekannte"}},
};

TEST(CommandLine, EachScreenIsInOneLanguage) {
    for (const LanguageRow& row : LanguageRows) {
        // Must come before TTranslations is built, as the row's language reaches it by no other
        // way than the default locale.
        QLocale::setDefault(QLocale(QString::fromLatin1(row.Locale)));
        // Declared outside the block so that the text outlives the translations it was made with.
        QString text;
        {
            // Has to stay alive while ParseCommandLine runs, since the sentences are translated
            // during that call. The block ends its life before the locale changes and the next row
            // installs its own.
            const TTranslations translations(TTranslations::WholeLanguage);
            text = ParseCommandLine(QStringList{"/usr/bin/tarvenox"} + row.Arguments).Text;
        }
        // Keeps the last row's locale from reaching the tests that run after this one.
        QLocale::setDefault(QLocale::c());
        for (const char* part : row.Holds)
            EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << row.Name << " lacks " << part << ":\n"
                                                                << text.toStdString();
        for (const char* part : row.Lacks)
            EXPECT_FALSE(text.contains(QString::fromUtf8(part))) << row.Name << " holds " << part << ":\n"
                                                                 << text.toStdString();
    }
}

// A stand-in compositor: a socket that takes connections, at Folder/Name.
UniqueFd Listen(const QString& Path) {
    // The caller must keep the returned descriptor for as long as the socket should answer,
    // because closing it ends the listening. Nothing calls accept: the kernel completes a
    // connection as soon as it is queued, and the backlog of 4 leaves room for a few probes. An
    // empty UniqueFd reports a failure.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The zeroes end the copied path with a NUL, which requires a path shorter than sun_path.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray name = Path.toLocal8Bit();
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 4) != 0)
        return {};
    return fd;
}

// One situation of the desktop and what both functions must say of it: MissingDisplay gives the
// reason why no window can be shown, FallbackPlatform the platform to use in place of Qt's choice.
struct DisplayRow {
    const char* Name;
    // Empty when no platform was named and the choice is Qt's.
    QStringList Platforms;
    const char* XDisplay;
    bool Compositor;     // a compositor listens at RUNTIME/wayland-0
    bool WaylandSocket;  // a connection handed over
    // Compared whole, after the temporary folder's path has been replaced by the word RUNTIME.
    const char* Missing; // what MissingDisplay holds; "" when the window can be shown
    const char* Fallback;
};

// Only the named platforms count: with xcb alone a listening compositor does not help, and with
// wayland alone the dead display :97 goes unmentioned. Among several platforms one that answers is
// enough. A fallback is expected just where no platform was named and Wayland answers without X;
// when wayland is already in the list, none is needed. The xcb row with :97 counts on no X server
// running there.
const DisplayRow DisplayRows[] = {
    {"nothing at all",
     {},
     "",
     false,
     false,
     "DISPLAY is not set; no Wayland compositor answers at RUNTIME/wayland-0",
     ""},
    {"an X display that nobody serves", {"xcb"}, ":97", false, false, "no X server answers at :97", ""},
    {"the X server named, no display", {"xcb"}, "", true, false, "DISPLAY is not set", ""},
    {"another host's X display, left to the X library", {"xcb"}, "far.example:0", false, false, "", ""},
    {"offscreen needs no display", {"offscreen"}, "", false, false, "", ""},
    {"the Wayland compositor answers", {"wayland"}, "", true, false, "", ""},
    {"no Wayland compositor",
     {"wayland"},
     ":97",
     false,
     false,
     "no Wayland compositor answers at RUNTIME/wayland-0",
     ""},
    {"a Wayland connection handed over", {"wayland"}, "", false, true, "", ""},
    {"either, and Wayland answers", {"xcb", "wayland"}, "", true, false, "", ""},
    {"Qt's choice without X, Wayland answering", {}, "", true, false, "", "wayland"},
};

TEST(Display, IsLookedForWhereTheWindowSystemPluginsWouldLookWithoutAbortingTheProgram) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    for (const DisplayRow& row : DisplayRows) {
        const QString socket = runtime.filePath("wayland-0");
        // Closing a Unix socket leaves its file behind. A leftover would make the next bind fail
        // with the address in use, and rows without a compositor should find no socket at all.
        QFile::remove(socket);
        // Lives until the end of the row, so the socket still listens during both calls below.
        UniqueFd compositor;
        if (row.Compositor) {
            compositor = Listen(socket);
            ASSERT_TRUE(compositor) << row.Name;
        }
        // Filled by hand instead of through DisplayCheckFor, so the result does not depend on the
        // desktop that runs the tests.
        TDisplayCheck check;
        check.Platforms = row.Platforms;
        check.XDisplay = row.XDisplay;
        check.RuntimeDir = runtime.path();
        check.WaylandSocket = row.WaylandSocket;
        QString missing = MissingDisplay(check);
        // The folder's name differs on each run, so it is replaced by a fixed word that the table
        // can hold.
        missing.replace(runtime.path(), "RUNTIME");
        EXPECT_EQ(missing.toStdString(), row.Missing) << row.Name;
        EXPECT_EQ(FallbackPlatform(check).toStdString(), row.Fallback) << row.Name;
    }
}

TEST(Display, TheCommandLinesPlatformAndDisplayWinOverTheEnvironments) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM"), display = qgetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DISPLAY", ":1");
    // With nothing but the program's name, both values come from the environment set above.
    const TDisplayCheck fromEnvironment = DisplayCheckFor({"tarvenox"});
    EXPECT_EQ(fromEnvironment.Platforms, QStringList{"offscreen"});
    EXPECT_EQ(fromEnvironment.XDisplay, ":1");
    // The platform list is split at the semicolon with its order kept. The second -display comes
    // after --webEngineArgs and belongs to the web engine, so :7 stands and :8 is ignored.
    const TDisplayCheck given = DisplayCheckFor(
        {"tarvenox", "-platform", "wayland;xcb", "-display", ":7", "--webEngineArgs", "-display", ":8"});
    EXPECT_EQ(given.Platforms, (QStringList{"wayland", "xcb"}));
    EXPECT_EQ(given.XDisplay, ":7");
    // A null value means that the variable was not set before, so it is removed instead of being
    // left empty. The checks above are all EXPECTs, which do not return, so a failure still
    // reaches this loop.
    for (const auto& [name, value] : {std::pair{"QT_QPA_PLATFORM", platform}, std::pair{"DISPLAY", display}})
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
}

} // namespace
