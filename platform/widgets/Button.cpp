#include "platform/widgets/Button.h"

#include "platform/widgets/EventDispatch.h"

#include <QPushButton>

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
    auto* button = new QPushButton();
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [this] { Click(); });
    SetBounds(0, 0, 75, 25);
    SetWidget(button);
}

TButton::~TButton() {
    DestroyWidget();
}

void TButton::SetCaption(const std::string& Value) {
    FCaption = Value;
    if (Button() != nullptr)
        Button()->setText(QString::fromStdString(Value));
}

void TButton::Click() {
    DispatchEvent(this, [this] {
        if (OnClick.Assigned())
            OnClick(this);
    });
}

QPushButton* TButton::Button() const {
    return static_cast<QPushButton*>(Widget());
}
