// The catalogue's download button and the window's handlers, against a loopback server that the
// download host reaches as a proxy.

#include "platform/core/SizeText.h"
#include "platform/media/MMSystem.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/HeldRetryWait.h"
#include "tests/support/Wait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using guitest::Downloading;
using guitest::Failed;
using guitest::Stopped;
using guitest::Succeeded;
using guitest::WindowFixture;
using tvtest::Script;

constexpr char TestCaption[] = ":: PLIK TESTOWY ::";
// The leading blank belongs to the caption: the case without_leading_blank below expects no
// download once it is gone.
constexpr char JazzCaption[] = " Jazz JackRabbit 2";

// The letters a to z repeat, so byte 25 is 'z' and byte 26 is 'a' again. A lost, doubled or
// shifted piece therefore shows up in a comparison, unless the shift is a multiple of 26. A
// shorter result is a prefix of a longer one, which the tests of partly received files rely on.
std::string Bytes(size_t N) {
    std::string s(N, '\0');
    for (size_t i = 0; i < N; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// Gives the header alone, and the caller appends the body. The advertised length can thus exceed
// what is sent: Head(4100) + Bytes(1025) leaves 3075 bytes outstanding.
std::string Head(size_t ContentLength) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(ContentLength) + "\r\n\r\n";
}

// --- A whole download of each catalogue row ---------------------------------------------------------

struct RowCase {
    // Becomes the test's suffix, where GoogleTest accepts letters, digits and underscores and
    // wants each name once per suite.
    const char* Name;
    int Row;
    const char* Path;
    const char* FileName;
};

class RowDownload : public WindowFixture, public ::testing::WithParamInterface<RowCase> {};

// Follows one successful download from the click to the idle window. What the press sets at once
// is checked first; the file, the request, the gauge and the sound are checked after the worker
// has ended.
TEST_P(RowDownload, WritesTheFileFollowsItInTheGaugeAndRingsBeforeTheSuccessText) {
    const RowCase& c = GetParam();
    StartServer();
    // 3 * 1025 + 7 is 3082 bytes, so cutting the body into pieces of 1025 leaves a last one of 7,
    // and a mishandled short tail would show in the file or the gauge.
    const std::string body = Bytes(3 * 1025 + 7);
    Server->enqueue(tvtest::Ok(body));
    // An earlier file of that name is replaced.
    {
        // The inner scope closes the stream, so the old text is on disk before the download
        // starts.
        std::ofstream old(c.FileName);
        old << "an older file";
    }

    ClickRow(c.Row);
    // The press acts on the row with the focus mark, so the click must have put the mark there
    // before the rest means anything.
    ASSERT_EQ(Form->down->ItemFocused(), Form->down->Items()->Item(c.Row));
    ClickDownload();
    EXPECT_EQ(Form->pobieraj->URL, DownloadUrl(c.Path));
    EXPECT_EQ(Form->pobieraj->FileName, c.FileName);
    ASSERT_TRUE(WaitForStatus(Succeeded)) << "status: " << Status(1);
    // The success text alone does not show that the download has wound up, so the checks below
    // also wait for idle.
    ASSERT_TRUE(WaitIdle());

    EXPECT_EQ(FileContents(c.FileName), body);
    ASSERT_EQ(Server->requests().size(), 1u);
    const std::string request = Server->requests()[0];
    // rfind with position 0 can match at the start alone, which makes this a "starts with" test.
    // The request line carries the absolute URL because the client talks to the server as to a
    // proxy.
    EXPECT_EQ(request.rfind("GET http://" TARVENOX_DOWNLOAD_HOST, 0), 0u) << request;
    EXPECT_NE(request.find(std::string(c.Path) + " HTTP/1.0\r\n"), std::string::npos) << request;

    // Content-Length is 3082 here, so maximum and progress both end at 3082 and the percent at
    // 100.
    EXPECT_EQ(Form->Gauge1->MaxValue(), static_cast<int>(body.size()));
    EXPECT_EQ(Form->Gauge1->Progress(), static_cast<int>(body.size()));
    EXPECT_EQ(Form->Gauge1->PercentDone(), 100);
    EXPECT_EQ(Status(0), "Gotowy");
    ASSERT_EQ(Sounds.size(), 1u);
    EXPECT_EQ(Sounds[0].Sound, "bell.wav");
    EXPECT_EQ(Sounds[0].Module, nullptr);
    // SND_ASYNC is not among the flags, so the call is a synchronous one. The order of sound and
    // success text checked next depends on that.
    EXPECT_EQ(Sounds[0].Flags, SND_FILENAME);
    // The success text comes only after the sound has returned.
    EXPECT_EQ(Sounds[0].StatusWhilePlaying, Downloading);
    EXPECT_TRUE(guitest::Boxes().empty());

    // One row is enough for the picture; with both, the second case would overwrite the first
    // one's file.
    if (c.Row == 1) {
        const QString dir = QStringLiteral(TV_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(dir));
        EXPECT_TRUE(guitest::Grab(Form->Window()).save(dir + "/window-after-download.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RowDownload,
                         ::testing::Values(RowCase{"jazz", 0, "/tovrel/Tarvenox/Windows/jazz2swf.zip",
                                                   "jazz2swf.zip"},
                                           RowCase{"test_file", 1, "/tovrel/test.txt", "test.txt"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A double click on a row downloads it as "Pobierz!" does.
TEST_F(WindowFixture, ADoubleClickOnARowDownloadsIt) {
    StartServer();
    Server->enqueue(tvtest::Ok("plik testowy"));
    QWidget* viewport = Form->down->Tree()->viewport();
    const QPoint at = Form->down->Tree()->visualItemRect(Form->down->Tree()->topLevelItem(1)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &twice);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitForStatus(Succeeded)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FileContents("test.txt"), "plik testowy");
    ASSERT_EQ(Server->requests().size(), 1u);
}

// --- The focused row decides ---------------------------------------------------------------------------

TEST_F(WindowFixture, WithoutAFocusedRowThePressStartsNothingAndChangesNothing) {
    // Even with the list holding the keyboard focus, no row carries the focus mark until the user puts it.
    Form->down->SetFocus();
    // Selection and focus mark are separate states. The row is selected here without being
    // focused, which must not be enough for a download.
    Form->down->Items()->Item(0)->SetSelected(true);
    ClickDownload();
    EXPECT_EQ(Form->pobieraj->Worker, nullptr);
    EXPECT_TRUE(Form->pobieraj->URL.empty());
    EXPECT_TRUE(Form->pobieraj->FileName.empty());
    EXPECT_EQ(Status(1), "Nie pobieram żadnego pliku");
    EXPECT_EQ(Form->Gauge1->Progress(), 0);
    // A count of 0 shows that the press did not even ask for a repaint, which the unchanged
    // progress value alone would not tell.
    EXPECT_EQ(Form->Gauge1->RepaintRequests(), 0);
}

TEST_F(WindowFixture, ThePressActsOnTheFocusedRowWhenAnotherIsSelected) {
    StartServer();
    Server->enqueue(tvtest::Ok("test file"));
    ClickRow(1);
    ASSERT_TRUE(Form->down->Items()->Item(1)->Selected());
    // Resting the pointer on the other row selects it, without moving the focus mark.
    QTreeWidget* tree = Form->down->Tree();
    // visualItemRect gives viewport coordinates, so the move has to go to the viewport and not to
    // the tree itself.
    QTest::mouseMove(tree->viewport(), tree->visualItemRect(tree->topLevelItem(0)).center());
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return Form->down->Items()->Item(0)->Selected(); }, 10s));
    // Both halves of the setup are confirmed before the press: the mark still on row 1, the
    // selection on row 0. Without them the test could pass for the wrong reason.
    ASSERT_EQ(Form->down->ItemFocused(), Form->down->Items()->Item(1));
    ASSERT_FALSE(Form->down->Items()->Item(1)->Selected());

    ClickDownload();
    EXPECT_EQ(Form->pobieraj->FileName, "test.txt");
    ASSERT_TRUE(WaitForStatus(Succeeded));
    EXPECT_EQ(FileContents("test.txt"), "test file");
}

// --- Caption edits -------------------------------------------------------------------------------------

// Edits the row's caption in place as the user does (F2, type, Enter), or drops the edit (Escape).
void EditCaption(TListView* List, int Row, const std::string& Text, bool Confirm = true) {
    QTreeWidget* tree = List->Tree();
    // F2 edits the tree's current item, so the row gets the focus mark first, and the tree the
    // keyboard focus after it.
    List->Items()->Item(Row)->SetFocused(true);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    // The editor of an earlier edit can still be a child of the viewport while it waits for
    // deletion, so a hidden one is passed over.
    for (QLineEdit* e : tree->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    // A failed ASSERT leaves this helper but not the calling test, which goes on. Callers that
    // depend on the edit check the caption afterwards.
    ASSERT_NE(editor, nullptr) << "no editor opened";
    // With the old caption selected, the typed text replaces it instead of being inserted into it.
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromStdString(Text));
    // The view may delete the editor when the edit ends. The QPointer turns null then, where the
    // plain pointer would dangle in the wait below.
    const QPointer<QLineEdit> open(editor);
    QTest::keyClick(editor, Confirm ? Qt::Key_Return : Qt::Key_Escape);
    // The view takes a confirmed edit once the key's event has been handled.
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return open.isNull() || !open->isVisible(); }, 5s));
}

struct EditCase {
    const char* Name;
    int Row;
    const char* Caption;
    const char* FileName; // what the press downloads; empty: nothing
};

class CaptionEdit : public WindowFixture, public ::testing::WithParamInterface<EditCase> {};

// Gives a row a new caption and shows that the text, compared with case and blanks, picks the
// file, whichever row it stands in.
TEST_P(CaptionEdit, ThePressComparesTheEditedCaptionExactly) {
    const EditCase& c = GetParam();
    StartServer();
    // A default reply fits better than a queued one, because some of the cases make no request at
    // all.
    Server->setDefault(tvtest::Ok("x"));
    ClickRow(c.Row);
    EditCaption(Form->down, c.Row, c.Caption);
    ASSERT_EQ(Form->down->Items()->Item(c.Row)->Caption(), c.Caption);
    // Editing must leave the focus mark on the row; otherwise the press would be judged on another
    // row, or on none.
    ASSERT_EQ(Form->down->ItemFocused(), Form->down->Items()->Item(c.Row));

    ClickDownload();
    // In the cases without a download there is no event to wait for, so the state right after the
    // press is the whole evidence.
    if (*c.FileName == '\0') {
        EXPECT_EQ(Form->pobieraj->Worker, nullptr);
        EXPECT_TRUE(Form->pobieraj->FileName.empty());
        return;
    }
    EXPECT_NE(Form->pobieraj->Worker, nullptr);
    EXPECT_EQ(Form->pobieraj->FileName, c.FileName);
    ASSERT_TRUE(WaitForStatus(Succeeded));
    EXPECT_TRUE(FileExists(c.FileName));
}

// The two swapped captions separate text from position: row 1 named as the jazz row fetches
// jazz2swf.zip, and row 0 named as the test row fetches test.txt.
INSTANTIATE_TEST_SUITE_P(Captions, CaptionEdit,
                         ::testing::Values(EditCase{"changed", 0, " Jazz JackRabbit 2x", ""},
                                           EditCase{"without_leading_blank", 0, "Jazz JackRabbit 2", ""},
                                           EditCase{"other_case", 0, " jazz jackrabbit 2", ""},
                                           EditCase{"test_row_as_jazz", 1, JazzCaption, "jazz2swf.zip"},
                                           EditCase{"test_row_other_case", 1, ":: plik testowy ::", ""},
                                           EditCase{"jazz_row_as_test", 0, TestCaption, "test.txt"},
                                           EditCase{"jazz_row_kept", 0, JazzCaption, "jazz2swf.zip"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Takes one row through three captions in turn: a changed one that blocks the press, an edit
// dropped with Escape, and the exact original that makes it work again. The one queued reply is
// meant for the last press.
TEST_F(WindowFixture, RestoringTheExactCaptionMakesThePressWorkAgainAndEscapeKeepsTheCaption) {
    StartServer();
    Server->enqueue(tvtest::Ok("jazz"));
    ClickRow(0);
    EditCaption(Form->down, 0, "Jazz");
    ClickDownload();
    EXPECT_EQ(Form->pobieraj->Worker, nullptr);

    EditCaption(Form->down, 0, "dropped", false);
    // "Jazz" is the caption of the last confirmed edit; Escape must restore that, not the row's
    // original text.
    EXPECT_EQ(Form->down->Items()->Item(0)->Caption(), "Jazz");

    EditCaption(Form->down, 0, JazzCaption);
    ClickDownload();
    EXPECT_EQ(Form->pobieraj->FileName, "jazz2swf.zip");
    ASSERT_TRUE(WaitForStatus(Succeeded));
    EXPECT_EQ(FileContents("jazz2swf.zip"), "jazz");
}

// --- During and after a download -------------------------------------------------------------------------

TEST_F(WindowFixture, APressDuringADownloadStartsNothingAndAFailureShowsItsText) {
    StartServer();
    // A quarter of the advertised body, then nothing until the server goes.
    Server->enqueue(Script().send(Head(4100) + Bytes(1025)).stall());
    ClickRow(1);
    ClickDownload();
    ASSERT_TRUE(WaitForGauge(1025));
    EXPECT_EQ(Form->Gauge1->MaxValue(), 4100);
    EXPECT_EQ(Form->Gauge1->PercentDone(), 25);
    EXPECT_EQ(Status(1), Downloading);

    THTTPGetThread* running = Form->pobieraj->Worker;
    const int repaints = Form->Gauge1->RepaintRequests();
    ClickRow(0);
    ClickDownload();
    EXPECT_EQ(Form->pobieraj->Worker, running);
    EXPECT_EQ(Form->pobieraj->URL, DownloadUrl("/tovrel/Tarvenox/Windows/jazz2swf.zip"));
    EXPECT_EQ(Form->pobieraj->FileName, "jazz2swf.zip");
    EXPECT_EQ(Status(1), Downloading);
    EXPECT_EQ(Form->Gauge1->RepaintRequests(), repaints);

    // The server goes before the body is complete.
    StopServer();
    ASSERT_TRUE(WaitForStatus(Failed));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Form->Gauge1->Progress(), 1025);
    EXPECT_EQ(Form->Gauge1->PercentDone(), 25);
    EXPECT_TRUE(Sounds.empty());
    EXPECT_TRUE(guitest::Boxes().empty());
    EXPECT_FALSE(FileExists("test.txt"));
    EXPECT_FALSE(FileExists("jazz2swf.zip"));

    // Idle again: the next press downloads the focused row.
    StartServer();
    Server->enqueue(tvtest::Ok("jazz"));
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Succeeded));
    EXPECT_EQ(FileContents("jazz2swf.zip"), "jazz");
}

// After a failure the next press on the row goes on from what the broken download kept; the gauge
// starts there and the texts are the window's own.
TEST_F(WindowFixture, APressAfterAFailureGoesOnFromWhereTheDownloadBroke) {
    StartServer();
    Server->enqueue(tvtest::Serve(ResumableTestFile(2050)));
    ClickRow(1);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Failed));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FileContents("test.txt.part"), Bytes(2050));
    EXPECT_FALSE(FileExists("test.txt"));
    // The window says that the next press goes on from what is kept, as it then does.
    EXPECT_EQ(Form->StatusBar1->Widget()->toolTip().toStdString(),
              "Reason: received 2.0 KB of 4.0 KB. Part of the file was kept; the next press of “Pobierz!” "
              "resumes the download.");

    Server->enqueue(tvtest::Serve(ResumableTestFile()));
    std::vector<int> seen;
    ClickDownload();
    ASSERT_TRUE(WaitWhileDownloading([&] {
        if (seen.empty() || seen.back() != Form->Gauge1->Progress())
            seen.push_back(Form->Gauge1->Progress());
        return Status(1) == Succeeded;
    }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FileContents("test.txt"), Bytes(4100));
    EXPECT_FALSE(FileExists("test.txt.part"));
    EXPECT_FALSE(FileExists("test.txt.part.resume"));
    ASSERT_EQ(Server->requests().size(), 2u);
    EXPECT_NE(Server->requests()[1].find("\r\nRange: bytes=2050-\r\n"), std::string::npos)
        << Server->requests()[1];
    EXPECT_EQ(Form->Gauge1->MaxValue(), 4100);
    EXPECT_EQ(Form->Gauge1->PercentDone(), 100);
    ASSERT_EQ(Sounds.size(), 1u);
    for (const int progress : seen)
        EXPECT_GE(progress, 2050) << "the gauge went back below the kept bytes";
}

TEST_F(WindowFixture, ASecondDownloadShowsThePreviousOneUntilItsFirstChunk) {
    StartServer();
    Server->enqueue(tvtest::Ok(Bytes(2000)));
    ClickRow(1);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Succeeded));
    ASSERT_TRUE(WaitIdle());

    Server->enqueue(tvtest::NoAnswer());
    ClickDownload();
    ASSERT_TRUE(WaitWhileDownloading([&] { return Server->connectionCount() == 2; }));
    EXPECT_EQ(Status(1), Succeeded);
    EXPECT_EQ(Form->Gauge1->PercentDone(), 100);
    StopServer();
    ASSERT_TRUE(WaitForStatus(Failed));
    EXPECT_EQ(Form->Gauge1->PercentDone(), 100);
    EXPECT_EQ(Sounds.size(), 1u);
}

// One broken reply and the gauge values it must leave behind; the failure text and the missing
// file are the same in each case.
struct FailureCase {
    const char* Name;
    Script Reply;
    int Maximum;
    int Progress;
};

class FailedDownload : public WindowFixture, public ::testing::WithParamInterface<FailureCase> {};

// Runs each reply to its failure and then reads the gauge, which must show the last reported
// chunk, or its starting values if none was reported.
TEST_P(FailedDownload, ShowsTheFailureTextAndLeavesTheGaugeAsTheLastChunkSetIt) {
    const FailureCase& c = GetParam();
    StartServer();
    Server->enqueue(c.Reply);
    ClickRow(1);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Failed)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Form->Gauge1->MaxValue(), c.Maximum);
    EXPECT_EQ(Form->Gauge1->Progress(), c.Progress);
    EXPECT_TRUE(Sounds.empty());
    EXPECT_TRUE(guitest::Boxes().empty());
    EXPECT_FALSE(FileExists("test.txt"));
}

// A maximum of 100 with progress 0 is the gauge's starting state, so cases expecting it show that
// no progress was reported. For error_page this means that the three bytes of the 404 body do not
// count as progress.
INSTANTIATE_TEST_SUITE_P(
    Replies, FailedDownload,
    ::testing::Values(
        // No chunk at all: the gauge keeps its start, the text says what happened.
        FailureCase{"no_chunk", tvtest::Response("200 OK", {{"Content-Length", "10"}}, ""), 100, 0},
        FailureCase{"one_byte_short", tvtest::Response("200 OK", {{"Content-Length", "1000"}}, Bytes(999)),
                    1000, 999},
        // Without a length the maximum is 0 and the progress is clamped to it.
        FailureCase{"no_length", tvtest::OkWithoutLength("abc"), 0, 0},
        // libcurl refuses such a length itself, so no chunk comes; the gauge's own refusal is below.
        FailureCase{"negative_length", tvtest::Response("200 OK", {{"Content-Length", "-5"}}, "abcde"), 100,
                    0},
        FailureCase{"no_reply", Script().close(), 100, 0},
        FailureCase{"error_page", tvtest::Response("404 Not Found", {{"Content-Length", "3"}}, "404"), 100,
                    0}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- The progress handler itself ------------------------------------------------------------------------

TEST_F(WindowFixture, ProgressSetsTheGaugeByItsRulesAndRepaintsOnlyOnChange) {
    struct Row {
        int TotalSize, Readed, Maximum, Progress, Percent;
    };
    // Percents are rounded down: 999 of 1000 gives 99, and 1 of 7, about 14.3, gives 14. Progress
    // is cut to the maximum, so 150 of 100 becomes 100, and a total of 0 gives 0 percent instead
    // of a division by zero.
    const Row rows[] = {
        {1000, 1, 1000, 1, 0},
        {1000, 999, 1000, 999, 99},
        {1000, 1000, 1000, 1000, 100},
        {100, 150, 100, 100, 100},
        {0, 3, 0, 0, 0},
        {7, 1, 7, 1, 14},
    };
    for (const Row& r : rows) {
        // The handler is called directly, without worker or server, on one and the same gauge, so
        // each row also starts from the state the previous one left.
        Form->pobierajProgress(nullptr, r.TotalSize, r.Readed);
        EXPECT_EQ(Form->Gauge1->MaxValue(), r.Maximum) << r.TotalSize << "/" << r.Readed;
        EXPECT_EQ(Form->Gauge1->Progress(), r.Progress) << r.TotalSize << "/" << r.Readed;
        EXPECT_EQ(Form->Gauge1->PercentDone(), r.Percent) << r.TotalSize << "/" << r.Readed;
        EXPECT_EQ(Status(1), Downloading);
    }
    // The same notification again changes nothing on screen.
    const int gauge = Form->Gauge1->RepaintRequests(), status = Form->StatusBar1->RepaintRequests();
    // Repeats the last row of the table, which is what the gauge shows at this point. If the
    // table's end changes, this call has to change with it.
    Form->pobierajProgress(nullptr, 7, 1);
    EXPECT_EQ(Form->Gauge1->RepaintRequests(), gauge);
    EXPECT_EQ(Form->StatusBar1->RepaintRequests(), status);
}

// Past the gauge's int (a 3 GiB file): the percent shown is the exact whole percent of the bytes, and
// the gauge repaints once per whole percent.
TEST_F(WindowFixture, ProgressPastTwoGibibytesShowsTheExactPercentAndRepaintsAtWholePercents) {
    // 3221225472 bytes, more than the 2147483647 an int can hold.
    constexpr int64_t size = int64_t{3} << 30;
    // The rows sit on both sides of whole percents. One percent of 3 GiB is 32212254.72 bytes, so
    // 32212253 still gives 0 and 32212255 gives 1. For the total of 2^62, multiplying the bytes by
    // 100 would overflow 64 bits, and 2^31 is the first total beyond int.
    struct Row {
        int64_t TotalSize, Readed;
        int Percent;
    } rows[] = {
        {size, 0, 0},
        {size, size / 100 - 1, 0},
        {size, (size + 99) / 100, 1},
        {size, size / 2, 50},
        {size, size * 99 / 100 + 1, 99},
        {size, size - 1, 99},
        {size, size, 100},
        {int64_t{1} << 40, (int64_t{1} << 40) / 3, 33},
        {int64_t{1} << 62, (int64_t{1} << 62) - 1, 99},
        {int64_t{1} << 31, int64_t{1} << 30, 50},
    };
    for (const Row& r : rows) {
        Form->pobierajProgress(nullptr, r.TotalSize, r.Readed);
        EXPECT_EQ(Form->Gauge1->PercentDone(), r.Percent) << r.TotalSize << "/" << r.Readed;
        // 2147483600 is the largest multiple of 100 that fits an int, so each percent is exactly
        // 21474836 steps and the gauge's own rounding cannot move it.
        EXPECT_EQ(Form->Gauge1->MaxValue(), 2147483600) << r.TotalSize << "/" << r.Readed;
    }
    // Brings the gauge back to 0 percent before counting, so that the loop's first call changes
    // nothing.
    Form->pobierajProgress(nullptr, size, 0);
    const int before = Form->Gauge1->RepaintRequests();
    // Steps of 1 MiB make 3073 calls, the last with the full size. A percent is about 30 such
    // steps, so none is skipped, and the changes from 0 to 100 make exactly 100 repaints.
    for (int64_t readed = 0; readed <= size; readed += 1 << 20)
        Form->pobierajProgress(nullptr, size, readed);
    EXPECT_EQ(Form->Gauge1->PercentDone(), 100);
    EXPECT_EQ(Form->Gauge1->RepaintRequests() - before, 100);
}

TEST_F(WindowFixture, ANegativeLengthIsRefusedByTheGaugeAndLeavesTheRestUntouched) {
    Form->pobierajProgress(nullptr, 200, 50);
    // A marker text: if the handler wrote the status before the gauge refused the length, the
    // marker would be gone.
    Form->StatusBar1->Panels()->Items(1)->SetText("before");
    try {
        Form->pobierajProgress(nullptr, -5, 100);
        FAIL() << "no error";
    } catch (const EGaugeError& e) {
        EXPECT_STREQ(e.what(), "Value must be between 1 and 2147483647");
    }
    EXPECT_EQ(Form->Gauge1->MaxValue(), 200);
    // The refused call passed 100 as its progress. Finding 50 shows that the exception came before
    // the progress was set.
    EXPECT_EQ(Form->Gauge1->Progress(), 50);
    EXPECT_EQ(Status(1), "before");
}

// --- Closing the window during a download ---------------------------------------------------------

TEST_F(WindowFixture, DestroyingTheWindowDuringADownloadRaisesNothingAndLeavesThePartWritten) {
    StartServer();
    Server->enqueue(Script().send(Head(5000) + Bytes(1025)).stall());
    ClickRow(1);
    ClickDownload();
    ASSERT_TRUE(WaitForGauge(1025));

    delete Form;
    Form = nullptr;
    // The worker now sees its body end, and closes its part file; whatever it still hands over
    // reaches no window.
    StopServer();
    const std::string part = THTTPGetThread::PartFileName("test.txt");
    EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return FileContents(part) == Bytes(1025); }, 20s))
        << FileContents(part).size() << " bytes in the part file";
    EXPECT_TRUE(Sounds.empty());
    EXPECT_TRUE(guitest::Boxes().empty());
    EXPECT_FALSE(FileExists("test.txt"));
}

// --- Where the files go, cancelling, and what the window says of the end ---------------------------

TEST_F(WindowFixture, WithADownloadFolderTheFileGoesThereUnderTheCataloguesName) {
    StartServer();
    Server->enqueue(tvtest::Ok("in the folder"));
    // QDir::mkdir returns false for a folder that already exists, so the test needs a working
    // directory without "Pobrane".
    ASSERT_TRUE(QDir().mkdir("Pobrane"));
    Form->DownloadFolder = QDir::current().filePath("Pobrane").toStdString();
    ClickRow(1);
    ClickDownload();
    EXPECT_EQ(Form->pobieraj->FileName, Form->DownloadFolder + "/test.txt");
    ASSERT_TRUE(WaitForStatus(Succeeded)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FileContents("Pobrane/test.txt"), "in the folder");
    // The file must not appear in the working directory too, where it goes when no folder is set.
    EXPECT_FALSE(FileExists("test.txt"));
}

struct CancelCase {
    const char* Name;
    // Takes the window as an argument because the cases are built before any test has one.
    std::function<void(TForm1*)> Cancel;
};

class CancelDownload : public WindowFixture, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelDownload, StopsTheRunningDownloadWhichReadsAsAStopWithWhatIsKeptForTheNextPress) {
    StartServer();
    // The worker stops at its next check, which comes with the next piece. The answer names its
    // version, so that what was received is kept to be continued.
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 205000\r\nETag: \"c1\"\r\n\r\n";
    Server->enqueue(tvtest::Pieces(head, std::vector<std::string>(200, Bytes(1025)), 50));
    std::vector<QString> alerts;
    guitest::AccessibleEventLog log;
    log.OnEvent = [&](const guitest::AccessibleEvent& E, QAccessibleInterface*) {
        if (E.Type == QAccessible::ObjectShow && E.Role == QAccessible::Notification)
            alerts.push_back(E.Name);
    };
    ClickRow(1);
    ClickDownload();
    ASSERT_TRUE(WaitForGauge(1025));
    GetParam().Cancel(Form);
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return Form->pobieraj->Worker == nullptr; }, 20s));
    EXPECT_EQ(Status(1), Stopped);
    EXPECT_EQ(Form->pobieraj->ErrorText(), "stopped");
    const TTransferFailure& failure = Form->pobieraj->Failure();
    EXPECT_EQ(failure.Kind, TFailureKind::Stopped);
    EXPECT_TRUE(failure.Kept);
    EXPECT_EQ(failure.Expected, 205000);
    // What is kept is what the window says: the bytes in the part file, a prefix of the body.
    const std::string part = FileContents("test.txt.part");
    EXPECT_EQ(static_cast<int64_t>(part.size()), failure.Got);
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += Bytes(1025);
    EXPECT_EQ(part, body.substr(0, part.size()));
    EXPECT_TRUE(FileExists("test.txt.part.resume"));
    const QString kept =
        QString::fromStdString("Part of the file was kept (" + SizeText(failure.Got).toStdString() +
                               " of 200.2 KB); the next press of “Pobierz!” resumes the download.");
    EXPECT_EQ(Form->StatusBar1->Widget()->toolTip(), kept);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], QString::fromUtf8(Stopped) + ". " + kept);
    EXPECT_FALSE(FileExists("test.txt"));
    EXPECT_TRUE(Sounds.empty());
}

const CancelCase CancelCases[] = {
    {"escape", [](TForm1* F) { QTest::keyClick(F->Window(), Qt::Key_Escape); }},
    {"gauge_menu",
     [](TForm1* F) {
         QWidget* gauge = F->Gauge1->Widget();
         // Under this policy Qt builds the context menu from the widget's actions, so triggering
         // the action does what choosing the entry would, without opening a menu.
         ASSERT_EQ(gauge->contextMenuPolicy(), Qt::ActionsContextMenu);
         ASSERT_EQ(gauge->actions().size(), 1);
         ASSERT_TRUE(gauge->actions()[0]->isEnabled());
         gauge->actions()[0]->trigger();
     }},
};

INSTANTIATE_TEST_SUITE_P(Ways, CancelDownload, ::testing::ValuesIn(CancelCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(WindowFixture, WithoutADownloadEscapeDoesNothingAndTheGaugesCancelIsOff) {
    QTest::keyClick(Form->Window(), Qt::Key_Escape);
    EXPECT_EQ(Status(1), "Nie pobieram żadnego pliku");
    ASSERT_EQ(Form->Gauge1->Widget()->actions().size(), 1);
    // The counterpart of the gauge_menu case, where the same action must be enabled while a
    // download runs.
    EXPECT_FALSE(Form->Gauge1->Widget()->actions()[0]->isEnabled());
}

// A screen reader speaks a notification when it is shown: the end of a download is one, with the file or
// the reason.
struct AlertCase {
    const char* Name;
    tvtest::Script Reply;
    // Used twice: as the text to wait for and as the beginning of the expected alert.
    const char* Status;
    const char* Rest; // what follows the status text; "PATH" stands for the file's full path
};

class EndAlert : public WindowFixture, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(EndAlert, TheEndOfADownloadIsShownAsANotificationWithTheFileOrTheReason) {
    const AlertCase& c = GetParam();
    StartServer();
    Server->enqueue(c.Reply);
    std::vector<guitest::AccessibleEvent> alerts;
    guitest::AccessibleEventLog log;
    log.OnEvent = [&](const guitest::AccessibleEvent& E, QAccessibleInterface*) {
        if (E.Type == QAccessible::ObjectShow && E.Role == QAccessible::Notification)
            alerts.push_back(E);
    };
    ClickRow(1);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(c.Status)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(alerts.size(), 1u);
    QString rest = QString::fromUtf8(c.Rest);
    rest.replace("PATH", QDir::current().absoluteFilePath("test.txt"));
    EXPECT_EQ(alerts[0].Name, QString::fromUtf8(c.Status) + " " + rest);
}

const AlertCase AlertCases[] = {
    {"success", tvtest::Ok("done"), Succeeded, "PATH"},
    {"short_body", tvtest::Response("200 OK", {{"Content-Length", "2048"}}, std::string(1536, 'c')), Failed,
     "Reason: received 1.5 KB of 2.0 KB"},
    {"not_found", tvtest::Response("404 Not Found", {}, "gone"), Failed,
     "Reason: the server answered with code 404 (no such file)"},
};

INSTANTIATE_TEST_SUITE_P(Ends, EndAlert, ::testing::ValuesIn(AlertCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(WindowFixture, TheGaugesTooltipAndDescriptionGiveBytesOfTotalSpeedAndTimeLeft) {
    StartServer();
    // The speed is that of the bytes after the first piece, so it takes a second one.
    Server->enqueue(Script().send(Head(5000) + Bytes(1025)).sleep(300).send(Bytes(1025)).stall());
    ClickRow(1);
    ClickDownload();
    ASSERT_TRUE(WaitForGauge(2050));
    const QString tip = Form->Gauge1->Widget()->toolTip();
    EXPECT_TRUE(
        QRegularExpression(R"(^2\.0 KB of 4\.9 KB, [0-9.]+ [KMG]?B/s, \d+:\d\d left$)").match(tip).hasMatch())
        << tip.toStdString();
    QAccessibleInterface* gauge = QAccessible::queryAccessibleInterface(Form->Gauge1->Widget());
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->text(QAccessible::Description), tip);
}

// The gauge writes sizes as the catalogue does: the game the catalogue lists as "10,5 MB" is that on
// the gauge, in the user's locale.
struct UnitCase {
    const char* Name;
    const char* Locale;
    const char* Details; // after 1 MiB of the game's 11010048 bytes, without the speed
};

class GaugeUnits : public guitest::LocaleWindowFixture<UnitCase> {};

TEST_P(GaugeUnits, TheGaugeWritesSizesInTheCataloguesUnits) {
    const UnitCase& c = GetParam();
    constexpr size_t game = 11010048;
    StartServer();
    Server->enqueue(Script().send(Head(game) + Bytes(1024 * 1024)).stall());
    ClickRow(0);
    ClickDownload();
    // The component may hold back the last byte of a body that is not whole yet.
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return Form->Gauge1->Progress() >= 1024 * 1024 - 1; }, 20s))
        << Form->Gauge1->Progress();
    // The details follow at most four times a second.
    EXPECT_TRUE(tvtest::ProcessEventsUntil(
        [&] { return Form->Gauge1->Widget()->toolTip().startsWith(QString::fromUtf8(c.Details)); }, 5s))
        << Form->Gauge1->Widget()->toolTip().toStdString();
    // The connection ends: the download has ended, short.
    StopServer();
    ASSERT_TRUE(WaitForStatus(Failed));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Form->Gauge1->Widget()->toolTip().toStdString(), c.Details);
}

const UnitCase UnitCases[] = {
    // The very text of the catalogue's row.
    {"polish", "pl_PL", "1,0 MB z 10,5 MB"},
    {"english", "en_US", "1.0 MB of 10.5 MB"},
};

INSTANTIATE_TEST_SUITE_P(Locales, GaugeUnits, ::testing::ValuesIn(UnitCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Bytes a second from a speed the gauge shows, "80.0 KB/s"; -1 when there is none.
double ShownSpeed(const QString& Details) {
    const QRegularExpressionMatch m = QRegularExpression(R"(, ([0-9.]+) ([KMGT]?)B/s)").match(Details);
    if (!m.hasMatch())
        return -1;
    const QString unit = m.captured(2);
    const auto power = unit.isEmpty() ? 0 : QStringLiteral("KMGT").indexOf(unit) + 1;
    return m.captured(1).toDouble() * std::pow(1024.0, static_cast<double>(power));
}

// After a resume the speed and the time left are those of the bytes this session brought, not of the
// part that was on disk before it; once the download has ended the text gives no speed at all.
TEST_F(WindowFixture, AfterAResumeTheSpeedCountsOnlyTheBytesOfThisSession) {
    StartServer();
    constexpr size_t size = 4 * 1024 * 1024, kept = 3 * 1024 * 1024, piece = 16 * 1024;
    constexpr int pauseMs = 200;
    tvtest::Resource broken;
    broken.size = size;
    broken.etag = "\"t1\"";
    broken.closeAfter = kept;
    Server->enqueue(tvtest::Serve(broken));
    ClickRow(1);
    ClickDownload();
    ASSERT_TRUE(WaitForStatus(Failed));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(FileContents("test.txt.part").size(), kept);

    // The rest in pieces with pauses between them: the session's own speed is at most a piece a pause.
    const std::string whole = Bytes(size);
    std::string head =
        "HTTP/1.1 206 Partial Content\r\nETag: \"t1\"\r\nContent-Length: " + std::to_string(size - kept) +
        "\r\nContent-Range: bytes " + std::to_string(kept) + "-" + std::to_string(size - 1) + "/" +
        std::to_string(size) + "\r\n\r\n";
    Script rest = Script().send(head + whole.substr(kept, piece));
    for (size_t at = kept + piece; at < kept + 4 * piece; at += piece)
        rest.sleep(pauseMs).send(whole.substr(at, piece));
    Server->enqueue(rest.stall());
    ClickDownload();
    ASSERT_TRUE(tvtest::ProcessEventsUntil(
        [&] { return Form->Gauge1->Progress() >= static_cast<int>(kept + 3 * piece); }, 20s))
        << Form->Gauge1->Progress();
    ASSERT_TRUE(
        tvtest::ProcessEventsUntil([&] { return ShownSpeed(Form->Gauge1->Widget()->toolTip()) > 0; }, 5s))
        << Form->Gauge1->Widget()->toolTip().toStdString();
    const QString tip = Form->Gauge1->Widget()->toolTip();
    // At most two pieces a pause, however the pieces fall between the shown figures; what was kept
    // would make it many megabytes a second.
    const double ceiling = 2.0 * static_cast<double>(piece) * 1000.0 / pauseMs;
    EXPECT_LE(ShownSpeed(tip), ceiling) << tip.toStdString();
    const QRegularExpressionMatch left = QRegularExpression(R"(, (\d+):(\d\d) left$)").match(tip);
    ASSERT_TRUE(left.hasMatch()) << tip.toStdString();
    const double restBytes = static_cast<double>(size - kept - 4 * piece);
    EXPECT_GE(left.captured(1).toInt() * 60 + left.captured(2).toInt(), restBytes / ceiling)
        << tip.toStdString();

    StopServer();
    ASSERT_TRUE(WaitForStatus(Failed));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Form->Gauge1->Widget()->toolTip(), "3.1 MB of 4.0 MB");
    EXPECT_EQ(Form->Gauge1->Widget()->accessibleDescription(), "3.1 MB of 4.0 MB");
}

} // namespace

// --- Another attempt after a broken connection ------------------------------------------------------

struct RetryCase {
    const char* Locale;
    const char* Pattern; // the status bar while the window waits
};

class RetryingDownload : public guitest::LocaleWindowFixture<RetryCase> {};

TEST_P(RetryingDownload, ABrokenConnectionIsTriedAgainSaidInTheStatusBarAndGoesOnFromThePart) {
    EXPECT_EQ(WindowRetries, 5);
    Form->pobieraj->Retries = WindowRetries;
    StartServer();
    Server->enqueue(tvtest::Serve(ResumableTestFile(2050)));
    Server->enqueue(tvtest::Serve(ResumableTestFile()));
    tvtest::HeldRetryWait held;
    guitest::AccessibleEventLog log;
    ClickRow(1);
    ClickDownload();
    const QRegularExpression waiting(QString::fromUtf8(GetParam().Pattern));
    ASSERT_TRUE(WaitWhileDownloading([&] {
        return waiting.match(QString::fromStdString(Status(1))).hasMatch();
    })) << "status: "
        << Status(1);
    const std::string said = Status(1);
    // Heard by a screen reader, with why.
    bool heard = false;
    std::string alerts;
    for (const auto& e : log.Of(QAccessible::ObjectShow)) {
        if (e.Role != QAccessible::Notification)
            continue;
        heard = heard || e.Name.startsWith(QString::fromStdString(said) + QLatin1Char(' '));
        alerts += " [" + e.Name.toStdString() + "]";
    }
    EXPECT_TRUE(heard) << "the retry was not announced:" << alerts;
    EXPECT_FALSE(Form->StatusBar1->Widget()->toolTip().isEmpty());
    held.Release();
    ASSERT_TRUE(WaitForStatus(Succeeded)) << "status: " << Status(1);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(FileContents("test.txt"), Bytes(4100));
    EXPECT_FALSE(FileExists("test.txt.part"));
    ASSERT_EQ(Server->requests().size(), 2u);
    EXPECT_NE(Server->requests()[1].find("\r\nRange: bytes=2050-\r\n"), std::string::npos)
        << Server->requests()[1];
    EXPECT_EQ(Sounds.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Locales, RetryingDownload,
                         ::testing::Values(RetryCase{"pl_PL", "^Ponawiam \\(1/5\\) za [12] s…$"},
                                           RetryCase{"en_US", "^Retrying \\(1/5\\) in [12] s…$"}),
                         [](const auto& Info) { return std::string(Info.param.Locale); });
