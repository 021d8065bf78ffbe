#pragma once
// The status bar to assistive technology: a status bar whose children are its panels, each a static
// text that reads the panel's text, so that a screen reader can read and announce every part.

#include "platform/widgets/AccessibleParts.h"

#include <QAccessibleWidget>

class TStatusBarWidget;

class TStatusBarAccessible final : public QAccessibleWidget {
public:
    explicit TStatusBarAccessible(TStatusBarWidget* Widget);

    QString text(QAccessible::Text Kind) const override;
    int childCount() const override;
    QAccessibleInterface* child(int Index) const override;
    int indexOfChild(const QAccessibleInterface* Child) const override;
    QAccessibleInterface* childAt(int X, int Y) const override;

    const TStatusBarWidget* Bar() const;

    // Gives status bars this interface; called by every status bar, takes effect once.
    static void Install();
    // Tells assistive technology that panel Index of the status bar on Widget has a new text.
    static void PanelTextChanged(QWidget* Widget, int Index);

private:
    mutable TAccessibleParts FPanels;
};
