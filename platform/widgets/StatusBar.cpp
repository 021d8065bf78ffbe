#include "platform/widgets/StatusBar.h"

#include "platform/widgets/Bevel.h"

#include <QFontDatabase>
#include <QPainter>
#include <algorithm>

namespace {

class StatusBarWidget final : public QWidget {
public:
    explicit StatusBarWidget(const TStatusBar* Bar) : FBar(Bar) {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const TStatusPanels* panels = FBar->Panels();
        for (int i = 0; i < panels->Count(); ++i) {
            const TStatusPanel* panel = panels->Items(i);
            const QRect part = FBar->PanelRect(i).intersected(rect());
            if (part.isEmpty())
                continue;
            // A small gap between parts, and one above them, as the system draws its status bars.
            const QRect frame = part.adjusted(0, 2, -2, 0);
            if (panel->Bevel() != pbNone)
                PaintBevel(p, frame, palette(), panel->Bevel() == pbRaised);
            const QRect text = frame.adjusted(2, 1, -1, -1);
            p.save();
            p.setClipRect(text);
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(text, static_cast<int>(ToQtAlignment(panel->Alignment())) | Qt::TextSingleLine,
                       QString::fromStdString(panel->Text()));
            p.restore();
        }
    }

private:
    const TStatusBar* FBar;
};

} // namespace

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner) {
    SetBounds(0, 0, 0, 19);
    SetAlign(alBottom);
    SetWidget(new StatusBarWidget(this));
    WatchClientWidget();
}

TStatusBar::~TStatusBar() {
    DestroyWidget();
}

void TStatusBar::ApplyFont() {
    if (FUseSystemFont && ParentFont() && Widget() != nullptr) {
        // The desktop's font at the size status bars have always had (8 point), so that a panel's text
        // fits the widths that layouts were designed with.
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        if (font.pointSizeF() > 8.0)
            font.setPointSizeF(8.0);
        Widget()->setFont(font);
    } else
        TWinControl::ApplyFont();
}

QRect TStatusBar::PanelRect(int Index) const {
    int left = 0;
    for (int i = 0; i < Index; ++i)
        left += FPanels.Items(i)->Width();
    const bool last = Index == FPanels.Count() - 1;
    const int right = last ? std::max(left, Width()) : left + FPanels.Items(Index)->Width();
    return QRect(left, 0, right - left, Height());
}
