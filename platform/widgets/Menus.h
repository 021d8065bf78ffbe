#pragma once
// The main menu and its items. A form shows its main menu as the window's menu bar: a top-level item
// without sub-items is a plain entry of the bar, one with sub-items opens a drop-down menu.

#include "platform/core/Classes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenuBar;
class QMenu;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    const std::string& Caption() const noexcept { return FCaption; }
    void SetCaption(const std::string& Value);

    // Sub-items are referred to, not owned: like every component of a form they belong to its owner.
    void Add(TMenuItem* Item);
    void Remove(TMenuItem* Item);
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TMenuItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    TMenuItem* Parent() const noexcept { return FParent; }

    // Raises OnClick.
    void Click();

    TNotifyEvent OnClick;

private:
    friend class TMainMenu;
    void Changed();
    void FillMenu(QMenu& Menu) const;

    std::string FCaption;
    std::vector<TMenuItem*> FItems;
    TMenuItem* FParent = nullptr;
    // Set on a menu's root item: told of every change below it.
    std::function<void()> FOnChange;
};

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
