#include "platform/widgets/Button.h"

#include "platform/widgets/EventDispatch.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

// A push button that Enter presses too, as Space does, when it has the focus: the desktop's rule for
// buttons outside dialogs, where Enter would go to the default button.
class ButtonWidget final : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* Event) override {
        const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
        if (enter && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!Event->isAutoRepeat())
                click();
            Event->accept();
            return;
        }
        QPushButton::keyPressEvent(Event);
    }
};

} // namespace

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
    auto* button = new ButtonWidget();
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
