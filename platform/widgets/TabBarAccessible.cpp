/*
 * Presents a tab bar to assistive technology as a list of page tabs. The factory makes the list
 * interface for bars whose tvPageTabs property is true, and the list gets its tab interfaces
 * through FTabs. A tab holds just the bar and an index and reads text, place and state from Qt at
 * the time of the question. Qt keeps the first interface it gets for an object, so the property
 * has to be set before the bar is first queried.
 */
#include "platform/widgets/TabBarAccessible.h"

#include <QAccessibleActionInterface>
#include <QPointer>
#include <QTabBar>
#include <QWindow>
#include <mutex>

namespace {

// One tab: no object of its own, it reads its text, place and state from the bar.
class TabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(QTabBar* Bar, int Index) : FBar(Bar), FIndex(Index) {}

    // The QPointer turns null when the bar is destroyed, and the count catches removed tabs: index
    // 2 stops being valid when three tabs become two. An index names a position, so after a
    // reorder the same interface describes whichever tab is there now.
    bool isValid() const override { return FBar != nullptr && FIndex < FBar->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return FBar != nullptr && FBar->window() != nullptr ? FBar->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FBar); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text Kind) const override {
        if (!isValid())
            return {};
        switch (Kind) {
        case QAccessible::Name:
            // The ampersand marks the shortcut letter and is not meant to be read: "&Games"
            // becomes "Games".
            return QString(FBar->tabText(FIndex)).remove(QLatin1Char('&'));
        case QAccessible::Description:
            return FBar->tabToolTip(FIndex);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect tab = FBar->tabRect(FIndex);
        // tabRect is relative to the bar, while accessibility clients expect screen coordinates.
        return QRect(FBar->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.invisible = !FBar->isVisible() || !FBar->isTabVisible(FIndex);
        s.disabled = !FBar->isTabEnabled(FIndex);
        s.selectable = true;
        s.focusable = true;
        s.selected = FBar->currentIndex() == FIndex;
        s.focused = s.selected && FBar->hasFocus();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType Type) override {
        // The cast is needed because the action base lies at a different address within the
        // object, and a void pointer cannot be adjusted later.
        return Type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& Name) override {
        if (isValid() && Name == pressAction() && FBar->isTabEnabled(FIndex))
            FBar->setCurrentIndex(FIndex);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> FBar;
    int FIndex;
};

QAccessibleInterface* TabBarFactory(const QString& ClassName, QObject* Object) {
    // Qt tries the object's class name and then those of its base classes, so subclasses of
    // QTabBar get here too. Returning null leaves the bar to the other factories.
    if (ClassName == QLatin1String("QTabBar"))
        if (auto* bar = qobject_cast<QTabBar*>(Object);
            bar != nullptr && bar->property("tvPageTabs").toBool())
            return new TTabBarAccessible(bar);
    return nullptr;
}

} // namespace

TTabBarAccessible::TTabBarAccessible(QTabBar* Bar)
    : QAccessibleWidget(Bar, QAccessible::PageTabList),
      FTabs([Bar](int Index) -> QAccessibleInterface* { return new TabAccessible(Bar, Index); }) {}

QTabBar* TTabBarAccessible::Bar() const {
    return static_cast<QTabBar*>(widget());
}

int TTabBarAccessible::childCount() const {
    return Bar()->count();
}

QAccessibleInterface* TTabBarAccessible::child(int Index) const {
    if (Index < 0 || Index >= childCount())
        return nullptr;
    return FTabs.At(Index);
}

int TTabBarAccessible::indexOfChild(const QAccessibleInterface* Child) const {
    return FTabs.IndexOf(Child);
}

QAccessibleInterface* TTabBarAccessible::childAt(int X, int Y) const {
    // The point comes in screen coordinates, and tabAt gives -1 where there is no tab.
    const int index = Bar()->tabAt(Bar()->mapFromGlobal(QPoint(X, Y)));
    return index >= 0 ? child(index) : nullptr;
}

QAccessibleInterface* TTabBarAccessible::focusChild() const {
    // With no current tab the index is -1, which child turns into null.
    return Bar()->hasFocus() ? child(Bar()->currentIndex()) : nullptr;
}

void TTabBarAccessible::Install() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(TabBarFactory); });
}
