#include "platform/widgets/MainMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
    FItems->FOnChange = [this] {
        if (OnChange)
            OnChange();
    };
}

TMainMenu::~TMainMenu() {
    FItems->FOnChange = nullptr;
    if (OnDestroy)
        OnDestroy();
}

void TMainMenu::FillMenuBar(QMenuBar& Bar) const {
    Bar.clear();
    for (int i = 0; i < FItems->Count(); ++i) {
        TMenuItem* item = FItems->Items(i);
        const QString caption = QString::fromStdString(item->Caption());
        if (item->Count() > 0) {
            item->FillMenu(*Bar.addMenu(caption));
        } else {
            QAction* action = Bar.addAction(caption);
            QObject::connect(action, &QAction::triggered, action, [item] { item->Click(); });
        }
    }
}
