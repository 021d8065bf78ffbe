/*
 * Keeps a tree of menu items and builds Qt menus from it. A change climbs the parent links to the
 * root, whose callback is told. The Qt entries copy the captions, so a changed tree shows in a bar
 * only once the bar is filled again.
 */
#include "platform/widgets/MenuItem.h"

#include "platform/widgets/EventDispatch.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace {

// A menu bar and a drop-down menu take entries alike: an item with sub-items opens a menu of them, one
// without is an action that clicks it.
template <class TTarget> void AddEntries(TTarget& Target, const TMenuItem& Parent) {
    for (int i = 0; i < Parent.Count(); ++i) {
        TMenuItem* item = Parent.Items(i);
        const QString caption = QString::fromStdString(item->Caption());
        if (item->Count() > 0) {
            AddEntries(*Target.addMenu(caption), *item);
        } else {
            QAction* action = Target.addAction(caption);
            // The action is the connection's context, so the connection ends with it; the item is
            // held by plain pointer and must live as long as the action can be triggered.
            QObject::connect(action, &QAction::triggered, action, [item] { item->Click(); });
        }
    }
}

} // namespace

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
    // Sub-items may outlive this item, so they must not keep a pointer to it.
    for (TMenuItem* item : FItems)
        item->FParent = nullptr;
    if (FParent != nullptr)
        FParent->Remove(this);
}

void TMenuItem::SetCaption(const std::string& Value) {
    if (Value != FCaption) {
        FCaption = Value;
        Changed();
    }
}

void TMenuItem::Add(TMenuItem* Item) {
    // An item has one parent at a time. Adding it again to the same parent moves it to the end.
    if (Item->FParent != nullptr)
        Item->FParent->Remove(Item);
    Item->FParent = this;
    FItems.push_back(Item);
    Changed();
}

void TMenuItem::Remove(TMenuItem* Item) {
    const auto it = std::find(FItems.begin(), FItems.end(), Item);
    if (it == FItems.end())
        return;
    FItems.erase(it);
    Item->FParent = nullptr;
    Changed();
}

void TMenuItem::Click() {
    DispatchEvent(this, [this] {
        if (OnClick.Assigned())
            OnClick(this);
    });
}

void TMenuItem::Changed() {
    const TMenuItem* item = this;
    while (item->FParent != nullptr)
        item = item->FParent;
    if (item->FOnChange)
        item->FOnChange();
}

void TMenuItem::FillMenuBar(QMenuBar& Bar) const {
    AddEntries(Bar, *this);
}
