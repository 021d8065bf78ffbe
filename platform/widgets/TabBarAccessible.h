#pragma once
// A page control's tabs to assistive technology: a page tab list whose tabs are selectable, the
// current one selected, focused only while the tab bar has the keyboard focus, and switched to by
// their action, as a screen reader and switch access expect of tabs.

#include "platform/widgets/AccessibleParts.h"

#include <QAccessible>
#include <QAccessibleWidget>

class QTabBar;

class TTabBarAccessible final : public QAccessibleWidget {
public:
    explicit TTabBarAccessible(QTabBar* Bar);

    int childCount() const override;
    QAccessibleInterface* child(int Index) const override;
    int indexOfChild(const QAccessibleInterface* Child) const override;
    QAccessibleInterface* childAt(int X, int Y) const override;
    QAccessibleInterface* focusChild() const override;

    // Gives the tab bars of page controls this interface; takes effect once.
    static void Install();

private:
    QTabBar* Bar() const;
    mutable TAccessibleParts FTabs;
};
