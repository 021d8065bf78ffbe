/*
 * Substitutes its own accessible interface for the application object through a factory that Qt
 * calls when it needs one. Child queries rebuild the window list each time, so an index holds only
 * until the set of windows changes. The description is kept outside the interface, so it can be
 * set before one exists.
 */
#include "platform/widgets/ApplicationAccessible.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <mutex>

namespace {

QString& Description() {
    static QString text;
    return text;
}

// What Qt's own application interface lists, less the offscreen render windows.
QObjectList Windows() {
    QObjectList list;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->type() == Qt::Popup || w->type() == Qt::Desktop || w->inherits("QQuickWidgetOffscreenWindow"))
            continue;
        // Entries are never null, so an interface without an object gets -1 from indexOfChild.
        if (QAccessibleInterface* root = w->accessibleRoot(); root != nullptr && root->object() != nullptr)
            list.append(root->object());
    }
    return list;
}

QAccessibleInterface* ApplicationFactory(const QString& ClassName, QObject* Object) {
    // Qt tries the class names from the most derived upwards, so a subclass of QApplication
    // matches too; null leaves the object to other factories.
    if (Object == QCoreApplication::instance() && ClassName == QLatin1String("QApplication"))
        return new TApplicationAccessible();
    return nullptr;
}

} // namespace

int TApplicationAccessible::childCount() const {
    return static_cast<int>(Windows().size());
}

int TApplicationAccessible::indexOfChild(const QAccessibleInterface* Child) const {
    if (Child == nullptr)
        return -1;
    return static_cast<int>(Windows().indexOf(Child->object()));
}

QAccessibleInterface* TApplicationAccessible::child(int Index) const {
    // One snapshot serves both the range check and the lookup.
    const QObjectList windows = Windows();
    if (Index < 0 || Index >= windows.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(windows.at(Index));
}

QString TApplicationAccessible::text(QAccessible::Text Kind) const {
    if (Kind == QAccessible::Description)
        return Description();
    return QAccessibleApplication::text(Kind);
}

void TApplicationAccessible::SetDescription(const QString& Text) {
    Description() = Text;
}

void TApplicationAccessible::Install() {
    static std::once_flag once;
    // Qt caches interfaces per object, so one made earlier would stay in use.
    std::call_once(once, [] { QAccessible::installFactory(ApplicationFactory); });
}
