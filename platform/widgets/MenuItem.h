#pragma once
// An item of a menu: a caption, the sub-items it refers to, and what a click does.

#include "platform/core/Classes.h"

#include <functional>
#include <string>
#include <vector>

class QMenuBar;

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
    // Puts the sub-items on Bar, after what it holds.
    void FillMenuBar(QMenuBar& Bar) const;

    std::string FCaption;
    std::vector<TMenuItem*> FItems;
    TMenuItem* FParent = nullptr;
    // Set on a menu's root item: told of every change below it.
    std::function<void()> FOnChange;
};
