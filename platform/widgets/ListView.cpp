#include "platform/widgets/ListView.h"

#include "platform/widgets/ImageList.h"
#include "platform/widgets/ListViewWidget.h"
#include "platform/widgets/WidgetWatch.h"

#include <QHeaderView>
#include <algorithm>

namespace {

// Valid because the constructor installs a TListViewWidget as the view's widget.
TListViewWidget* ListWidget(const TListView* View) {
    return static_cast<TListViewWidget*>(View->Tree());
}

} // namespace

TListView::TListView(TComponent* AOwner) : TWinControl(AOwner) {
    SetBounds(0, 0, 250, 150);
    auto* tree = new TListViewWidget();
    SetWidget(tree);
    FViewportWatch = std::make_unique<TWidgetWatch>(tree->viewport(), [this](QEvent* e) {
        if (e->type() == QEvent::Resize)
            AutoSizeColumns();
    });
    QObject::connect(tree, &QAbstractItemView::activated, tree, [this] {
        if (OnItemActivate.Assigned())
            OnItemActivate(this);
    });
    SetRowSelect(FRowSelect);
    SetColumnClick(FColumnClick);
    SetReadOnly(FReadOnly);
}

TListView::~TListView() {
    // The watch goes first, so no late resize reaches AutoSizeColumns during teardown. The image
    // lists may live longer than the view and their callbacks capture this, so both links are
    // removed too.
    FViewportWatch.reset();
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

void TListView::SetHotTrack(bool Value) {
    FHotTrack = Value;
    ListWidget(this)->HotTrack = Value;
}

void TListView::SetReadOnly(bool Value) {
    FReadOnly = Value;
    ListWidget(this)->ReadOnly = Value;
    // Editing needs both an edit trigger on the tree and the editable flag on the item, so
    // existing rows are updated as well; later rows get their flags in TListItems::Add.
    Tree()->setEditTriggers(Value ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    for (const auto& item : FItems.FItems)
        ApplyFlags(item.get());
}

void TListView::ApplyFlags(TListItem* Item) {
    // Replaces the whole flag set, which also drops the dragging, dropping and checking that Qt
    // allows on a new item.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!FReadOnly)
        flags |= Qt::ItemIsEditable;
    if (Item->FItem->flags() != flags)
        Item->FItem->setFlags(flags);
}

void TListView::SetMarkFirstOnEntry(bool Value) {
    FMarkFirstOnEntry = Value;
    ListWidget(this)->MarkFirstOnEntry = Value;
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
    if (FSmallImages != nullptr)
        FSmallImages->RemoveChangeLink(&FSmallImages);
    FSmallImages = Value;
    if (FSmallImages != nullptr) {
        // The link is keyed by the field's address, not by this, so one image list can serve as
        // both the small and the large one without one link replacing the other.
        FSmallImages->AddChangeLink(&FSmallImages, [this](bool Destroyed) {
            if (Destroyed)
                FSmallImages = nullptr;
            else
                for (const auto& item : FItems.FItems)
                    ApplyImage(item.get());
        });
        Tree()->setIconSize(QSize(FSmallImages->Width(), FSmallImages->Height()));
    }
    // With no list, this clears the icons of the rows.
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
    const int index = Tree()->indexOfTopLevelItem(Handle);
    // The index alone isn't enough: while TListItems::Add runs, a third row is already in the tree
    // at index 2 but FItems still counts 2, and the result is null. Items that aren't top-level
    // have index -1.
    if (index < 0 || index >= FItems.Count() || FItems.Item(index)->FItem != Handle)
        return nullptr;
    return FItems.Item(index);
}

TListItem* TListView::ItemFocused() const {
    return FromHandle(Tree()->currentItem());
}

TListItem* TListView::Selected() const {
    // Scans in row order, so with several rows selected the topmost is returned.
    for (const auto& item : FItems.FItems)
        if (item->Selected())
            return item.get();
    return nullptr;
}

int TListView::ClientWidth() const {
    return Tree()->viewport()->width();
}

void TListView::AutoSizeColumns() {
    // The widget may not exist, for example outside the time between SetWidget and DestroyWidget.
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
    // With a client width of 300, one fixed column of 100 and three auto-sized ones, 200 is free:
    // the share is 66 and the remainder 2, giving 68, 66 and 66. If the fixed columns take more
    // than the client width, the auto-sized ones get 0.
    const int free = std::max(0, ClientWidth() - fixed);
    const int share = autoCount > 0 ? free / autoCount : 0;
    const int remainder = autoCount > 0 ? free % autoCount : 0;
    for (int i = 0; i < FColumns.Count(); ++i) {
        TListColumn* column = FColumns.Items(i);
        // Writes the field directly: SetWidth would call ColumnsChanged, which calls this method
        // again without end.
        if (column->AutoSize())
            column->FWidth = share + (i == firstAuto ? remainder : 0);
        // Fixed keeps the user from dragging an auto-sized column; the others can be dragged.
        Tree()->header()->setSectionResizeMode(i, column->AutoSize() ? QHeaderView::Fixed
                                                                     : QHeaderView::Interactive);
        Tree()->header()->resizeSection(i, column->FWidth);
    }
}

void TListView::ColumnsChanged() {
    QTreeWidget* tree = Tree();
    if (tree == nullptr)
        return;
    // The column count is set first, because the header sections must exist before AutoSizeColumns
    // sets their mode and width. At least one column stays, as column 0 carries the captions.
    tree->setColumnCount(std::max(1, FColumns.Count()));
    QTreeWidgetItem* header = tree->headerItem();
    for (int i = 0; i < FColumns.Count(); ++i) {
        header->setText(i, QString::fromStdString(FColumns.Items(i)->Caption()));
        header->setTextAlignment(i, ToQtAlignment(FColumns.Items(i)->Alignment()));
    }
    for (const auto& item : FItems.FItems)
        ApplyColumnLook(item.get());
    AutoSizeColumns();
}

void TListView::ApplyColumnLook(TListItem* Item) {
    // Alignment is stored per cell in the tree, so a new row or a changed column needs this pass
    // over the row's columns.
    for (int i = 0; i < FColumns.Count(); ++i)
        Item->FItem->setTextAlignment(i, ToQtAlignment(FColumns.Items(i)->Alignment()));
}

void TListView::ApplyImage(TListItem* Item) {
    Item->FItem->setIcon(0, FSmallImages != nullptr ? FSmallImages->Icon(Item->ImageIndex()) : QIcon());
}
