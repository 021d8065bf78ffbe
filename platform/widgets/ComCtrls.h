#pragma once
// The common controls the window uses: the page control with its tab sheets, the report-style list
// view, and the status bar with panels.

#include "platform/widgets/Controls.h"

#include <memory>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TImageList;
class TPageControl;
class TListView;
class TStatusBar;

// --- Page control ---------------------------------------------------------------------------------

// One page of a page control. Its parent must be a page control, which places it and shows it when its
// tab is chosen.
class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;

    const std::string& Caption() const noexcept { return FCaption; }
    void SetCaption(const std::string& Value);

    TPageControl* PageControl() const;
    void SetPageControl(TPageControl* Value);
    // The page's position among its page control's pages; -1 without one.
    int PageIndex() const;

private:
    std::string FCaption;
};

// Pages with text tabs along the top edge; the active page is shown below them.
class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;

    int PageCount() const noexcept { return static_cast<int>(FPages.size()); }
    TTabSheet* Pages(int Index) const { return FPages.at(static_cast<size_t>(Index)); }
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* Page);

    // Where the pages go, in the control's client coordinates.
    QRect DisplayRect() const;

protected:
    void BoundsChanged() override;
    void InsertControl(TControl* AControl) override;
    void RemoveControl(TControl* AControl) override;

private:
    friend class TTabSheet;
    void CaptionChanged(TTabSheet* Page);
    void PlacePages();
    void ShowActivePage();

    std::vector<TTabSheet*> FPages;
};

// --- List view ------------------------------------------------------------------------------------

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TListColumn {
public:
    const std::string& Caption() const noexcept { return FCaption; }
    void SetCaption(const std::string& Value);
    TAlignment Alignment() const noexcept { return FAlignment; }
    void SetAlignment(TAlignment Value);
    int Width() const noexcept { return FWidth; }
    void SetWidth(int Value);
    // An auto-sized column shares what the fixed-width ones leave of the list's client width.
    bool AutoSize() const noexcept { return FAutoSize; }
    void SetAutoSize(bool Value);
    int Index() const noexcept { return FIndex; }

private:
    friend class TListColumns;
    friend class TListView;
    TListColumn(TListView* View, int Index) : FView(View), FIndex(Index) {}

    TListView* FView;
    int FIndex;
    std::string FCaption;
    TAlignment FAlignment = taLeftJustify;
    int FWidth = 50;
    bool FAutoSize = false;
};

class TListColumns {
public:
    TListColumn* Add();
    int Count() const noexcept { return static_cast<int>(FColumns.size()); }
    TListColumn* Items(int Index) const { return FColumns.at(static_cast<size_t>(Index)).get(); }

private:
    friend class TListView;
    explicit TListColumns(TListView* View) : FView(View) {}

    TListView* FView;
    std::vector<std::unique_ptr<TListColumn>> FColumns;
};

class TListItem;

// The texts of a row's columns after the first.
class TListSubItems {
public:
    int Add(const std::string& S);
    int Count() const noexcept { return FCount; }
    std::string Strings(int Index) const;

private:
    friend class TListItem;
    explicit TListSubItems(TListItem* Item) : FItem(Item) {}

    TListItem* FItem;
    int FCount = 0;
};

// A row of the list. Its caption is the text of the first column.
class TListItem {
public:
    std::string Caption() const;
    void SetCaption(const std::string& Value);
    TListSubItems* SubItems() noexcept { return &FSubItems; }
    int ImageIndex() const noexcept { return FImageIndex; }
    void SetImageIndex(int Value);
    int Index() const;
    bool Selected() const;
    void SetSelected(bool Value);
    // Whether the row carries the focus mark.
    bool Focused() const;
    void SetFocused(bool Value);

    QTreeWidgetItem* Handle() const noexcept { return FItem; }

private:
    friend class TListItems;
    friend class TListSubItems;
    friend class TListView;
    TListItem(TListView* View, QTreeWidgetItem* Item) : FView(View), FItem(Item), FSubItems(this) {}

    TListView* FView;
    QTreeWidgetItem* FItem;
    TListSubItems FSubItems;
    int FImageIndex = 0;
};

class TListItems {
public:
    // A new row at the end, showing image 0.
    TListItem* Add();
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TListItem* Item(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }

private:
    friend class TListView;
    explicit TListItems(TListView* View) : FView(View) {}

    TListView* FView;
    std::vector<std::unique_ptr<TListItem>> FItems;
};

// A list of rows with column headers (report style). Rows stay in the order they were added; a click
// on a header does nothing unless ColumnClick is set. Besides its selection the list has at most one
// focused row, the one that carries the focus mark: a click or the arrow keys move it, and it is not
// set until the user does so. Hot tracking selects the row under a pointer that rests on it, without
// moving the focus mark. Unless the list is read-only, F2 or a slow second click on the selected row
// edits the caption in place: Enter or leaving the editor keeps the edit, Escape drops it.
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
    void SetMultiSelect(bool Value);
    bool HotTrack() const noexcept { return FHotTrack; }
    void SetHotTrack(bool Value);
    bool ReadOnly() const noexcept { return FReadOnly; }
    void SetReadOnly(bool Value);
    // True: the selection is highlighted only while the list has the keyboard focus.
    bool HideSelection() const noexcept { return FHideSelection; }
    void SetHideSelection(bool Value);
    bool ColumnClick() const noexcept { return FColumnClick; }
    void SetColumnClick(bool Value);
    TImageList* SmallImages() const noexcept { return FSmallImages; }
    void SetSmallImages(TImageList* Value);
    TImageList* LargeImages() const noexcept { return FLargeImages; }
    void SetLargeImages(TImageList* Value);

    // The row with the focus mark, or null.
    TListItem* ItemFocused() const;
    void SetItemFocused(TListItem* Item);
    // The first selected row, or null.
    TListItem* Selected() const;

    // The client width: inside the border, without a vertical scroll bar.
    int ClientWidth() const;
    // Spreads the client width over the auto-sized columns: each gets an equal share of what the others
    // leave, rounded down, and the first auto-sized column also gets the remainder.
    void AutoSizeColumns();
    // How long the pointer must rest on a row before hot tracking selects it.
    static constexpr int HoverTimeMs = 400;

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
    bool FColumnClick = true;
    TImageList* FSmallImages = nullptr;
    TImageList* FLargeImages = nullptr;
    std::unique_ptr<QObject> FViewportWatch;
};

// --- Status bar -----------------------------------------------------------------------------------

enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

class TStatusPanel {
public:
    const std::string& Text() const noexcept { return FText; }
    // Setting the text it already has changes nothing and repaints nothing.
    void SetText(const std::string& Value);
    int Width() const noexcept { return FWidth; }
    void SetWidth(int Value);
    TAlignment Alignment() const noexcept { return FAlignment; }
    void SetAlignment(TAlignment Value);
    TStatusPanelBevel Bevel() const noexcept { return FBevel; }
    void SetBevel(TStatusPanelBevel Value);
    int Index() const noexcept { return FIndex; }

private:
    friend class TStatusPanels;
    TStatusPanel(TStatusBar* Bar, int Index) : FBar(Bar), FIndex(Index) {}

    TStatusBar* FBar;
    int FIndex;
    std::string FText;
    int FWidth = 50;
    TAlignment FAlignment = taLeftJustify;
    TStatusPanelBevel FBevel = pbLowered;
};

class TStatusPanels {
public:
    TStatusPanel* Add();
    int Count() const noexcept { return static_cast<int>(FPanels.size()); }
    TStatusPanel* Items(int Index) const { return FPanels.at(static_cast<size_t>(Index)).get(); }

private:
    friend class TStatusBar;
    explicit TStatusPanels(TStatusBar* Bar) : FBar(Bar) {}

    TStatusBar* FBar;
    std::vector<std::unique_ptr<TStatusPanel>> FPanels;
};

// A bar docked at the bottom, divided into parts: each panel but the last ends at the running sum of
// the panel widths, the last reaches the right edge. The text is in the system's font unless a font of
// the bar's own is set.
class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* AOwner);
    ~TStatusBar() override;

    TStatusPanels* Panels() noexcept { return &FPanels; }
    const TStatusPanels* Panels() const noexcept { return &FPanels; }
    // Only the setting: no size grip is ever drawn, since a window that can be resized by its grip is
    // not one this system has.
    bool SizeGrip() const noexcept { return FSizeGrip; }
    void SetSizeGrip(bool Value) { FSizeGrip = Value; }
    bool UseSystemFont() const noexcept { return FUseSystemFont; }
    void SetUseSystemFont(bool Value);

    // The part of a panel, in the bar's coordinates: from the previous part's end to its own.
    QRect PanelRect(int Index) const;

protected:
    void ApplyFont() override;

private:
    friend class TStatusPanel;
    friend class TStatusPanels;

    TStatusPanels FPanels{this};
    bool FSizeGrip = true;
    bool FUseSystemFont = true;
};
