#pragma once
// The columns of a list view: caption, alignment and width of each, some sized to what the others leave.

#include "platform/widgets/ControlTypes.h"

#include <memory>
#include <string>
#include <vector>

class TListView;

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

private:
    friend class TListColumns;
    friend class TListView;
    explicit TListColumn(TListView* View) : FView(View) {}

    TListView* FView;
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
