/*
 * Presents the status bar to assistive technology as a parent with one static text per panel. Qt
 * gets the bar's interface from a factory, and FPanels gets the panels' interfaces from a
 * callback. A panel's interface holds just the bar and an index and reads text and place from the
 * bar at each query, so it has no copy to keep up to date. New text is announced as a name change
 * of that panel.
 */
#include "platform/widgets/StatusBarAccessible.h"

#include "platform/widgets/StatusBar.h"
#include "platform/widgets/StatusBarWidget.h"

#include <QAccessible>
#include <QPointer>
#include <QWindow>
#include <mutex>

namespace {

QAccessibleInterface* StatusBarFactory(const QString& ClassName, QObject* Object) {
    if (ClassName == QLatin1String(TStatusBarWidget::staticMetaObject.className()))
        if (auto* widget = qobject_cast<TStatusBarWidget*>(Object))
            return new TStatusBarAccessible(widget);
    // Null tells Qt that this factory does not handle the object.
    return nullptr;
}

// One panel: no object of its own, it reads its text and part from the bar.
class PanelAccessible final : public QAccessibleInterface {
public:
    PanelAccessible(TStatusBarWidget* Bar, int Index) : FBar(Bar), FIndex(Index) {}

    // The index is a position, not an identity: with three panels left, index 3 is invalid, while
    // index 1 reads whichever panel is now second.
    bool isValid() const override { return FBar != nullptr && FIndex < FBar->Bar()->Panels()->Count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        // Asks the top-level widget, since a child widget usually has no native window of its own.
        return FBar != nullptr && FBar->window() != nullptr ? FBar->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(FBar); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text Kind) const override {
        // Name and value are both the panel's text; other kinds of text are empty.
        if (!isValid() || (Kind != QAccessible::Name && Kind != QAccessible::Value))
            return {};
        return QString::fromStdString(FBar->Bar()->Panels()->Items(FIndex)->Text());
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid())
            return {};
        // Panels can reach past the bar's right edge; in a bar 400 wide, a part from 300 to 600 is
        // reported as 300 to 400.
        const QRect part = FBar->Bar()->PanelRect(FIndex).intersected(FBar->rect());
        // Accessibility rectangles are in screen coordinates, whereas PanelRect is relative to the
        // bar.
        return QRect(FBar->mapToGlobal(part.topLeft()), part.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = FBar == nullptr || !FBar->isVisible();
        s.readOnly = true;
        return s;
    }

private:
    // Becomes null when the widget is destroyed, which a client still holding this interface then
    // sees through isValid.
    QPointer<TStatusBarWidget> FBar;
    int FIndex;
};

} // namespace

TStatusBarAccessible::TStatusBarAccessible(TStatusBarWidget* Widget)
    : QAccessibleWidget(Widget, QAccessible::StatusBar),
      FPanels([Widget](int Index) -> QAccessibleInterface* { return new PanelAccessible(Widget, Index); }) {}

const TStatusBarWidget* TStatusBarAccessible::Bar() const {
    // The cast holds because the constructor accepts no other kind of widget.
    return static_cast<const TStatusBarWidget*>(widget());
}

QString TStatusBarAccessible::text(QAccessible::Text Kind) const {
    if (Kind == QAccessible::Name) {
        // A name set explicitly for accessibility wins over the component's own name.
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        return QString::fromStdString(Bar()->Bar()->Name);
    }
    return QAccessibleWidget::text(Kind);
}

int TStatusBarAccessible::childCount() const {
    return Bar()->Bar()->Panels()->Count();
}

QAccessibleInterface* TStatusBarAccessible::child(int Index) const {
    // Keeps FPanels from being asked for a panel that the bar does not have.
    if (Index < 0 || Index >= childCount())
        return nullptr;
    return FPanels.At(Index);
}

int TStatusBarAccessible::indexOfChild(const QAccessibleInterface* Child) const {
    return FPanels.IndexOf(Child);
}

QAccessibleInterface* TStatusBarAccessible::childAt(int X, int Y) const {
    // X and Y are screen coordinates, as the panels' rectangles are. Neighbouring parts do not
    // overlap, so the first match is the only one.
    for (int i = 0; i < childCount(); ++i)
        if (QAccessibleInterface* c = child(i); c != nullptr && c->rect().contains(X, Y))
            return c;
    return nullptr;
}

void TStatusBarAccessible::Install() {
    // Each status bar's constructor calls Install; only the first call registers the factory.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(StatusBarFactory); });
}

void TStatusBarAccessible::PanelTextChanged(QWidget* Widget, int Index) {
    if (Widget == nullptr)
        return;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Widget);
    QAccessibleInterface* panel = bar != nullptr ? bar->child(Index) : nullptr;
    if (panel == nullptr)
        return;
    // A panel has no QObject, so the event is built from its interface; sent for the bar, it would
    // not tell which panel changed.
    QAccessibleEvent event(panel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}
