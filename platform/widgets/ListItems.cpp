/*
 * Wraps the rows of the view's QTreeWidget. Texts, selection and focus live in the tree items and
 * are read from there; the wrappers add the subitem count and the image index. A new row passes
 * through the view's Apply methods to get its flags, alignment and icon.
 */
#include "platform/widgets/ListItems.h"

#include "platform/widgets/ListView.h"
#include "platform/widgets/ListViewWidget.h"

#include <QTreeWidget>
#include <optional>

int TListSubItems::Add(const std::string& S) {
    // Column 0 holds the caption, so subitem 0 goes to column 1.
    const int index = FCount++;
    FItem->FItem->setText(index + 1, QString::fromStdString(S));
    FItem->FView->ApplyColumnLook(FItem);
    return index;
}

std::string TListSubItems::Strings(int Index) const {
    if (Index < 0 || Index >= FCount)
        throw EInvalidOperation(Format("List index out of bounds (%d)", Index));
    return FItem->FItem->text(Index + 1).toStdString();
}

std::string TListItem::Caption() const {
    return FItem->text(0).toStdString();
}

void TListItem::SetCaption(const std::string& Value) {
    FItem->setText(0, QString::fromStdString(Value));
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
    // Lives to the end of the function, so it spans whichever select call runs below.
    std::optional<TListViewWidget::TOwnSelection> own;
    if (auto* widget = dynamic_cast<TListViewWidget*>(tree))
        own.emplace(*widget);
    // Without multi-selection, selecting a row clears the others. Otherwise this row alone is
    // added or removed; the Rows flag widens column 0 to the whole row.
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

void TListItem::SetFocused(bool Value) {
    QTreeWidget* tree = FView->Tree();
    // NoUpdate moves the focus mark without touching the selection. Clearing is limited to the row
    // that has the mark, so it can't take the mark from another row.
    if (Value)
        tree->selectionModel()->setCurrentIndex(tree->model()->index(Index(), 0),
                                                QItemSelectionModel::NoUpdate);
    else if (Focused())
        tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

TListItem* TListItems::Add() {
    auto* handle = new QTreeWidgetItem();
    // The row goes last both in the tree and in FItems; FromHandle relies on the two orders
    // matching. The tree owns the handle, FItems the wrapper.
    FView->Tree()->addTopLevelItem(handle);
    FItems.push_back(std::unique_ptr<TListItem>(new TListItem(FView, handle)));
    TListItem* item = FItems.back().get();
    FView->ApplyFlags(item);
    FView->ApplyColumnLook(item);
    FView->ApplyImage(item);
    return item;
}
