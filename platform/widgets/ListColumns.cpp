/*
 * Stores column settings; the setters and Add then call the view's ColumnsChanged, which refreshes
 * headers, alignment and widths.
 */
#include "platform/widgets/ListColumns.h"

#include "platform/widgets/ListView.h"

void TListColumn::SetCaption(const std::string& Value) {
    FCaption = Value;
    FView->ColumnsChanged();
}

void TListColumn::SetAlignment(TAlignment Value) {
    FAlignment = Value;
    FView->ColumnsChanged();
}

// On an auto-sized column the value is overwritten at once by AutoSizeColumns.
void TListColumn::SetWidth(int Value) {
    FWidth = Value;
    FView->ColumnsChanged();
}

void TListColumn::SetAutoSize(bool Value) {
    FAutoSize = Value;
    FView->ColumnsChanged();
}

TListColumn* TListColumns::Add() {
    // Held by pointer, so the returned column stays valid when the vector grows.
    FColumns.push_back(std::unique_ptr<TListColumn>(new TListColumn(FView)));
    FView->ColumnsChanged();
    return FColumns.back().get();
}
