// The report-style list view: auto-sized columns, the focused row against the selection, a selection
// shown only with the focus, headers that do nothing, read-only editing and grid lines.

#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/ImgList.h"
#include "platform/widgets/StdCtrls.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace std::chrono_literals;

// A form holding a button and, below it, a list set up as the window's catalogue.
class ListViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBorderStyle(bsSingle);
        Form->SetClientWidth(403);
        Form->SetClientHeight(300);
        Button = new TButton(Form.get());
        Button->SetParent(Form.get());
        Button->SetHeight(30);
        Button->SetAlign(alTop);
        List = new TListView(Form.get());
        List->SetParent(Form.get());
        List->SetAlign(alClient);
        for (int i = 0; i < 4; ++i) {
            TListColumn* column = List->Columns()->Add();
            column->SetAutoSize(true);
            column->SetCaption("Column " + std::to_string(i));
            if (i > 0)
                column->SetAlignment(taCenter);
        }
        List->SetViewStyle(vsReport);
        List->SetRowSelect(true);
        List->SetHotTrack(true);
        List->SetGridLines(true);
        List->SetColumnClick(false);
        for (const char* caption : {"first", "second", "third"}) {
            TListItem* item = List->Items()->Add();
            item->SetCaption(caption);
            item->SubItems()->Add("a");
            item->SubItems()->Add("b");
        }
        ASSERT_TRUE(guitest::ShowAndWait(Form.get()));
    }

    QTreeWidget* Tree() const { return List->Tree(); }
    QPoint CellCentre(int Row, int Column) const {
        return Tree()->visualRect(Tree()->model()->index(Row, Column)).center();
    }
    void Click(int Row, int Column = 0) {
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(Row, Column));
    }
    TListItem* Item(int Row) const { return List->Items()->Item(Row); }
    void ExpectAutoSized(const char* When) const {
        const int client = List->ClientWidth();
        int sum = 0;
        for (int c = 0; c < 4; ++c) {
            const int expected = client / 4 + (c == 0 ? client % 4 : 0);
            EXPECT_EQ(Tree()->header()->sectionSize(c), expected) << When << ", column " << c;
            EXPECT_EQ(List->Columns()->Items(c)->Width(), expected) << When << ", column " << c;
            sum += Tree()->header()->sectionSize(c);
        }
        EXPECT_EQ(sum, client) << When;
    }

    std::unique_ptr<TForm> Form;
    TButton* Button = nullptr;
    TListView* List = nullptr;
};

TEST_F(ListViewFixture, ColumnsShareTheClientWidthWithTheRemainderInTheFirst) {
    std::set<int> remainders;
    for (int width = 403; width < 407; ++width) {
        Form->SetClientWidth(width);
        remainders.insert(List->ClientWidth() % 4);
        ExpectAutoSized(("client width " + std::to_string(width)).c_str());
    }
    EXPECT_EQ(remainders.size(), 4u);

    // A vertical scroll bar narrows the client width, and the columns follow.
    const int withoutBar = List->ClientWidth();
    for (int i = 0; i < 40; ++i)
        List->Items()->Add()->SetCaption("more");
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return Tree()->verticalScrollBar()->isVisible(); }, 5s));
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return List->ClientWidth() < withoutBar; }, 5s));
    ExpectAutoSized("with a vertical scroll bar");
    EXPECT_FALSE(Tree()->horizontalScrollBar()->isVisible());
}

TEST_F(ListViewFixture, TheFocusMarkIsTheUsersAndDistinctFromTheSelection) {
    // The list takes the keyboard focus, but no row gets the focus mark from that alone.
    Tree()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Tree()->hasFocus());
    EXPECT_EQ(List->ItemFocused(), nullptr);
    EXPECT_EQ(List->Selected(), nullptr);

    // The keys move the mark, and with single selection the selection with it.
    QTest::keyClick(Tree(), Qt::Key_Down);
    EXPECT_EQ(List->ItemFocused(), Item(0));
    EXPECT_EQ(List->Selected(), Item(0));
    QTest::keyClick(Tree(), Qt::Key_Down);
    EXPECT_EQ(List->ItemFocused(), Item(1));
    EXPECT_EQ(List->Selected(), Item(1));

    // A click in any cell marks and selects the whole row.
    Click(2, 3);
    EXPECT_EQ(List->ItemFocused(), Item(2));
    EXPECT_EQ(List->Selected(), Item(2));
    EXPECT_TRUE(Tree()->selectionModel()->isRowSelected(2, QModelIndex()));

    // Selecting another row leaves the mark where it is.
    Item(0)->SetSelected(true);
    EXPECT_EQ(List->Selected(), Item(0));
    EXPECT_FALSE(Item(2)->Selected());
    EXPECT_EQ(List->ItemFocused(), Item(2));

    // Hot tracking: a resting pointer selects, the mark stays.
    QTest::mouseMove(Tree()->viewport(), CellCentre(1, 2));
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return Item(1)->Selected(); }, 10s));
    EXPECT_EQ(List->ItemFocused(), Item(2));
    EXPECT_FALSE(Item(0)->Selected());
}

TEST_F(ListViewFixture, TheSelectionShowsOnlyWhileTheListHasTheFocus) {
    Click(1, 2);
    ASSERT_TRUE(Tree()->hasFocus());
    const QPoint probe = CellCentre(1, 2) + QPoint(30, 0);
    const QColor highlight = Tree()->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = Tree()->palette().color(QPalette::Base);
    EXPECT_TRUE(guitest::Near(guitest::Grab(Tree()->viewport()).pixelColor(probe), highlight));

    Button->SetFocus();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !Tree()->hasFocus(); }, 5s));
    EXPECT_TRUE(Item(1)->Selected());
    EXPECT_TRUE(guitest::Near(guitest::Grab(Tree()->viewport()).pixelColor(probe), base));

    List->SetHideSelection(false);
    EXPECT_FALSE(guitest::Near(guitest::Grab(Tree()->viewport()).pixelColor(probe), base));
}

TEST_F(ListViewFixture, WithoutHideSelectionTheSelectionShowsInTheInactiveHighlightWithoutTheFocus) {
    // A palette whose inactive highlight differs from the active one, as many desktops' do.
    QPalette palette = Tree()->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xc0, 0xc0, 0xc0));
    Tree()->setPalette(palette);
    List->SetHideSelection(false);
    Click(1, 2);
    ASSERT_TRUE(Tree()->hasFocus());
    const QPoint probe = CellCentre(1, 2) + QPoint(30, 0);
    const QColor active = Tree()->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor inactive = Tree()->palette().color(QPalette::Inactive, QPalette::Highlight);
    const QColor base = Tree()->palette().color(QPalette::Base);
    EXPECT_TRUE(guitest::Near(guitest::Grab(Tree()->viewport()).pixelColor(probe), active));

    Button->SetFocus();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return !Tree()->hasFocus(); }, 5s));
    const QColor shown = guitest::Grab(Tree()->viewport()).pixelColor(probe);
    EXPECT_TRUE(guitest::Near(shown, inactive))
        << shown.name().toStdString() << " for " << inactive.name().toStdString();
    EXPECT_FALSE(guitest::Near(shown, base)) << "the chosen row cannot be seen";
}

// Entering the list: from the keyboard, when asked, the first row gets the focus mark and is selected,
// and assistive technology hears of that row after it has heard of the list, so that a screen reader
// names the row; otherwise, or from the program, no row is marked; a row already marked stays so.
struct EntryCase {
    const char* Name;
    bool MarkFirst;
    int MarkedBefore; // the row clicked before the focus goes to the button; -1: none
    enum { Tab, Backtab, Program } How;
    int Focused; // the row with the focus mark afterwards; -1: none
};

class ListEntry : public ListViewFixture, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(ListEntry, EnteringFromTheKeyboardMarksTheFirstRowWhenAskedAndTellsOfTheMarkedRow) {
    const EntryCase& c = GetParam();
    List->SetMarkFirstOnEntry(c.MarkFirst);
    if (c.MarkedBefore >= 0)
        Click(c.MarkedBefore);
    Button->SetFocus();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return Button->Widget()->hasFocus(); }, 5s));
    guitest::AccessibleEventLog log;
    switch (c.How) {
    case EntryCase::Tab:
        QTest::keyClick(Button->Widget(), Qt::Key_Tab);
        break;
    case EntryCase::Backtab:
        QTest::keyClick(Button->Widget(), Qt::Key_Backtab, Qt::ShiftModifier);
        break;
    case EntryCase::Program:
        List->SetFocus();
        break;
    }
    ASSERT_TRUE(Tree()->hasFocus());
    EXPECT_EQ(List->ItemFocused(), c.Focused < 0 ? nullptr : Item(c.Focused));
    if (c.Focused < 0)
        return;
    EXPECT_EQ(List->Selected(), c.MarkedBefore < 0 ? Item(c.Focused) : List->Selected());
    // The last focus assistive technology hears of is the row's, after the list's own.
    ASSERT_TRUE(tvtest::ProcessEventsUntil(
        [&] {
            const auto focus = log.Of(QAccessible::Focus);
            return !focus.empty() && focus.back().Role != QAccessible::Tree;
        },
        5s));
    const auto focus = log.Of(QAccessible::Focus);
    EXPECT_EQ(focus.back().Name.toStdString(), Item(c.Focused)->Caption());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ListEntry,
    ::testing::Values(EntryCase{"tab_marks_the_first_row", true, -1, EntryCase::Tab, 0},
                      EntryCase{"backtab_marks_the_first_row", true, -1, EntryCase::Backtab, 0},
                      EntryCase{"the_program_marks_nothing", true, -1, EntryCase::Program, -1},
                      EntryCase{"unasked_marks_nothing", false, -1, EntryCase::Tab, -1},
                      EntryCase{"a_marked_row_stays_marked", true, 2, EntryCase::Tab, 2},
                      EntryCase{"a_marked_row_is_told_unasked", false, 1, EntryCase::Tab, 1}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A double click on a row, or Enter on the focused row, raises OnItemActivate once; Enter without a
// focused row raises nothing.
struct ActivateCase {
    const char* Name;
    std::function<void(ListViewFixture*)> Do;
    int Raised;
    int Focused; // the focused row when it was raised
};

class ListActivate : public ListViewFixture, public ::testing::WithParamInterface<ActivateCase> {
public:
    using ListViewFixture::CellCentre;
    using ListViewFixture::Click;
    using ListViewFixture::Tree;
};

TEST_P(ListActivate, ADoubleClickOrEnterOnARowRaisesOnItemActivate) {
    const ActivateCase& c = GetParam();
    int raised = 0;
    TListItem* focused = nullptr;
    struct Handler : TObject {
        std::function<void()> Call;
        void Activated(TObject*) { Call(); }
    } handler;
    handler.Call = [&] {
        ++raised;
        focused = List->ItemFocused();
    };
    List->OnItemActivate = TNotifyEvent(&handler, &Handler::Activated);
    c.Do(this);
    EXPECT_EQ(raised, c.Raised);
    if (c.Raised > 0) {
        EXPECT_EQ(focused, Item(c.Focused));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ListActivate,
                         ::testing::Values(ActivateCase{"double_click",
                                                        [](ListViewFixture* F) {
                                                            // As a mouse sends it: a click, then a press that
                                                            // is a double click, and its release.
                                                            auto* f = static_cast<ListActivate*>(F);
                                                            QWidget* viewport = f->Tree()->viewport();
                                                            const QPoint at = f->CellCentre(2, 1);
                                                            QTest::mouseClick(viewport, Qt::LeftButton,
                                                                              Qt::NoModifier, at);
                                                            QMouseEvent twice(QEvent::MouseButtonDblClick, at,
                                                                              viewport->mapToGlobal(at),
                                                                              Qt::LeftButton, Qt::LeftButton,
                                                                              Qt::NoModifier);
                                                            QApplication::sendEvent(viewport, &twice);
                                                            QTest::mouseRelease(viewport, Qt::LeftButton,
                                                                                Qt::NoModifier, at);
                                                        },
                                                        1, 2},
                                           ActivateCase{"enter_on_the_focused_row",
                                                        [](ListViewFixture* F) {
                                                            auto* f = static_cast<ListActivate*>(F);
                                                            f->Click(1);
                                                            QTest::keyClick(f->Tree(), Qt::Key_Return);
                                                        },
                                                        1, 1},
                                           ActivateCase{"enter_without_a_focused_row",
                                                        [](ListViewFixture* F) {
                                                            auto* f = static_cast<ListActivate*>(F);
                                                            f->Tree()->setFocus(Qt::OtherFocusReason);
                                                            QTest::keyClick(f->Tree(), Qt::Key_Return);
                                                        },
                                                        0, -1}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ListViewFixture, AHeaderClickDoesNothingAndRowsKeepTheirOrder) {
    Click(1);
    QHeaderView* header = Tree()->header();
    const QPoint section(header->sectionViewportPosition(0) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, section);
    EXPECT_FALSE(header->isSortIndicatorShown());
    EXPECT_EQ(List->ItemFocused(), Item(1));
    EXPECT_EQ(List->Selected(), Item(1));
    for (const auto& [row, caption] : {std::pair{0, "first"}, {1, "second"}, {2, "third"}})
        EXPECT_EQ(Item(row)->Caption(), caption);
}

TEST_F(ListViewFixture, ASlowSecondClickEditsTheCaptionAndAReadOnlyListOpensNoEditor) {
    auto visibleEditor = [&] {
        for (QLineEdit* e : Tree()->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return static_cast<QLineEdit*>(nullptr);
    };
    List->SetReadOnly(true);
    Click(1, 2);
    QTest::keyClick(Tree(), Qt::Key_F2);
    EXPECT_EQ(visibleEditor(), nullptr);

    // A second click on the selected row, not taken for a double click, edits its caption, even when
    // it lands on another cell.
    List->SetReadOnly(false);
    Click(1, 2);
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return visibleEditor() != nullptr; }, 10s));
    QLineEdit* editor = visibleEditor();
    EXPECT_EQ(editor->text(), "second");
    EXPECT_LT(editor->geometry().left(), Tree()->visualRect(Tree()->model()->index(1, 1)).left());
}

TEST_F(ListViewFixture, GridLinesSeparateRowsAndColumnsBelowTheRowsToo) {
    const QColor grid = QColor(Tree()->palette().color(QPalette::Midlight).rgb());
    const QRect cell = Tree()->visualRect(Tree()->model()->index(0, 1));
    const int rowHeight = cell.height();
    Button->SetFocus();
    QImage image = guitest::Grab(Tree()->viewport());
    EXPECT_EQ(image.pixelColor(cell.center().x(), cell.bottom()), grid) << "below a row";
    EXPECT_EQ(image.pixelColor(cell.right(), cell.center().y()), grid) << "right of a cell";
    // Past the last row, where no row is, the lines go on at the row height.
    EXPECT_EQ(image.pixelColor(cell.center().x(), cell.bottom() + 5 * rowHeight), grid) << "below the rows";
    EXPECT_NE(image.pixelColor(cell.center().x(), cell.bottom() + 5 * rowHeight - 2), grid);

    List->SetGridLines(false);
    image = guitest::Grab(Tree()->viewport());
    EXPECT_NE(image.pixelColor(cell.center().x(), cell.bottom() + 5 * rowHeight), grid);
}

TEST_F(ListViewFixture, RowsShowImageZeroInTheFirstColumnAndOutliveTheirImageList) {
    auto* images = new TImageList(Form.get());
    QPixmap picture(16, 16);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(4, 4, 8, 8, Qt::red);
    EXPECT_EQ(images->Add(picture), 0);
    EXPECT_THROW(images->Add(QPixmap(32, 32)), EInvalidOperation);
    EXPECT_THROW(images->Add(QPixmap()), EInvalidOperation);
    // Without a mask of its own the image is transparent where its bottom-left colour is.
    const QImage masked = images->Image(0).toImage();
    EXPECT_EQ(masked.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(masked.pixelColor(8, 8), QColor(Qt::red));

    EXPECT_TRUE(Tree()->topLevelItem(0)->icon(0).isNull());
    List->SetSmallImages(images);
    List->SetLargeImages(images);
    List->Items()->Add()->SetCaption("added later");
    for (int row = 0; row < 4; ++row) {
        EXPECT_FALSE(Tree()->topLevelItem(row)->icon(0).isNull()) << row;
        EXPECT_TRUE(Tree()->topLevelItem(row)->icon(1).isNull()) << row;
    }

    // The list goes on without the images once they are gone.
    delete images;
    EXPECT_EQ(List->SmallImages(), nullptr);
    EXPECT_EQ(List->LargeImages(), nullptr);
    List->Items()->Add()->SetCaption("after the images");
    EXPECT_EQ(List->Items()->Count(), 5);
}

} // namespace
