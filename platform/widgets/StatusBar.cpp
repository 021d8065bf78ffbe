/*
 * Lays out the panels of a status bar, picks its font and scales it. Panel positions are not
 * stored but summed from the widths on request, so a changed width moves the panels after it.
 */
#include "platform/widgets/StatusBar.h"

#include "platform/widgets/StatusBarAccessible.h"
#include "platform/widgets/StatusBarWidget.h"

#include <QFontDatabase>
#include <algorithm>

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner) {
    TStatusBarAccessible::Install();
    SetBounds(0, 0, 0, 19);
    SetAlign(alBottom);
    SetWidget(new TStatusBarWidget(this));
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
        // Only ever shrinks: 10 point becomes 8, 7 stays, and a font sized in pixels reports -1
        // and is left alone.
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
    // Widths 50, 80 and 30 in a bar 400 wide give 0 to 50, 50 to 130 and 130 to 400. If the others
    // already pass the bar's edge, the last gets width 0, not a negative one.
    const int right = last ? std::max(left, Width()) : left + FPanels.Items(Index)->Width();
    return QRect(left, 0, right - left, Height());
}

void TStatusBar::PanelTextChanged(const TStatusPanel* Panel) {
    Invalidate();
    for (int i = 0; i < FPanels.Count(); ++i)
        if (FPanels.Items(i) == Panel)
            TStatusBarAccessible::PanelTextChanged(Widget(), i);
}

void TStatusBar::ScaleBy(int M, int D) {
    for (int i = 0; i < FPanels.Count(); ++i)
        FPanels.Items(i)->SetWidth(MulDiv(FPanels.Items(i)->Width(), M, D));
    TWinControl::ScaleBy(M, D);
}
