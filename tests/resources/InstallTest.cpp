// cmake --install into a temporary prefix, as a user or a packager does: every file where the desktop
// looks for it, the launcher, icons and AppStream data under one desktop ID and accepted by the
// desktop's own validators, and the installed program answering from its new place.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

const QString Id = QStringLiteral(TV_DESKTOP_ID);

struct TRun {
    int ExitCode = -1;
    QString Output;
};

// Runs Program to its end (bounded), standard output and error together.
TRun RunTool(const QString& Program, const QStringList& Arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DESTDIR");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(Program, Arguments);
    TRun run;
    if (!process.waitForStarted(10000)) {
        run.Output = Program + ": " + process.errorString();
        return run;
    }
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(10000);
        run.Output = Program + ": did not end";
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Output = QString::fromUtf8(process.readAll());
    return run;
}

QString Read(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Prefix = new QTemporaryDir;
        ASSERT_TRUE(Prefix->isValid());
        const TRun install = RunTool(TV_CMAKE, {"--install", TV_BUILD_DIR, "--prefix", Prefix->path()});
        ASSERT_EQ(install.ExitCode, 0) << install.Output.toStdString();
    }
    static void TearDownTestSuite() {
        delete Prefix;
        Prefix = nullptr;
    }
    static QString Path(const QString& Relative) { return Prefix->filePath(Relative); }

    static QTemporaryDir* Prefix;
};

QTemporaryDir* InstallTest::Prefix = nullptr;

TEST_F(InstallTest, PutsEveryFileWhereTheDesktopLooksForIt) {
    const QString files[] = {
        "bin/tarvenox",
        "share/applications/" + Id + ".desktop",
        "share/metainfo/" + Id + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/" + Id + ".svg",
        "share/tarvenox/bell.wav",
        "share/man/man1/tarvenox.1.gz",
        "share/doc/tarvenox/copyright",
    };
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo(Path(file)).isFile()) << file.toStdString();
    EXPECT_TRUE(QFileInfo(Path("bin/tarvenox")).isExecutable());
    // The developers' download driver is not part of the installed program.
    EXPECT_FALSE(QFileInfo::exists(Path("bin/httpget")));
}

// The icon of the menu, the taskbar, the notifications and the software centre is the one drawing
// (resources/tarvenox.svg, whose renderings are also the window's icon): the SVG itself, and each PNG
// that drawing rendered at its size.
int Difference(const QImage& A, const QImage& B) {
    int worst = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QColor a = A.pixelColor(x, y), b = B.pixelColor(x, y);
            // Colours under a transparent pixel do not show.
            if (a.alpha() == 0 && b.alpha() == 0)
                continue;
            worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
        }
    return worst;
}

TEST_F(InstallTest, EveryIconIsTheOneDrawingRenderedAtItsSize) {
    const QString svg = Path("share/icons/hicolor/scalable/apps/" + Id + ".svg");
    EXPECT_EQ(Read(svg), Read(TV_ICON_SVG));
    ASSERT_STRNE(TV_RSVG_CONVERT, "") << "rsvg-convert is not installed";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file = QString("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(Id);
        const QImage icon = QImage(Path(file)).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(icon.size(), QSize(size, size)) << file.toStdString();
        EXPECT_EQ(icon.pixelColor(0, size - 1).alpha(), 0) << file.toStdString() << ": no transparent corner";
        const QString rendered = out.filePath(QString("%1.png").arg(size));
        const TRun render = RunTool(TV_RSVG_CONVERT, {"--width", QString::number(size), "--height",
                                                      QString::number(size), "--output", rendered, svg});
        ASSERT_EQ(render.ExitCode, 0) << render.Output.toStdString();
        const QImage expected = QImage(rendered).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(expected.size(), QSize(size, size));
        EXPECT_LE(Difference(icon, expected), 2) << file.toStdString();
    }
}

TEST_F(InstallTest, LauncherIconAndAppStreamDataShareOneDesktopId) {
    EXPECT_EQ(Id.toStdString(), "example.velquoria.tarvenox") << "from the default portal host";
    const QString desktop = Read(Path("share/applications/" + Id + ".desktop"));
    // Started from the menu, the downloads go to the user's download folder, not wherever the launcher is.
    EXPECT_TRUE(desktop.contains("\nExec=tarvenox --download-dir=xdg\n")) << desktop.toStdString();
    EXPECT_TRUE(desktop.contains("\nIcon=" + Id + "\n")) << desktop.toStdString();
    // Qt's X11 windows carry the program file's name as their class.
    EXPECT_TRUE(desktop.contains("\nStartupWMClass=tarvenox\n")) << desktop.toStdString();
    const QString metainfo = Read(Path("share/metainfo/" + Id + ".metainfo.xml"));
    EXPECT_TRUE(metainfo.contains("<id>" + Id + "</id>")) << metainfo.toStdString();
    EXPECT_TRUE(metainfo.contains("<launchable type=\"desktop-id\">" + Id + ".desktop</launchable>"));
    EXPECT_TRUE(metainfo.contains("<release version=\"" TV_VERSION "\""));
}

TEST_F(InstallTest, TheDesktopsValidatorsAcceptTheLauncherAndTheAppStreamData) {
    struct Row {
        const char* Name;
        const char* Program;
        QStringList Arguments;
    };
    const Row rows[] = {
        {"desktop-file-validate", TV_DESKTOP_FILE_VALIDATE, {Path("share/applications/" + Id + ".desktop")}},
        {"appstreamcli",
         TV_APPSTREAMCLI,
         {"validate", "--no-net", Path("share/metainfo/" + Id + ".metainfo.xml")}},
    };
    for (const Row& row : rows) {
        ASSERT_STRNE(row.Program, "") << row.Name << " is not installed";
        const TRun run = RunTool(row.Program, row.Arguments);
        EXPECT_EQ(run.ExitCode, 0) << row.Name << ":\n" << run.Output.toStdString();
        // desktop-file-validate passes with warnings; they are faults all the same.
        EXPECT_FALSE(run.Output.contains("warning:") || run.Output.contains("error:"))
            << row.Name << ":\n"
            << run.Output.toStdString();
    }
}

TEST_F(InstallTest, TheInstalledProgramAnswersFromItsNewPlace) {
    const TRun version = RunTool(Path("bin/tarvenox"), {"--version"});
    EXPECT_EQ(version.ExitCode, 0) << version.Output.toStdString();
    EXPECT_EQ(version.Output.toStdString(), "tarvenox " TV_VERSION "\n");
}

} // namespace
