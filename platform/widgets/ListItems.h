#pragma once
// The rows of a list view: each a caption, the texts of the further columns, an image and the row's
// selection and focus mark, kept in the view's tree widget.

#include <memory>
#include <string>
#include <vector>

class QTreeWidgetItem;
class TListItem;
class TListView;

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
    int Index() const;
    bool Selected() const;
    void SetSelected(bool Value);
    // Whether the row carries the focus mark.
    bool Focused() const;
    void SetFocused(bool Value);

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
