#pragma once
// The panels of a status bar: the text, width, alignment and bevel of each part.

#include "platform/widgets/ControlTypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStatusBar;

enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

class TStatusPanel {
public:
    const std::string& Text() const noexcept { return FText; }
    // Setting the text it already has changes nothing and repaints nothing; a new text is also told to
    // assistive technology. Takes a view, so that a literal set again and again (the window's status
    // after every chunk of a download) is compared without being made into a string first.
    void SetText(std::string_view Value);
    int Width() const noexcept { return FWidth; }
    void SetWidth(int Value);
    TAlignment Alignment() const noexcept { return FAlignment; }
    void SetAlignment(TAlignment Value);
    TStatusPanelBevel Bevel() const noexcept { return FBevel; }

private:
    friend class TStatusPanels;
    explicit TStatusPanel(TStatusBar* Bar) : FBar(Bar) {}

    TStatusBar* FBar;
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
