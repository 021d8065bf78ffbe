// The "My Games" page as its user meets it, in Polish: a download from the catalogue enters the library
// with the digest of the server's bytes, and another program sees it; each action is reached from the
// keyboard (its button by Tab, and the list's context menu by the menu key and the arrows) and does what
// it says; a
// row reads as one sentence and a change of the focused row's state is spoken; the library's faults are
// shown on the page while the window goes on downloading.

#include "app/LibraryTab.h"

#include "library/GameLibrary.h"
#include "platform/desktop/DesktopNotification.h"
#include "platform/media/WebView.h"
#include "tests/app/WindowFixture.h"
#include "tests/platform/media/PageServer.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LoopDisk.h"
#include "tests/support/Wait.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using guitest::AccessibleEventLog;

const char* const Succeeded = "Pobieranie zakończone sukcesem!";

QByteArray Body(qsizetype Size) {
    QByteArray bytes(Size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < Size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

QByteArray Read(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}

QString Sha256(const QByteArray& Bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256).toHex());
}

// The window in Polish, its library in a folder of the test's own; the desktop's opener and the
// question before a file is deleted recorded instead of shown.
class LibraryPage : public guitest::WindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(FHome.isValid());
        ASSERT_TRUE(QDir().mkpath(FHome.filePath(QStringLiteral("data"))));
        // The trash a deleted file goes to is the test's own.
        FOldDataHome = qEnvironmentVariable("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", FHome.filePath(QStringLiteral("data")).toLocal8Bit());
        QLocale::setDefault(QLocale(QStringLiteral("pl_PL")));
        FTranslations = std::make_unique<TTranslations>();
        FSavedOpen = TDesktopNotification::OpenUrl;
        TDesktopNotification::OpenUrl = [this](const QUrl& Url) {
            Opened.push_back(Url);
            return true;
        };
        FSavedConfirm = TLibraryTab::Confirm;
        TLibraryTab::Confirm = [this](QWidget*, const QString& Question) {
            Questions.push_back(Question);
            return Answer;
        };
        WindowFixture::SetUp();
        LibraryPath = FHome.filePath(QStringLiteral("library/library.sqlite"));
        Games = FHome.filePath(QStringLiteral("games"));
        ASSERT_TRUE(QDir().mkpath(Games));
    }
    void TearDown() override {
        WindowFixture::TearDown();
        TDesktopNotification::OpenUrl = FSavedOpen;
        TLibraryTab::Confirm = FSavedConfirm;
        FTranslations.reset();
        QLocale::setDefault(QLocale::c());
        if (FOldDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", FOldDataHome.toLocal8Bit());
    }

    TLibraryTab* Tab() const { return Form->Library(); }
    QTreeView* View() const { return Tab()->View(); }

    // The page brought up from the keyboard: the tab bar focused, the arrow to the last tab, and Tab
    // until the list has the focus.
    void ShowPageByKeyboard() {
        QTabBar* bar = Form->PageControl1->Widget()->findChild<QTabBar*>();
        ASSERT_NE(bar, nullptr);
        bar->setFocus();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return bar->hasFocus(); }, 5s));
        for (int i = 0; i < 3 && Form->PageControl1->ActivePage() != Form->TabSheet3; ++i)
            QTest::keyClick(bar, Qt::Key_Right);
        ASSERT_EQ(Form->PageControl1->ActivePage(), Form->TabSheet3);
        ASSERT_TRUE(TabTo(View()));
    }

    // Presses Tab until Target has the focus, at most as often as the window has widgets.
    static bool TabTo(QWidget* Target) {
        for (int i = 0; i < 60 && QApplication::focusWidget() != Target; ++i) {
            QWidget* from = QApplication::focusWidget();
            if (from == nullptr)
                return false;
            QTest::keyClick(from, Qt::Key_Tab);
        }
        return QApplication::focusWidget() == Target;
    }

    // The entry of a file made here, recorded as a download of Url would record it.
    TLibraryEntry Entry(const QString& Name, const QString& Title, const QByteArray& Bytes,
                        const QString& Url) {
        const QString path = QDir(Games).filePath(Name);
        EXPECT_TRUE(Write(path, Bytes));
        TLibraryEntry e;
        e.Title = Title;
        e.Path = path;
        e.Size = Bytes.size();
        e.Sha256 = Sha256(Bytes);
        e.Url = Url;
        e.Finished = QDateTime(QDate(2027, 1, 4), QTime(12, 0), Qt::LocalTime).toUTC();
        e.Modified = QFileInfo(path).lastModified().toMSecsSinceEpoch();
        return e;
    }

    // The row of the entry with Title, or -1.
    int RowOf(const QString& Title) const {
        for (int r = 0; r < Tab()->Model()->rowCount(); ++r)
            if (Tab()->Model()->Entry(r).Title == Title)
                return r;
        return -1;
    }
    // The focus put on the entry's row, by the arrow keys from the top of the list.
    bool FocusRow(const QString& Title) {
        const int row = RowOf(Title);
        if (row < 0 || QApplication::focusWidget() != View())
            return false;
        QTest::keyClick(View(), Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(View(), Qt::Key_Down);
        return View()->currentIndex().row() == row;
    }
    // What a screen reader reads of the list's current row: its first cell's name.
    QString CurrentRowReading() const {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(View());
        if (list == nullptr || list->tableInterface() == nullptr)
            return {};
        QAccessibleInterface* cell = list->tableInterface()->cellAt(View()->currentIndex().row(), 0);
        return cell != nullptr ? cell->text(QAccessible::Name) : QString();
    }
    QString TrashedFile(const QString& Name) const {
        return FHome.filePath(QStringLiteral("data/Trash/files/") + Name);
    }
    TGameLibrary::TEntries Stored() const {
        TGameLibrary other;
        if (const TLibraryFault f = other.Open(LibraryPath)) {
            TGameLibrary::TEntries none;
            none.Fault = f;
            return none;
        }
        return other.Entries();
    }

    QString LibraryPath, Games;
    std::vector<QUrl> Opened;
    std::vector<QString> Questions;
    bool Answer = true;

private:
    QTemporaryDir FHome;
    QString FOldDataHome;
    std::unique_ptr<TTranslations> FTranslations;
    std::function<bool(const QUrl&)> FSavedOpen;
    std::function<bool(QWidget*, const QString&)> FSavedConfirm;
};

TEST_F(LibraryPage, ACatalogueDownloadEntersTheLibraryWithTheDigestOfTheServersBytes) {
    StartServer();
    const QByteArray body = Body(3 * 1024 * 1024 + 5);
    Server->enqueue(
        tvtest::Response("200 OK", {{"Content-Length", std::to_string(body.size())}, {"ETag", "\"jazz-v7\""}},
                         body.toStdString()));
    Form->DownloadFolder = Games.toStdString();
    Form->OpenLibrary(LibraryPath.toStdString());
    ClickRow(0);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Succeeded)) << Status(1);
    ASSERT_TRUE(WaitIdle());
    const QString file = QDir(Games).filePath(QStringLiteral("jazz2swf.zip"));
    ASSERT_EQ(Read(file), body);

    ShowPageByKeyboard();
    ASSERT_EQ(Tab()->Model()->rowCount(), 1);
    // The digest is the one the download took as it wrote the file: nothing is read again.
    ASSERT_TRUE(
        tvtest::ProcessEventsUntil([&] { return Tab()->Model()->State(0) != TLibraryState::Checking; }, 20s));
    EXPECT_EQ(Tab()->Model()->State(0), TLibraryState::Ok);
    const TLibraryEntry shown = Tab()->Model()->Entry(0);
    EXPECT_EQ(shown.Title, QStringLiteral("Jazz JackRabbit 2"));
    EXPECT_EQ(shown.Path, file);
    EXPECT_EQ(shown.Size, body.size());
    EXPECT_EQ(shown.Sha256, Sha256(body));
    EXPECT_EQ(shown.Validator, QStringLiteral("\"jazz-v7\""));
    EXPECT_EQ(shown.Url.toStdString(), DownloadUrl("/tovrel/Tarvenox/Windows/jazz2swf.zip"));
    EXPECT_LE(std::abs(shown.Finished.secsTo(QDateTime::currentDateTimeUtc())), 60);

    // Another program, and this one after a restart, find it as it is shown.
    QProcess peer;
    peer.start(QStringLiteral(TV_LIBRARY_PEER), {QStringLiteral("list"), LibraryPath});
    ASSERT_TRUE(peer.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(peer.readAllStandardOutput()),
              QStringLiteral("entry Jazz JackRabbit 2|%1\n").arg(file));
    const auto stored = Stored();
    ASSERT_FALSE(stored.Fault) << stored.Fault.Detail.toStdString();
    ASSERT_EQ(stored.Entries.size(), 1u);
    EXPECT_EQ(stored.Entries[0].Sha256, Sha256(body));

    // Downloaded again to the same file: the same entry, brought up to date.
    const QByteArray newer = Body(1000);
    Server->enqueue(tvtest::Ok(newer.toStdString()));
    ClickRow(0);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Succeeded));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Tab()->Model()->rowCount(), 1);
    ASSERT_TRUE(
        tvtest::ProcessEventsUntil([&] { return Tab()->Model()->State(0) != TLibraryState::Checking; }, 20s));
    EXPECT_EQ(Tab()->Model()->Entry(0).Sha256, Sha256(newer));
    EXPECT_EQ(Tab()->Model()->Entry(0).Size, newer.size());
    EXPECT_EQ(Stored().Entries.size(), 1u);
}

// A file the portal page offers, saved through the web view, enters the library under its file's name.
TEST_F(LibraryPage, APortalPageDownloadEntersTheLibraryUnderItsFilesName) {
    tvtest::TPageServer pages;
    pages.Route("/files", "text/html",
                "<!DOCTYPE html><html><body><a id=\"file\" href=\"/tovrel/game.zip\">game</a>"
                "<script>document.getElementById('file').click();</script></body></html>");
    const QByteArray content = Body(200 * 1024 + 1);
    pages.Route("/tovrel/game.zip", "application/zip", content,
                "Content-Disposition: attachment; filename=\"game.zip\"\r\n");
    const QString saved = QDir(Games).filePath(QStringLiteral("game.zip"));
    const TWebView::TSaveDialog savedDialog = TWebView::SaveDialog;
    TWebView::SaveDialog = [&](QWidget*, const QString&) { return saved; };
    Form->OpenLibrary(LibraryPath.toStdString());
    Form->WebBrowser1->Navigate(pages.Url(QStringLiteral("/files")).toStdU16String());
    // The window tells of the download's end after it has entered the library.
    AccessibleEventLog log;
    bool ended = false;
    log.OnEvent = [&](const guitest::AccessibleEvent& E, QAccessibleInterface*) {
        ended = ended || (E.Type == QAccessible::ObjectShow && E.Role == QAccessible::Notification &&
                          E.Name.startsWith(QString::fromUtf8(Succeeded)));
    };
    const bool finished = tvtest::ProcessEventsUntil([&] { return ended; }, 60s);
    TWebView::SaveDialog = savedDialog;
    ASSERT_TRUE(finished) << "the page's download did not end";
    ASSERT_EQ(Stored().Entries.size(), 1u) << "the page's download did not enter the library";
    ASSERT_EQ(Read(saved), content);
    ShowPageByKeyboard();
    ASSERT_EQ(Tab()->Model()->rowCount(), 1);
    ASSERT_TRUE(
        tvtest::ProcessEventsUntil([&] { return Tab()->Model()->State(0) != TLibraryState::Checking; }, 20s));
    const TLibraryEntry shown = Tab()->Model()->Entry(0);
    EXPECT_EQ(shown.Title, QStringLiteral("game.zip"));
    EXPECT_EQ(shown.Path, saved);
    EXPECT_EQ(shown.Size, content.size());
    EXPECT_EQ(shown.Url, pages.Url(QStringLiteral("/tovrel/game.zip")));
    EXPECT_EQ(shown.Sha256, Sha256(content));
    EXPECT_EQ(Tab()->Model()->State(0), TLibraryState::Ok);
}

TEST_F(LibraryPage, ARowReadsAsASentenceAndTheListHasAName) {
    Form->OpenLibrary(LibraryPath.toStdString());
    Tab()->Record(
        Entry(QStringLiteral("jazz2swf.zip"), QStringLiteral("Jazz JackRabbit 2"), Body(11'010'048), {}));
    ShowPageByKeyboard();
    ASSERT_TRUE(FocusRow(QStringLiteral("Jazz JackRabbit 2")));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(View());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Biblioteka gier"));
    EXPECT_EQ(CurrentRowReading(), QStringLiteral("Jazz JackRabbit 2, 10,5 MB, pobrano 4 stycznia 2027, OK"));
    QStringList headers;
    for (int c = 0; c < Tab()->Model()->columnCount(); ++c)
        headers << Tab()->Model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers.join(QLatin1Char('|')), QStringLiteral("Nazwa|Rozmiar|Pobrano|Stan"));
}

// --- Each action from the keyboard --------------------------------------------------------------------

enum class Route { Button, ContextMenu };

struct ActionCase {
    const char* Name;
    TLibraryTab::TAction Action;
    Route Way;
};

void PrintTo(const ActionCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class LibraryAction : public LibraryPage, public ::testing::WithParamInterface<ActionCase> {
protected:
    // The action reached and taken as the row's Way says, the row focused.
    void Take(TLibraryTab::TAction Action, Route Way) {
        const QString text = Tab()->Action(Action)->text().remove(QLatin1Char('&'));
        if (Way == Route::Button) {
            QPushButton* button = Tab()->Button(Action);
            ASSERT_TRUE(button->isEnabled()) << text.toStdString();
            ASSERT_TRUE(TabTo(button)) << text.toStdString();
            // The focused object, as a screen reader is told of it, names the action.
            QAccessibleInterface* focused =
                QAccessible::queryAccessibleInterface(QApplication::focusWidget());
            ASSERT_NE(focused, nullptr);
            EXPECT_EQ(focused->text(QAccessible::Name), text);
            QTest::keyClick(button, Qt::Key_Space);
            return;
        }
        // The menu key opens the list's menu, which runs a loop of its own: it is walked from a timer.
        bool chosen = false;
        QString missing;
        QTimer walker;
        walker.setInterval(20);
        QObject::connect(&walker, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr)
                return;
            walker.stop();
            for (int i = 0; i < 2 * TLibraryTab::ActionCount && menu->activeAction() != Tab()->Action(Action);
                 ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            if (menu->activeAction() != Tab()->Action(Action)) {
                missing = text;
                QTest::keyClick(menu, Qt::Key_Escape);
                return;
            }
            chosen = true;
            QTest::keyClick(menu, Qt::Key_Return);
        });
        walker.start();
        // The menu key, as the window system hands it to the focused list.
        QContextMenuEvent key(
            QContextMenuEvent::Keyboard, View()->visualRect(View()->currentIndex()).center(),
            View()->viewport()->mapToGlobal(View()->visualRect(View()->currentIndex()).center()));
        QApplication::sendEvent(View(), &key);
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return chosen || !missing.isEmpty(); }, 10s));
        ASSERT_TRUE(missing.isEmpty()) << "not in the menu, or disabled: " << missing.toStdString();
    }
};

TEST_P(LibraryAction, ReachedFromTheKeyboardDoesWhatItSays) {
    const ActionCase& c = GetParam();
    StartServer();
    const QByteArray bytes = Body(11'010'048);
    const QString url = QString::fromStdString(DownloadUrl("/tovrel/test.txt"));
    TLibraryEntry entry = Entry(QStringLiteral("game.bin"), QStringLiteral("Gra"), bytes, url);
    Form->OpenLibrary(LibraryPath.toStdString());
    Tab()->Record(entry);
    // Another entry above it, so that the action is seen to take the focused row.
    Tab()->Record(Entry(QStringLiteral("other.bin"), QStringLiteral("Inna"), Body(10), url));
    const QString path = entry.Path;
    switch (c.Action) {
    case TLibraryTab::Check: {
        // One byte changed, the size and time left as they were: only the digest can tell.
        QByteArray changed = bytes;
        changed[1000] = static_cast<char>(changed[1000] ^ 0x01);
        ASSERT_TRUE(Write(path, changed));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::fromMSecsSinceEpoch(entry.Modified), QFileDevice::FileModificationTime));
        break;
    }
    case TLibraryTab::DownloadAgain:
        ASSERT_TRUE(QFile::remove(path));
        Server->enqueue(tvtest::Ok(bytes.toStdString()));
        break;
    default:
        break;
    }
    ShowPageByKeyboard();
    ASSERT_TRUE(FocusRow(QStringLiteral("Gra")));
    const qint64 id = Tab()->Model()->Entry(View()->currentIndex().row()).Id;
    AccessibleEventLog log;
    Take(c.Action, c.Way);
    if (HasFatalFailure())
        return;
    const auto row = [&] { return Tab()->Model()->RowOf(id); };

    switch (c.Action) {
    case TLibraryTab::OpenFile:
        ASSERT_EQ(Opened.size(), 1u);
        EXPECT_EQ(Opened[0], QUrl::fromLocalFile(path));
        break;
    case TLibraryTab::ShowInFolder:
        // Without a session bus there is no file manager to ask: the folder is opened.
        ASSERT_EQ(Opened.size(), 1u);
        EXPECT_EQ(Opened[0], QUrl::fromLocalFile(Games));
        break;
    case TLibraryTab::Check: {
        ASSERT_TRUE(tvtest::ProcessEventsUntil(
            [&] { return row() >= 0 && Tab()->Model()->State(row()) != TLibraryState::Checking; }, 20s));
        EXPECT_EQ(Tab()->Model()->State(row()), TLibraryState::Damaged);
        EXPECT_EQ(Tab()->Model()->StateText(row()), QStringLiteral("Uszkodzony"));
        EXPECT_EQ(Stored().Entries.at(0).Verdict, TLibraryVerdict::Damaged);
        // The focused row's new state is spoken, as the row reads.
        const QString spoken = QStringLiteral("Gra, 10,5 MB, pobrano 4 stycznia 2027, Uszkodzony");
        EXPECT_EQ(CurrentRowReading(), spoken);
        bool heard = false;
        std::string alerts;
        for (const auto& e : log.Of(QAccessible::ObjectShow)) {
            if (e.Role != QAccessible::Notification)
                continue;
            heard = heard || e.Name == spoken;
            alerts += " [" + e.Name.toStdString() + "]";
        }
        EXPECT_TRUE(heard) << "the change of state was not announced:" << alerts;
        break;
    }
    case TLibraryTab::DownloadAgain:
        ASSERT_TRUE(WaitForStatus(Succeeded)) << Status(1);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(Read(path), bytes);
        ASSERT_EQ(Server->requests().size(), 1u);
        EXPECT_NE(Server->requests()[0].find("/tovrel/test.txt HTTP/1.0\r\n"), std::string::npos);
        // The new file is read for its digest, then the row is as downloaded.
        ASSERT_TRUE(tvtest::ProcessEventsUntil(
            [&] { return row() >= 0 && Tab()->Model()->State(row()) != TLibraryState::Checking; }, 20s));
        EXPECT_EQ(Tab()->Model()->State(row()), TLibraryState::Ok);
        EXPECT_EQ(Stored().Entries.at(0).Sha256, Sha256(bytes));
        EXPECT_EQ(Tab()->Model()->Entry(row()).Title, QStringLiteral("Gra"));
        EXPECT_EQ(Tab()->Model()->RowOf(id), row());
        break;
    case TLibraryTab::RemoveEntry:
        EXPECT_EQ(row(), -1);
        EXPECT_EQ(Stored().Entries.size(), 1u);
        EXPECT_EQ(Read(path), bytes);
        break;
    case TLibraryTab::DeleteFile:
        ASSERT_EQ(Questions.size(), 1u);
        EXPECT_TRUE(Questions[0].contains(path)) << Questions[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
        // Into the trash, where the user can take it back from.
        EXPECT_EQ(Read(TrashedFile(QStringLiteral("game.bin"))), bytes);
        EXPECT_EQ(row(), -1);
        ASSERT_EQ(Stored().Entries.size(), 1u);
        EXPECT_EQ(Stored().Entries[0].Title, QStringLiteral("Inna"));
        break;
    case TLibraryTab::ActionCount:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, LibraryAction,
    ::testing::Values(ActionCase{"OpenByButton", TLibraryTab::OpenFile, Route::Button},
                      ActionCase{"OpenByMenu", TLibraryTab::OpenFile, Route::ContextMenu},
                      ActionCase{"ShowInFolderByButton", TLibraryTab::ShowInFolder, Route::Button},
                      ActionCase{"ShowInFolderByMenu", TLibraryTab::ShowInFolder, Route::ContextMenu},
                      ActionCase{"CheckByButton", TLibraryTab::Check, Route::Button},
                      ActionCase{"CheckByMenu", TLibraryTab::Check, Route::ContextMenu},
                      ActionCase{"DownloadAgainByButton", TLibraryTab::DownloadAgain, Route::Button},
                      ActionCase{"DownloadAgainByMenu", TLibraryTab::DownloadAgain, Route::ContextMenu},
                      ActionCase{"RemoveFromListByButton", TLibraryTab::RemoveEntry, Route::Button},
                      ActionCase{"RemoveFromListByMenu", TLibraryTab::RemoveEntry, Route::ContextMenu},
                      ActionCase{"DeleteFileByButton", TLibraryTab::DeleteFile, Route::Button},
                      ActionCase{"DeleteFileByMenu", TLibraryTab::DeleteFile, Route::ContextMenu}),
    [](const ::testing::TestParamInfo<ActionCase>& I) { return std::string(I.param.Name); });

// "Pobierz ponownie" goes through the window's download component: a download again that broke off is
// continued from the bytes it kept by the next one, and the entry ends as the server's whole file.
class LibraryResume : public LibraryAction {};

TEST_F(LibraryResume, ADownloadAgainThatBrokeOffGoesOnFromWhatItKept) {
    StartServer();
    tvtest::Resource file;
    file.size = 300 * 1024;
    file.etag = "\"v1\"";
    tvtest::Resource broken = file;
    broken.closeAfter = 100 * 1024;
    QByteArray whole(static_cast<qsizetype>(file.size), Qt::Uninitialized);
    for (qsizetype i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<char>('a' + i % 26);
    TLibraryEntry entry = Entry(QStringLiteral("test.txt"), QStringLiteral("Plik"), whole,
                                QString::fromStdString(DownloadUrl("/tovrel/test.txt")));
    ASSERT_TRUE(QFile::remove(entry.Path));
    Form->OpenLibrary(LibraryPath.toStdString());
    Tab()->Record(entry);
    ShowPageByKeyboard();
    ASSERT_TRUE(FocusRow(QStringLiteral("Plik")));
    Server->enqueue(tvtest::Serve(broken));
    Take(TLibraryTab::DownloadAgain, Route::Button);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitForStatus("Pobieranie nie powiodło się!")) << Status(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(QFileInfo::exists(entry.Path));
    ASSERT_TRUE(TabTo(View()));
    Server->enqueue(tvtest::Serve(file));
    // The window's download has ended: the action can be taken again.
    Take(TLibraryTab::DownloadAgain, Route::ContextMenu);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitForStatus(Succeeded)) << Status(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Read(entry.Path), whole);
    ASSERT_EQ(Server->requests().size(), 2u);
    EXPECT_NE(Server->requests()[1].find("\r\nRange: bytes=102400-\r\n"), std::string::npos)
        << Server->requests()[1];
    ASSERT_EQ(Tab()->Model()->rowCount(), 1);
    ASSERT_TRUE(
        tvtest::ProcessEventsUntil([&] { return Tab()->Model()->State(0) != TLibraryState::Checking; }, 20s));
    EXPECT_EQ(Tab()->Model()->State(0), TLibraryState::Ok);
    EXPECT_EQ(Stored().Entries.at(0).Sha256, Sha256(whole));
}

// A file the user declines to delete stays, and so does its entry.
TEST_F(LibraryPage, ADeclinedDeleteKeepsTheFileAndTheEntry) {
    Form->OpenLibrary(LibraryPath.toStdString());
    const QByteArray bytes = Body(100);
    const TLibraryEntry entry = Entry(QStringLiteral("keep.bin"), QStringLiteral("Gra"), bytes, {});
    Tab()->Record(entry);
    ShowPageByKeyboard();
    ASSERT_TRUE(FocusRow(QStringLiteral("Gra")));
    Answer = false;
    QTest::keyClick(View(), Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Read(entry.Path), bytes);
    EXPECT_EQ(Tab()->Model()->rowCount(), 1);
    EXPECT_EQ(Stored().Entries.size(), 1u);
}

// --- The library's faults on the page ---------------------------------------------------------------

struct FaultCase {
    const char* Name;
    // Makes the fault for the library at Path (or moves Path elsewhere); Skip says why it cannot be had
    // here.
    std::function<void(LibraryPage& T, QString& Path, std::string& Skip)> Make;
    // A part of the text the page shows.
    const char* Shown;
};

void PrintTo(const FaultCase& C, std::ostream* Out) {
    *Out << C.Name;
}

class LibraryFaultPage : public LibraryPage, public ::testing::WithParamInterface<FaultCase> {
public:
    std::unique_ptr<QProcess> Holder;
    std::unique_ptr<tvtest::ReadOnlyFolder> ReadOnly;
    std::unique_ptr<tvtest::LoopDisk> Disk;
    void TearDown() override {
        if (Holder) {
            Holder->closeWriteChannel();
            if (!Holder->waitForFinished(10000))
                Holder->kill();
        }
        ReadOnly.reset();
        LibraryPage::TearDown();
        Disk.reset();
    }
};

TEST_P(LibraryFaultPage, ThePageShowsTheReasonAndTheWindowStillDownloads) {
    const FaultCase& c = GetParam();
    std::string skip;
    QDir().mkpath(QFileInfo(LibraryPath).absolutePath());
    c.Make(*this, LibraryPath, skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    StartServer();
    const QByteArray body = Body(5000);
    Server->enqueue(tvtest::Ok(body.toStdString()));
    Form->DownloadFolder = Games.toStdString();
    Form->OpenLibrary(LibraryPath.toStdString());
    // The window downloads as ever; the library takes the download if it can.
    ClickRow(1);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Succeeded)) << Status(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Read(QDir(Games).filePath(QStringLiteral("test.txt"))), body);

    ShowPageByKeyboard();
    EXPECT_TRUE(Tab()->Reason()->isVisible());
    EXPECT_TRUE(Tab()->Reason()->text().contains(QString::fromUtf8(c.Shown)))
        << Tab()->Reason()->text().toStdString();
    EXPECT_EQ(Tab()->Reason()->accessibleName(), Tab()->Reason()->text());
}

const QByteArray Garbage = QByteArray("not a library, but a user's bytes\n").repeated(50);

INSTANTIATE_TEST_SUITE_P(
    Faults, LibraryFaultPage,
    ::testing::Values(
        FaultCase{"Corrupt",
                  [](LibraryPage&, QString& Path, std::string&) { ASSERT_TRUE(Write(Path, Garbage)); },
                  ".broken-"},
        FaultCase{"Locked",
                  [](LibraryPage& T, QString& Path, std::string&) {
                      {
                          TGameLibrary made;
                          ASSERT_FALSE(made.Open(Path));
                      }
                      auto& self = static_cast<LibraryFaultPage&>(T);
                      self.Holder = std::make_unique<QProcess>();
                      self.Holder->start(QStringLiteral(TV_LIBRARY_PEER), {QStringLiteral("hold"), Path});
                      QByteArray said;
                      while (!said.contains("held\n") && self.Holder->waitForReadyRead(30000))
                          said += self.Holder->readAllStandardOutput();
                      ASSERT_TRUE(said.contains("held\n")) << said.toStdString();
                  },
                  "jest używana przez inny program"},
        FaultCase{"ReadOnlyFolder",
                  [](LibraryPage& T, QString& Path, std::string& Skip) {
                      static_cast<LibraryFaultPage&>(T).ReadOnly =
                          tvtest::ReadOnlyFolder::Make(QFileInfo(Path).absolutePath().toStdString(), Skip);
                  },
                  "Nie można zapisywać"},
        FaultCase{"DiskFull",
                  [](LibraryPage& T, QString& Path, std::string& Skip) {
                      auto& self = static_cast<LibraryFaultPage&>(T);
                      self.Disk = tvtest::LoopDisk::Make(8 << 20, Skip, 1024);
                      if (!self.Disk)
                          return;
                      Path = QString::fromStdString(*self.Disk / "library.sqlite");
                      {
                          TGameLibrary made;
                          ASSERT_FALSE(made.Open(Path));
                      }
                      // The rest of the disk taken by the user's other files.
                      const QByteArray block(64 * 1024, 'f');
                      QFile filler(QString::fromStdString(*self.Disk / "filler"));
                      ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
                      while (filler.write(block) == block.size() && filler.flush()) {
                      }
                      QFile tail(QString::fromStdString(*self.Disk / "filler-tail"));
                      ASSERT_TRUE(tail.open(QIODevice::WriteOnly));
                      while (tail.write("t", 1) == 1 && tail.flush()) {
                      }
                  },
                  "jest pełny"}),
    [](const ::testing::TestParamInfo<FaultCase>& I) { return std::string(I.param.Name); });

TEST_F(LibraryPage, ACorruptLibraryIsKeptAsideByteForByte) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(LibraryPath).absolutePath()));
    ASSERT_TRUE(Write(LibraryPath, Garbage));
    Form->OpenLibrary(LibraryPath.toStdString());
    const QStringList broken = QDir(QFileInfo(LibraryPath).absolutePath())
                                   .entryList({QStringLiteral("library.sqlite.broken-*")}, QDir::Files);
    ASSERT_EQ(broken.size(), 1);
    EXPECT_EQ(Read(QFileInfo(LibraryPath).absolutePath() + QLatin1Char('/') + broken[0]), Garbage);
    // The new library works.
    Tab()->Record(Entry(QStringLiteral("a.bin"), QStringLiteral("Gra"), Body(10), {}));
    EXPECT_EQ(Stored().Entries.size(), 1u);
}

} // namespace
