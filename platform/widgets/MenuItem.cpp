#include "platform/widgets/MenuItem.h"

#include "platform/widgets/EventDispatch.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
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

void TMenuItem::FillMenu(QMenu& Menu) const {
    for (TMenuItem* item : FItems) {
        const QString caption = QString::fromStdString(item->Caption());
        if (item->Count() > 0) {
            item->FillMenu(*Menu.addMenu(caption));
        } else {
            QAction* action = Menu.addAction(caption);
            QObject::connect(action, &QAction::triggered, action, [item] { item->Click(); });
        }
    }
}
