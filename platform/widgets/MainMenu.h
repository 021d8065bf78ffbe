#pragma once
// The main menu. A form shows its main menu as the window's menu bar: a top-level item without
// sub-items is a plain entry of the bar, one with sub-items opens a drop-down menu.

#include "platform/core/Classes.h"
#include "platform/widgets/MenuItem.h"

#include <functional>
#include <memory>

class QMenuBar;

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* AOwner);
    ~TMainMenu() override;

    // The invisible root; its sub-items are the bar's entries.
    TMenuItem* Items() const noexcept { return FItems.get(); }

    // Puts the menu's entries on Bar, replacing what it held.
    void FillMenuBar(QMenuBar& Bar) const;

    // Set by the form that shows the menu: a change of an item, and the menu's end.
    std::function<void()> OnChange;
    std::function<void()> OnDestroy;

private:
    std::unique_ptr<TMenuItem> FItems;
};
