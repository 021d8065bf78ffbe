/*
 * Stores panel properties and tells the owning bar about real changes, with text going through a
 * notification of its own.
 */
#include "platform/widgets/StatusPanels.h"

#include "platform/widgets/StatusBar.h"

void TStatusPanel::SetText(std::string_view Value) {
    if (Value == FText)
        return;
    FText.assign(Value);
    FBar->PanelTextChanged(this);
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

TStatusPanel* TStatusPanels::Add() {
    // The vector owns the panel through a pointer, so the returned address survives later
    // additions.
    FPanels.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(FBar)));
    FBar->Invalidate();
    return FPanels.back().get();
}
