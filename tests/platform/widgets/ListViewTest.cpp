// The report-style list view: auto-sized columns, the focused row against the selection, a selection
// shown only with the focus, headers that do nothing, read-only editing and grid lines.

#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/ImgList.h"
#include "platform/widgets/StdCtrls.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/Wait.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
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
