/*
 * Paints the panels straight from the status bar's model: the widget keeps no copy of them, so
 * each paint shows the current values, and the bar must exist whenever a paint can arrive.
 */
#include "platform/widgets/StatusBarWidget.h"

#include "platform/widgets/Bevel.h"
#include "platform/widgets/StatusBar.h"

#include <QPainter>

TStatusBarWidget::TStatusBarWidget(const TStatusBar* Bar) : FBar(Bar) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

void TStatusBarWidget::paintEvent(QPaintEvent*) {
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
        // A 50 by 20 part at (0, 0) gives a 48 by 18 frame at (0, 2) and a 45 by 16 text area at
        // (2, 3).
        const QRect text = frame.adjusted(2, 1, -1, -1);
        // Without the restore, this panel's clip would cut off the next one's bevel.
        p.save();
        p.setClipRect(text);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(text, static_cast<int>(ToQtAlignment(panel->Alignment())) | Qt::TextSingleLine,
                   QString::fromStdString(panel->Text()));
        p.restore();
    }
}
