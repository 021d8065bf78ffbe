/*
 * Passes changes anywhere in the item tree on to OnChange, and fills a menu bar from that tree.
 */
#include "platform/widgets/MainMenu.h"

#include <QMenuBar>

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
    FItems->FOnChange = [this] {
        if (OnChange)
            OnChange();
    };
}

TMainMenu::~TMainMenu() {
    // Cleared first, so that item changes from here on no longer reach OnChange.
    FItems->FOnChange = nullptr;
    if (OnDestroy)
        OnDestroy();
}

void TMainMenu::FillMenuBar(QMenuBar& Bar) const {
    Bar.clear();
    FItems->FillMenuBar(Bar);
}
