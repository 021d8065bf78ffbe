#pragma once
// The report-style list view.

#include "platform/widgets/ListColumns.h"
#include "platform/widgets/ListItems.h"
#include "platform/widgets/WinControl.h"

#include <memory>

class QTreeWidget;
class TImageList;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

// A list of rows with column headers (report style). Rows stay in the order they were added; a click
// on a header does nothing unless ColumnClick is set. Besides its selection the list has at most one
// focused row, the one that carries the focus mark: a click or the arrow keys move it, and it is not
// set until the user does so. Hot tracking selects the row under a pointer that rests on it, without
// moving the focus mark. Unless the list is read-only, F2 or a slow second click on the selected row
// edits the caption in place: Enter or leaving the editor keeps the edit, Escape drops it. A double
// click on a row, or Enter on the focused row, raises OnItemActivate.
class TListView : public TWinControl {
public:
    explicit TListView(TComponent* AOwner);
    ~TListView() override;

    TListColumns* Columns() noexcept { return &FColumns; }
    TListItems* Items() noexcept { return &FItems; }

    TViewStyle ViewStyle() const noexcept { return FViewStyle; }
    // Only the report style is drawn; the others are kept as settings.
    void SetViewStyle(TViewStyle Value) { FViewStyle = Value; }
    bool GridLines() const noexcept { return FGridLines; }
    void SetGridLines(bool Value);
    bool RowSelect() const noexcept { return FRowSelect; }
    void SetRowSelect(bool Value);
    bool MultiSelect() const noexcept { return FMultiSelect; }
    bool HotTrack() const noexcept { return FHotTrack; }
    void SetHotTrack(bool Value);
    bool ReadOnly() const noexcept { return FReadOnly; }
    void SetReadOnly(bool Value);
    // True: the selection is highlighted only while the list has the keyboard focus. False: without
    // the focus it is drawn in the palette's inactive highlight.
    bool HideSelection() const noexcept { return FHideSelection; }
    void SetHideSelection(bool Value);
    // True: the list entered from the keyboard without a focused row gives its first row the focus mark
    // (and the selection), so that the user, and a screen reader, meet a row at once.
    bool MarkFirstOnEntry() const noexcept { return FMarkFirstOnEntry; }
    void SetMarkFirstOnEntry(bool Value);
    bool ColumnClick() const noexcept { return FColumnClick; }
    void SetColumnClick(bool Value);
    TImageList* SmallImages() const noexcept { return FSmallImages; }
    void SetSmallImages(TImageList* Value);
    TImageList* LargeImages() const noexcept { return FLargeImages; }
    void SetLargeImages(TImageList* Value);

    // The row with the focus mark, or null.
    TListItem* ItemFocused() const;
    // The first selected row, or null.
    TListItem* Selected() const;

    // The client width: inside the border, without a vertical scroll bar.
    int ClientWidth() const;
    // Spreads the client width over the auto-sized columns: each gets an equal share of what the others
    // leave, rounded down, and the first auto-sized column also gets the remainder.
    void AutoSizeColumns();
    // How long the pointer must rest on a row before hot tracking selects it.
    static constexpr int HoverTimeMs = 400;

    TNotifyEvent OnItemActivate;

    QTreeWidget* Tree() const;

private:
    friend class TListColumn;
    friend class TListColumns;
    friend class TListItem;
    friend class TListItems;
    friend class TListSubItems;
    void ColumnsChanged();
    void ApplyColumnLook(TListItem* Item);
    void ApplyImage(TListItem* Item);
    TListItem* FromHandle(QTreeWidgetItem* Handle) const;
    void ApplyFlags(TListItem* Item);

    TListColumns FColumns{this};
    TListItems FItems{this};
    TViewStyle FViewStyle = vsIcon;
    bool FGridLines = false;
    bool FRowSelect = false;
    bool FMultiSelect = false;
    bool FHotTrack = false;
    bool FReadOnly = false;
    bool FHideSelection = true;
    bool FMarkFirstOnEntry = false;
    bool FColumnClick = true;
    TImageList* FSmallImages = nullptr;
    TImageList* FLargeImages = nullptr;
    std::unique_ptr<QObject> FViewportWatch;
};
