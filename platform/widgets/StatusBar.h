#pragma once
// The status bar with panels.

#include "platform/widgets/StatusPanels.h"
#include "platform/widgets/WinControl.h"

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

    // The part of a panel, in the bar's coordinates: from the previous part's end to its own.
    QRect PanelRect(int Index) const;

    // The panels' widths go with the rest of the layout, so that their texts fit the system font at
    // another density.
    void ScaleBy(int M, int D) override;

protected:
    void ApplyFont() override;

private:
    friend class TStatusPanel;
    friend class TStatusPanels;
    // Repaints, and tells assistive technology of the panel's new text.
    void PanelTextChanged(const TStatusPanel* Panel);

    TStatusPanels FPanels{this};
    bool FSizeGrip = true;
    bool FUseSystemFont = true;
};
