/*
 * The panel's widget holds a pointer to its control and reads the bevel settings from it at each
 * paint.
 */
#include "platform/widgets/Panel.h"

#include "platform/widgets/Bevel.h"

#include <QPainter>
#include <QWidget>

namespace {

// Paints the panel from its control's settings.
class PanelWidget final : public QWidget {
public:
    explicit PanelWidget(const TPanel* Panel) : FPanel(Panel) {
        // A child widget does not fill its background by default, so the role set next would not
        // show without this.
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (FPanel->BevelOuter() != bvNone)
            PaintBevel(p, rect(), palette(), FPanel->BevelOuter() == bvRaised, FPanel->BevelWidth());
    }

private:
    const TPanel* FPanel;
};

} // namespace

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner) {
    SetBounds(0, 0, 185, 41);
    SetWidget(new PanelWidget(this));
    WatchClientWidget();
}

TPanel::~TPanel() {
    // Done here, while the fields that the widget paints from still exist.
    DestroyWidget();
}
