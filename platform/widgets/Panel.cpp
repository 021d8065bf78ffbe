#include "platform/widgets/Panel.h"

#include <QPainter>
#include <QWidget>

namespace {

// Paints the panel from its control's settings.
class PanelWidget final : public QWidget {
public:
    explicit PanelWidget(const TPanel* Panel) : FPanel(Panel) {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (FPanel->BevelOuter() != bvNone) {
            const bool raised = FPanel->BevelOuter() == bvRaised;
            const QColor topLeft = palette().color(raised ? QPalette::Light : QPalette::Dark);
            const QColor bottomRight = palette().color(raised ? QPalette::Dark : QPalette::Light);
            for (int i = 0; i < FPanel->BevelWidth(); ++i) {
                const QRect r = rect().adjusted(i, i, -i, -i);
                p.setPen(topLeft);
                p.drawLine(r.topLeft(), r.topRight());
                p.drawLine(r.topLeft(), r.bottomLeft());
                p.setPen(bottomRight);
                p.drawLine(r.bottomLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomRight());
            }
        }
        if (!FPanel->Caption().empty()) {
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(rect(), Qt::AlignCenter, QString::fromStdString(FPanel->Caption()));
        }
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
    DestroyWidget();
}

void TPanel::SetCaption(const std::string& Value) {
    if (Value != FCaption) {
        FCaption = Value;
        Invalidate();
    }
}

void TPanel::SetBevelOuter(TBevelCut Value) {
    if (Value != FBevelOuter) {
        FBevelOuter = Value;
        Invalidate();
    }
}

void TPanel::SetBevelWidth(int Value) {
    if (Value != FBevelWidth) {
        FBevelWidth = Value;
        Invalidate();
    }
}
