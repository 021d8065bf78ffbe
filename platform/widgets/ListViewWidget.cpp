#include "platform/widgets/ListViewWidget.h"

#include "platform/widgets/ListView.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// Draws the cells: the selection only while the list has the focus (when asked), images only in the
// first column.
class ListViewDelegate final : public QStyledItemDelegate {
public:
    explicit ListViewDelegate(TListViewWidget* View) : QStyledItemDelegate(View), FView(View) {}

protected:
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override {
        QStyledItemDelegate::initStyleOption(Option, Index);
        if (!FView->hasFocus()) {
            if (FView->HideSelection)
                Option->state &= ~QStyle::State_Selected;
            else
                Option->state &= ~QStyle::State_Active; // the style then takes the inactive colours
        }
        if (Index.column() > 0) {
            Option->icon = QIcon();
            Option->features &= ~QStyleOptionViewItem::HasDecoration;
        }
    }

private:
    TListViewWidget* FView;
};

} // namespace

TListViewWidget::TListViewWidget() {
    // The view does not take ownership of a delegate; being constructed with the view as its
    // parent is what gets it deleted.
    setItemDelegate(new ListViewDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // PaintGrid relies on this: it takes the first row's height for all rows.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setIconSize(QSize(16, 16));
    // Without tracking, moves arrive only while a button is held, and a resting pointer could not
    // be noticed.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(0);
    header()->setHighlightSections(false);
    FHover.setSingleShot(true);
    FHover.setInterval(TListView::HoverTimeMs);
    QObject::connect(&FHover, &QTimer::timeout, this, [this] { HoverElapsed(); });
    QObject::connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { SelectionChanged(); });
}

void TListViewWidget::SelectionChanged() {
    // A click or a key makes the row current before it selects it; so only a selection from elsewhere
    // finds the current row unselected.
    if (FOwnSelection > 0)
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Without a current row the row number is -1, which counts as not selected, so the first
    // selected row becomes current.
    if (rows.isEmpty() || selectionModel()->isRowSelected(currentIndex().row(), QModelIndex()))
        return;
    // NoUpdate moves the current index without touching the selection, so this does not set off
    // selectionChanged again.
    selectionModel()->setCurrentIndex(rows.constFirst(), QItemSelectionModel::NoUpdate);
}

bool TListViewWidget::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) {
    if (ReadOnly || !Index.isValid())
        return false;
    // A hit on column 2 of row 5 opens the editor on column 0 of row 5; the base class still
    // decides whether the trigger may start editing.
    return QTreeWidget::edit(Index.siblingAtColumn(0), Trigger, Event);
}

void TListViewWidget::focusInEvent(QFocusEvent* Event) {
    // Qt gives a list that gets the focus without a current row its first row as current; here a row
    // carries the focus mark only once the user has put it there (entering from the keyboard puts it on
    // the first row, when so asked).
    const bool hadCurrent = currentIndex().isValid();
    QTreeWidget::focusInEvent(Event);
    if (!hadCurrent) {
        const Qt::FocusReason why = Event->reason();
        const bool byKeyboard =
            why == Qt::TabFocusReason || why == Qt::BacktabFocusReason || why == Qt::ShortcutFocusReason;
        if (MarkFirstOnEntry && byKeyboard && topLevelItemCount() > 0)
            selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                        QItemSelectionModel::Rows);
        else if (currentIndex().isValid())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    viewport()->update();
    // Qt tells assistive technology of the focused row before it tells of the list, and a screen
    // reader speaks the last it heard: so the row is told once more, after the list.
    QMetaObject::invokeMethod(
        this, [this] { TellFocusedRow(); }, Qt::QueuedConnection);
}

void TListViewWidget::TellFocusedRow() {
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid() || !QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = list != nullptr ? list->tableInterface() : nullptr;
    QAccessibleInterface* cell = table != nullptr ? table->cellAt(current.row(), current.column()) : nullptr;
    const int child = cell != nullptr ? list->indexOfChild(cell) : -1;
    if (child < 0)
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

void TListViewWidget::focusOutEvent(QFocusEvent* Event) {
    QTreeWidget::focusOutEvent(Event);
    viewport()->update();
}

void TListViewWidget::mouseMoveEvent(QMouseEvent* Event) {
    QTreeWidget::mouseMoveEvent(Event);
    if (!HotTrack)
        return;
    const QModelIndex index = indexAt(Event->position().toPoint());
    const int row = index.isValid() ? index.row() : -1;
    // Moves within one row leave the timer running, so the wait counts from entering the row.
    // Since the row stays recorded after the timer fires, it is not selected again until the
    // pointer has been elsewhere.
    if (row == FHoverRow)
        return;
    FHoverRow = row;
    if (row >= 0)
        FHover.start();
    else
        FHover.stop();
}

void TListViewWidget::leaveEvent(QEvent* Event) {
    QTreeWidget::leaveEvent(Event);
    // Forgetting the row lets a return to the same one start a new wait.
    FHoverRow = -1;
    FHover.stop();
}

void TListViewWidget::paintEvent(QPaintEvent* Event) {
    QTreeWidget::paintEvent(Event);
    if (GridLines)
        PaintGrid();
}

void TListViewWidget::HoverElapsed() {
    // Rows may have been removed, or hot tracking switched off, while the timer ran.
    if (!HotTrack || FHoverRow < 0 || FHoverRow >= topLevelItemCount())
        return;
    // Must live across the select call, because selectionChanged is handled inside it.
    const TOwnSelection own(*this);
    selectionModel()->select(model()->index(FHoverRow, 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TListViewWidget::PaintGrid() {
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Midlight));
    const int bottom = viewport()->height();
    for (int c = 0; c < columnCount(); ++c) {
        // The position takes horizontal scrolling into account; the line covers the column's last
        // pixel, so a column at 0 that is 100 wide gets it at x = 99.
        const int x = header()->sectionViewportPosition(c) + header()->sectionSize(c) - 1;
        p.drawLine(x, 0, x, bottom);
    }
    int rowHeight = fontMetrics().height() + 4;
    int y = 0;
    if (topLevelItemCount() > 0) {
        const QRect first = visualItemRect(topLevelItem(0));
        // At least 1, or the loop below would not advance.
        rowHeight = std::max(1, first.height());
        y = first.top();
    }
    const int right = viewport()->width();
    // With rows 20 high and three scrolled off, the first row's top is -60, so y runs -41, -21,
    // -1, 19 and the first line drawn is at 19.
    for (y += rowHeight - 1; y < bottom; y += rowHeight)
        if (y >= 0)
            p.drawLine(0, y, right, y);
}
