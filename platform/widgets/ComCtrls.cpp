/*
 * Puts the page control, list view and status bar on Qt widgets. The wrapper objects hold the
 * settings and push them into the widgets, while the active tab, the selection, the current row
 * and the cell texts live in Qt and are read back from there. Pages run parallel to the tabs, and
 * list items to the tree's top-level rows, so both sides must change together and in the same
 * order. Column changes meet in ColumnsChanged, which redoes headers, alignments and widths;
 * status panels keep their own data and ask the bar to repaint.
 */
#include "platform/widgets/ComCtrls.h"

#include "platform/widgets/ImgList.h"
#include "platform/widgets/WidgetWatch.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

namespace {

Qt::Alignment ToQtAlignment(TAlignment A) {
    switch (A) {
    case taLeftJustify:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case taRightJustify:
        return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// --- Page control widget ---------------------------------------------------------------------------

// Tabs along the top, the pages below them inside the tab frame. The page control places the pages.
class PageControlWidget final : public QWidget {
public:
    static constexpr int TabBarHeight = 22;
    // Two pixels less than the tab bar's height, so that the tabs overlap the frame's top line and
    // the selected one looks joined to its page.
    static constexpr int FrameTop = 20;

    PageControlWidget() : FTabs(new QTabBar(this)) {
        // paintEvent draws the whole frame, so the bar's own base line would be one too many.
        FTabs->setDrawBase(false);
        FTabs->setExpanding(false);
        FTabs->setUsesScrollButtons(true);
        // Focus given to the page control goes to the tabs, where the arrow keys change the page.
        setFocusProxy(FTabs);
    }

    QTabBar* Tabs() const { return FTabs; }

    QRect DisplayRect() const {
        // Four pixels inside the frame on all sides: a control of 289 by 193 gives a rectangle of
        // 281 by 165 at (4, 24). A control too small for that gives a size of 0, not a negative
        // one.
        return QRect(4, FrameTop + 4, std::max(0, width() - 8), std::max(0, height() - FrameTop - 8));
    }

protected:
    void resizeEvent(QResizeEvent*) override { FTabs->setGeometry(0, 0, width(), TabBarHeight); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QStyleOptionTabWidgetFrame frame;
        frame.initFrom(this);
        frame.rect = QRect(0, FrameTop, width(), height() - FrameTop);
        frame.shape = QTabBar::RoundedNorth;
        frame.tabBarSize = FTabs->sizeHint();
        frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p, this);
    }

private:
    QTabBar* FTabs;
};

// --- List view widget ------------------------------------------------------------------------------

class ListViewWidget;

// Draws the cells: the selection only while the list has the focus (when asked), images only in the
// first column.
class ListViewDelegate final : public QStyledItemDelegate {
public:
    explicit ListViewDelegate(ListViewWidget* View);

protected:
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override;

private:
    ListViewWidget* FView;
};

class ListViewWidget final : public QTreeWidget {
public:
    bool HideSelection = true;
    bool GridLines = false;
    bool HotTrack = false;
    bool ReadOnly = false;

    ListViewWidget() {
        setItemDelegate(new ListViewDelegate(this));
        // This and the next setting make the tree look like a flat list, without branches to open.
        setRootIsDecorated(false);
        setItemsExpandable(false);
        setUniformRowHeights(true);
        setAllColumnsShowFocus(true);
        // Sorting would move rows away from the places their items have in TListItems, and
        // FromHandle relies on equal places.
        setSortingEnabled(false);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setIconSize(QSize(16, 16));
        // Hover selection needs move events while no button is pressed, which Qt sends just with
        // tracking on.
        setMouseTracking(true);
        viewport()->setMouseTracking(true);
        header()->setSectionsMovable(false);
        header()->setStretchLastSection(false);
        // Allows a width of 0, which AutoSizeColumns gives its columns when the fixed ones leave
        // no room.
        header()->setMinimumSectionSize(0);
        header()->setHighlightSections(false);
        // Started again for each new row, so a row is selected once the pointer has stayed on it
        // for the whole interval.
        FHover.setSingleShot(true);
        FHover.setInterval(TListView::HoverTimeMs);
        QObject::connect(&FHover, &QTimer::timeout, this, [this] { HoverElapsed(); });
    }

    using QTreeWidget::edit;

protected:
    // Editing always edits the caption, whichever cell of the row was hit.
    bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override {
        // The edit triggers cover the user's keys and clicks; this test also stops an edit that is
        // started by a direct call.
        if (ReadOnly || !Index.isValid())
            return false;
        return QTreeWidget::edit(Index.siblingAtColumn(0), Trigger, Event);
    }

    void focusInEvent(QFocusEvent* Event) override {
        // Qt gives a list that gets the focus without a current row its first row as current; here a
        // row carries the focus mark only once the user has put it there.
        const bool hadCurrent = currentIndex().isValid();
        QTreeWidget::focusInEvent(Event);
        if (!hadCurrent && currentIndex().isValid())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        // The delegate draws the selection depending on the focus, so the rows must be repainted
        // when it comes and when it goes.
        viewport()->update();
    }

    void focusOutEvent(QFocusEvent* Event) override {
        QTreeWidget::focusOutEvent(Event);
        viewport()->update();
    }

    void mouseMoveEvent(QMouseEvent* Event) override {
        QTreeWidget::mouseMoveEvent(Event);
        if (!HotTrack)
            return;
        const QModelIndex index = indexAt(Event->position().toPoint());
        const int row = index.isValid() ? index.row() : -1;
        // Movement within a row leaves the timer running, so an unsteady hand does not put the
        // selection off.
        if (row == FHoverRow)
            return;
        FHoverRow = row;
        if (row >= 0)
            FHover.start();
        else
            FHover.stop();
    }

    void leaveEvent(QEvent* Event) override {
        QTreeWidget::leaveEvent(Event);
        // Forgetting the row makes a return to the same row start a new wait.
        FHoverRow = -1;
        FHover.stop();
    }

    void paintEvent(QPaintEvent* Event) override {
        QTreeWidget::paintEvent(Event);
        if (GridLines)
            PaintGrid();
    }

private:
    void HoverElapsed() {
        // HotTrack or the number of rows may have changed while the timer ran, so both are checked
        // again.
        if (!HotTrack || FHoverRow < 0 || FHoverRow >= topLevelItemCount())
            return;
        // Goes through select, which leaves the current row, and with it the focus mark, where it
        // is.
        selectionModel()->select(model()->index(FHoverRow, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Lines between the columns down to the bottom, and between rows, continued below the last row.
    void PaintGrid() {
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::Midlight));
        const int bottom = viewport()->height();
        for (int c = 0; c < columnCount(); ++c) {
            // The last pixel column of the section: one at 0 with a width of 50 gives 49. The
            // position is relative to the viewport, so horizontal scrolling is already counted in.
            const int x = header()->sectionViewportPosition(c) + header()->sectionSize(c) - 1;
            p.drawLine(x, 0, x, bottom);
        }
        // An estimate for the empty list; once there are rows, the first one's height serves for
        // all, as row heights are uniform.
        int rowHeight = fontMetrics().height() + 4;
        int y = 0;
        if (topLevelItemCount() > 0) {
            const QRect first = visualItemRect(topLevelItem(0));
            // At least 1, since a height of 0 would keep the loop below from advancing.
            rowHeight = std::max(1, first.height());
            y = first.top();
        }
        const int right = viewport()->width();
        // When scrolled, the first row's top can be negative: with a top of -30 and a height of
        // 20, y takes the values -11, 9, 29 and so on, and the line at -11 is skipped.
        for (y += rowHeight - 1; y < bottom; y += rowHeight)
            if (y >= 0)
                p.drawLine(0, y, right, y);
    }

    QTimer FHover;
    int FHoverRow = -1;
};

// The view is also the delegate's parent and deletes it, so FView stays valid for as long as the
// delegate lives.
ListViewDelegate::ListViewDelegate(ListViewWidget* View) : QStyledItemDelegate(View), FView(View) {}

void ListViewDelegate::initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const {
    QStyledItemDelegate::initStyleOption(Option, Index);
    // Changes just the drawing. The selection model keeps the row selected, and the highlight is
    // back with the focus.
    if (FView->HideSelection && !FView->hasFocus())
        Option->state &= ~QStyle::State_Selected;
    if (Index.column() > 0) {
        Option->icon = QIcon();
        Option->features &= ~QStyleOptionViewItem::HasDecoration;
    }
}

// The cast holds because TListView's constructor installs a ListViewWidget.
ListViewWidget* ListWidget(const TListView* View) {
    return static_cast<ListViewWidget*>(View->Tree());
}

// --- Status bar widget -----------------------------------------------------------------------------

class StatusBarWidget final : public QWidget {
public:
    explicit StatusBarWidget(const TStatusBar* Bar) : FBar(Bar) {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const TStatusPanels* panels = FBar->Panels();
        for (int i = 0; i < panels->Count(); ++i) {
            const TStatusPanel* panel = panels->Items(i);
            // Cut to the widget, so that a panel beyond the right edge comes out empty and is
            // skipped.
            const QRect part = FBar->PanelRect(i).intersected(rect());
            if (part.isEmpty())
                continue;
            // A small gap between parts, and one above them, as the system draws its status bars.
            const QRect frame = part.adjusted(0, 2, -2, 0);
            if (panel->Bevel() != pbNone) {
                const bool lowered = panel->Bevel() == pbLowered;
                const QColor topLeft = palette().color(lowered ? QPalette::Dark : QPalette::Light);
                const QColor bottomRight = palette().color(lowered ? QPalette::Light : QPalette::Dark);
                p.setPen(topLeft);
                p.drawLine(frame.topLeft(), frame.topRight());
                p.drawLine(frame.topLeft(), frame.bottomLeft());
                p.setPen(bottomRight);
                p.drawLine(frame.bottomLeft(), frame.bottomRight());
                p.drawLine(frame.topRight(), frame.bottomRight());
            }
            // Keeps the text off the bevel: a part of 100 by 19 has a frame of 98 by 17 and leaves
            // 95 by 15 for the text.
            const QRect text = frame.adjusted(2, 1, -1, -1);
            p.save();
            // A text too long for its panel is cut off here instead of running into the next one.
            p.setClipRect(text);
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(text, static_cast<int>(ToQtAlignment(panel->Alignment())) | Qt::TextSingleLine,
                       QString::fromStdString(panel->Text()));
            p.restore();
        }
    }

private:
    // Not owned. The panels are read from it at each paint, so a change needs no more than a
    // repaint.
    const TStatusBar* FBar;
};

} // namespace

// --- TTabSheet ------------------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
    auto* page = new QWidget();
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Button);
    SetWidget(page);
    WatchClientWidget();
}

TTabSheet::~TTabSheet() {
    DestroyWidget();
}

void TTabSheet::SetCaption(const std::string& Value) {
    if (Value == FCaption)
        return;
    FCaption = Value;
    // Without a page control the caption is just kept; InsertControl reads it when it makes the
    // tab.
    if (TPageControl* control = PageControl())
        control->CaptionChanged(this);
}

TPageControl* TTabSheet::PageControl() const {
    // Null both for a sheet without a parent and for one whose parent is some other kind of
    // control.
    return dynamic_cast<TPageControl*>(Parent());
}

void TTabSheet::SetPageControl(TPageControl* Value) {
    SetParent(Value);
}

int TTabSheet::PageIndex() const {
    const TPageControl* control = PageControl();
    if (control == nullptr)
        return -1;
    // The place among the pages is also the index of the tab, which CaptionChanged makes use of.
    for (int i = 0; i < control->PageCount(); ++i)
        if (control->Pages(i) == this)
            return i;
    return -1;
}

// --- TPageControl ---------------------------------------------------------------------------------

static PageControlWidget* PageWidget(const TPageControl* C) {
    return static_cast<PageControlWidget*>(C->Widget());
}

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner) {
    SetBounds(0, 0, 289, 193);
    auto* widget = new PageControlWidget();
    // Qt also raises this when the first tab is added or the current one removed, so the visible
    // page follows those changes too. With the widget as context, the connection ends when the
    // widget does.
    QObject::connect(widget->Tabs(), &QTabBar::currentChanged, widget, [this] { ShowActivePage(); });
    SetWidget(widget);
    WatchClientWidget();
}

TPageControl::~TPageControl() {
    // The pages' widgets go with ours; the pages themselves stay, without a page control.
    FPages.clear();
    DestroyWidget();
}

void TPageControl::BoundsChanged() {
    TWinControl::BoundsChanged();
    PlacePages();
}

void TPageControl::PlacePages() {
    // Hidden pages are placed as well, so that changing the tab needs no new layout.
    const QRect display = DisplayRect();
    for (TTabSheet* page : FPages)
        PlaceControl(page, display);
}

void TPageControl::ShowActivePage() {
    const TTabSheet* active = ActivePage();
    // Without an active page the comparison fails for all of them, and they are all hidden.
    for (TTabSheet* page : FPages)
        if (page->Widget() != nullptr)
            page->Widget()->setVisible(page == active);
}

void TPageControl::InsertControl(TControl* AControl) {
    // The base class gets any child; one that is not a tab sheet stops after this and gets no tab.
    TWinControl::InsertControl(AControl);
    auto* page = dynamic_cast<TTabSheet*>(AControl);
    if (page == nullptr || PageWidget(this) == nullptr)
        return;
    // Listed before its tab exists: adding the first tab raises currentChanged at once, and
    // ShowActivePage must then find the page.
    FPages.push_back(page);
    PageWidget(this)->Tabs()->addTab(QString::fromStdString(page->Caption()));
    PlacePages();
    // Needed from the second page on, because adding a tab behind the current one raises no signal
    // that would hide the new page.
    ShowActivePage();
}

void TPageControl::RemoveControl(TControl* AControl) {
    const auto it = std::find(FPages.begin(), FPages.end(), AControl);
    if (it != FPages.end()) {
        const int index = static_cast<int>(it - FPages.begin());
        // Taken out before the tab, as removeTab may raise currentChanged while it runs and the
        // indices must agree by then. When A of the pages A, B and C goes, B is at 0 on both
        // sides.
        FPages.erase(it);
        if (PageWidget(this) != nullptr)
            PageWidget(this)->Tabs()->removeTab(index);
    }
    TWinControl::RemoveControl(AControl);
}

TTabSheet* TPageControl::ActivePage() const {
    if (PageWidget(this) == nullptr)
        return nullptr;
    const int index = PageWidget(this)->Tabs()->currentIndex();
    // The range check covers the -1 that Qt gives for a bar without tabs.
    return index >= 0 && index < PageCount() ? Pages(index) : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* Page) {
    const auto it = std::find(FPages.begin(), FPages.end(), Page);
    // Null or a page of another control is not in the list and changes nothing.
    if (it == FPages.end() || PageWidget(this) == nullptr)
        return;
    // The page itself is shown by ShowActivePage, through the signal that this raises.
    PageWidget(this)->Tabs()->setCurrentIndex(static_cast<int>(it - FPages.begin()));
}

QRect TPageControl::DisplayRect() const {
    return PageWidget(this) != nullptr ? PageWidget(this)->DisplayRect() : QRect();
}

void TPageControl::CaptionChanged(TTabSheet* Page) {
    const int index = Page->PageIndex();
    if (index >= 0 && PageWidget(this) != nullptr)
        PageWidget(this)->Tabs()->setTabText(index, QString::fromStdString(Page->Caption()));
}

// --- List view ------------------------------------------------------------------------------------

void TListColumn::SetCaption(const std::string& Value) {
    // Stored first in this and the other setters, because ColumnsChanged reads the values back
    // from the columns.
    FCaption = Value;
    FView->ColumnsChanged();
}

void TListColumn::SetAlignment(TAlignment Value) {
    FAlignment = Value;
    FView->ColumnsChanged();
}

// While AutoSize is on, the value does not last: ColumnsChanged ends in AutoSizeColumns, which
// computes the width anew.
void TListColumn::SetWidth(int Value) {
    FWidth = Value;
    FView->ColumnsChanged();
}

void TListColumn::SetAutoSize(bool Value) {
    // When switched off, the width computed last stays in FWidth and becomes the fixed one.
    FAutoSize = Value;
    FView->ColumnsChanged();
}

TListColumn* TListColumns::Add() {
    // The column's index is the count before it is added, 0 for the first. Each column is
    // allocated on its own, so the returned pointer stays good when the vector grows.
    FColumns.push_back(std::unique_ptr<TListColumn>(new TListColumn(FView, Count())));
    FView->ColumnsChanged();
    return FColumns.back().get();
}

int TListSubItems::Add(const std::string& S) {
    // Tree column 0 holds the caption, so sub-item i is in column i + 1: the first Add returns 0
    // and writes to column 1.
    const int index = FCount++;
    FItem->FItem->setText(index + 1, QString::fromStdString(S));
    FItem->FView->ApplyColumnLook(FItem);
    return index;
}

std::string TListSubItems::Strings(int Index) const {
    // The bound is the number of sub-items added, not of columns, so a column that has no sub-item
    // yet raises too.
    if (Index < 0 || Index >= FCount)
        throw EInvalidOperation(Format("List index out of bounds (%d)", Index));
    return FItem->FItem->text(Index + 1).toStdString();
}

std::string TListItem::Caption() const {
    // Read from Qt's row, so a caption that the user has edited in place comes back as edited.
    return FItem->text(0).toStdString();
}

void TListItem::SetCaption(const std::string& Value) {
    FItem->setText(0, QString::fromStdString(Value));
}

void TListItem::SetImageIndex(int Value) {
    FImageIndex = Value;
    FView->ApplyImage(this);
}

int TListItem::Index() const {
    return FView->Tree()->indexOfTopLevelItem(FItem);
}

bool TListItem::Selected() const {
    return FItem->isSelected();
}

void TListItem::SetSelected(bool Value) {
    QTreeWidget* tree = FView->Tree();
    const QModelIndex index = tree->model()->index(Index(), 0);
    // The selection model does not know the view's selection mode and would accept a second row;
    // clearing first keeps it to one.
    if (Value && !FView->MultiSelect())
        tree->selectionModel()->select(index,
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        tree->selectionModel()->select(index,
                                       (Value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                           QItemSelectionModel::Rows);
}

bool TListItem::Focused() const {
    return FView->Tree()->currentItem() == FItem;
}

// NoUpdate moves the focus mark without touching the selection. Taking the focus from an item that
// does not have it does nothing, so that another item's mark is not cleared.
void TListItem::SetFocused(bool Value) {
    QTreeWidget* tree = FView->Tree();
    if (Value)
        tree->selectionModel()->setCurrentIndex(tree->model()->index(Index(), 0),
                                                QItemSelectionModel::NoUpdate);
    else if (Focused())
        tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

TListItem* TListItems::Add() {
    auto* handle = new QTreeWidgetItem();
    // The row goes to the end of the tree and its item to the end of FItems, which gives both the
    // same index. The tree owns the row, FItems the item.
    FView->Tree()->addTopLevelItem(handle);
    FItems.push_back(std::unique_ptr<TListItem>(new TListItem(FView, handle)));
    TListItem* item = FItems.back().get();
    // A new row knows nothing of the settings made on the view before, so they are applied to it
    // now.
    FView->ApplyFlags(item);
    FView->ApplyColumnLook(item);
    FView->ApplyImage(item);
    return item;
}

TListView::TListView(TComponent* AOwner) : TWinControl(AOwner) {
    SetBounds(0, 0, 250, 150);
    auto* tree = new ListViewWidget();
    SetWidget(tree);
    // Watches the viewport rather than the tree, because a vertical scroll bar that comes or goes
    // changes the viewport's width while the tree keeps its size.
    FViewportWatch = std::make_unique<TWidgetWatch>(tree->viewport(), [this](QEvent* e) {
        if (e->type() == QEvent::Resize)
            AutoSizeColumns();
    });
    // Hands the fields' initial values to the widget. The setters work on the widget, so this has
    // to follow SetWidget.
    SetRowSelect(FRowSelect);
    SetColumnClick(FColumnClick);
    SetReadOnly(FReadOnly);
}

TListView::~TListView() {
    // Goes first, so that a resize while the widget is torn down does not reach AutoSizeColumns.
    FViewportWatch.reset();
    // An image list can outlive the view, and its link calls back into this object, so both links
    // are cut here.
    if (FSmallImages != nullptr)
        FSmallImages->RemoveChangeLink(&FSmallImages);
    if (FLargeImages != nullptr)
        FLargeImages->RemoveChangeLink(&FLargeImages);
    DestroyWidget();
}

QTreeWidget* TListView::Tree() const {
    return static_cast<QTreeWidget*>(Widget());
}

void TListView::SetGridLines(bool Value) {
    FGridLines = Value;
    ListWidget(this)->GridLines = Value;
    Tree()->viewport()->update();
}

void TListView::SetRowSelect(bool Value) {
    FRowSelect = Value;
    Tree()->setSelectionBehavior(Value ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TListView::SetMultiSelect(bool Value) {
    FMultiSelect = Value;
    Tree()->setSelectionMode(Value ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
}

void TListView::SetHotTrack(bool Value) {
    FHotTrack = Value;
    ListWidget(this)->HotTrack = Value;
}

void TListView::SetReadOnly(bool Value) {
    FReadOnly = Value;
    ListWidget(this)->ReadOnly = Value;
    // Unless read-only, a row is edited by the platform's edit key or by a click on it when it is
    // already selected.
    Tree()->setEditTriggers(Value ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Editing is also a flag of the row, so those already there are brought into line; later ones
    // get it in TListItems::Add.
    for (const auto& item : FItems.FItems)
        ApplyFlags(item.get());
}

void TListView::ApplyFlags(TListItem* Item) {
    // Replaces Qt's default flags, which would also allow dragging and checking.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!FReadOnly)
        flags |= Qt::ItemIsEditable;
    // Setting flags reports a change of the row to the view, so equal ones are not set again.
    if (Item->FItem->flags() != flags)
        Item->FItem->setFlags(flags);
}

void TListView::SetHideSelection(bool Value) {
    FHideSelection = Value;
    ListWidget(this)->HideSelection = Value;
    Tree()->viewport()->update();
}

void TListView::SetColumnClick(bool Value) {
    FColumnClick = Value;
    Tree()->header()->setSectionsClickable(Value);
}

void TListView::SetSmallImages(TImageList* Value) {
    if (Value == FSmallImages)
        return;
    // The address of the field is the key of the link, so the small and the large images keep
    // separate links even when both are the same list.
    if (FSmallImages != nullptr)
        FSmallImages->RemoveChangeLink(&FSmallImages);
    FSmallImages = Value;
    if (FSmallImages != nullptr) {
        FSmallImages->AddChangeLink(&FSmallImages, [this](bool Destroyed) {
            // When the list itself goes, the pointer is cleared, so that neither ApplyImage nor
            // the destructor uses it afterwards.
            if (Destroyed)
                FSmallImages = nullptr;
            else
                for (const auto& item : FItems.FItems)
                    ApplyImage(item.get());
        });
        Tree()->setIconSize(QSize(FSmallImages->Width(), FSmallImages->Height()));
    }
    // Runs for null as well, which takes the icons off the rows.
    for (const auto& item : FItems.FItems)
        ApplyImage(item.get());
}

void TListView::SetLargeImages(TImageList* Value) {
    if (Value == FLargeImages)
        return;
    if (FLargeImages != nullptr)
        FLargeImages->RemoveChangeLink(&FLargeImages);
    FLargeImages = Value;
    // Large images belong to the icon style, which is not drawn; the link only keeps the pointer valid.
    if (FLargeImages != nullptr)
        FLargeImages->AddChangeLink(&FLargeImages, [this](bool Destroyed) {
            if (Destroyed)
                FLargeImages = nullptr;
        });
}

TListItem* TListView::FromHandle(QTreeWidgetItem* Handle) const {
    if (Handle == nullptr)
        return nullptr;
    // Finds the item by its row's place, then confirms that it belongs to this very row. During
    // TListItems::Add the row can be in the tree before its item is in the list; the answer is
    // then null.
    const int index = Tree()->indexOfTopLevelItem(Handle);
    if (index < 0 || index >= FItems.Count() || FItems.Item(index)->FItem != Handle)
        return nullptr;
    return FItems.Item(index);
}

TListItem* TListView::ItemFocused() const {
    return FromHandle(Tree()->currentItem());
}

void TListView::SetItemFocused(TListItem* Item) {
    if (Item != nullptr)
        Item->SetFocused(true);
    else
        Tree()->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

TListItem* TListView::Selected() const {
    // With several rows selected this gives the topmost, not the one selected last.
    for (const auto& item : FItems.FItems)
        if (item->Selected())
            return item.get();
    return nullptr;
}

int TListView::ClientWidth() const {
    // The viewport's width leaves out the frame and a vertical scroll bar, so columns that add up
    // to it fit without scrolling.
    return Tree()->viewport()->width();
}

void TListView::AutoSizeColumns() {
    if (Tree() == nullptr)
        return;
    int fixed = 0, autoCount = 0, firstAuto = -1;
    for (int i = 0; i < FColumns.Count(); ++i) {
        if (FColumns.Items(i)->AutoSize()) {
            if (firstAuto < 0)
                firstAuto = i;
            ++autoCount;
        } else {
            fixed += FColumns.Items(i)->Width();
        }
    }
    // With a client width of 250, one fixed column of 100 and four auto-sized ones, 150 is free:
    // the share is 37 and the remainder 2, so the first auto-sized column gets 39, the others 37,
    // and the sum is exactly 250. If the fixed columns need more than there is, the others get 0.
    const int free = std::max(0, ClientWidth() - fixed);
    const int share = autoCount > 0 ? free / autoCount : 0;
    const int remainder = autoCount > 0 ? free % autoCount : 0;
    for (int i = 0; i < FColumns.Count(); ++i) {
        TListColumn* column = FColumns.Items(i);
        // Written to the field directly, as SetWidth would call ColumnsChanged, which leads back
        // here without end.
        if (column->AutoSize())
            column->FWidth = share + (i == firstAuto ? remainder : 0);
        // The user can drag the edge of a fixed column, but not of one whose width is computed.
        Tree()->header()->setSectionResizeMode(i, column->AutoSize() ? QHeaderView::Fixed
                                                                     : QHeaderView::Interactive);
        Tree()->header()->resizeSection(i, column->FWidth);
    }
}

void TListView::ColumnsChanged() {
    QTreeWidget* tree = Tree();
    if (tree == nullptr)
        return;
    // One column stays even when none is defined, so that the rows' captions have a place.
    tree->setColumnCount(std::max(1, FColumns.Count()));
    QTreeWidgetItem* header = tree->headerItem();
    for (int i = 0; i < FColumns.Count(); ++i) {
        header->setText(i, QString::fromStdString(FColumns.Items(i)->Caption()));
        header->setTextAlignment(i, ToQtAlignment(FColumns.Items(i)->Alignment()));
    }
    for (const auto& item : FItems.FItems)
        ApplyColumnLook(item.get());
    // Comes last, since a width can be given just to a section that exists.
    AutoSizeColumns();
}

void TListView::ApplyColumnLook(TListItem* Item) {
    for (int i = 0; i < FColumns.Count(); ++i)
        Item->FItem->setTextAlignment(i, ToQtAlignment(FColumns.Items(i)->Alignment()));
}

void TListView::ApplyImage(TListItem* Item) {
    Item->FItem->setIcon(0, FSmallImages != nullptr ? FSmallImages->Icon(Item->ImageIndex()) : QIcon());
}

// --- Status bar -----------------------------------------------------------------------------------

void TStatusPanel::SetText(const std::string& Value) {
    // An unchanged text ends here, so frequent updates with the same value cause no repaint.
    if (Value == FText)
        return;
    FText = Value;
    FBar->Invalidate();
}

void TStatusPanel::SetWidth(int Value) {
    if (Value == FWidth)
        return;
    FWidth = Value;
    FBar->Invalidate();
}

void TStatusPanel::SetAlignment(TAlignment Value) {
    if (Value == FAlignment)
        return;
    FAlignment = Value;
    FBar->Invalidate();
}

void TStatusPanel::SetBevel(TStatusPanelBevel Value) {
    if (Value == FBevel)
        return;
    FBevel = Value;
    FBar->Invalidate();
}

TStatusPanel* TStatusPanels::Add() {
    FPanels.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(FBar, Count())));
    FBar->Invalidate();
    return FPanels.back().get();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner) {
    SetBounds(0, 0, 0, 19);
    SetAlign(alBottom);
    SetWidget(new StatusBarWidget(this));
    WatchClientWidget();
}

TStatusBar::~TStatusBar() {
    DestroyWidget();
}

void TStatusBar::SetUseSystemFont(bool Value) {
    FUseSystemFont = Value;
    ApplyFont();
}

void TStatusBar::ApplyFont() {
    // If either UseSystemFont or ParentFont is off, the base class chooses the font.
    if (FUseSystemFont && ParentFont() && Widget() != nullptr) {
        // The desktop's font at the size status bars have always had (8 point), so that a panel's text
        // fits the widths that layouts were designed with.
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // Lowers the size but does not raise it. A font whose size is given in pixels reports -1
        // here and stays as it is.
        if (font.pointSizeF() > 8.0)
            font.setPointSizeF(8.0);
        Widget()->setFont(font);
    } else
        TWinControl::ApplyFont();
}

QRect TStatusBar::PanelRect(int Index) const {
    int left = 0;
    for (int i = 0; i < Index; ++i)
        left += FPanels.Items(i)->Width();
    // The last panel ignores its own width and reaches to the bar's right edge: widths of 100, 50
    // and 60 in a bar of 400 put it at 150 with a width of 250. In a bar narrower than 150 its
    // width is 0, not negative.
    const bool last = Index == FPanels.Count() - 1;
    const int right = last ? std::max(left, Width()) : left + FPanels.Items(Index)->Width();
    return QRect(left, 0, right - left, Height());
}
