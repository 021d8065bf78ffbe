#include "platform/widgets/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <mutex>

namespace {

class AnnouncerAccessible final : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(TAnnouncer* Widget) : QAccessibleWidget(Widget, QAccessible::Notification) {}

    QString text(QAccessible::Text Kind) const override {
        // Name and description both give the announcement, so a client that reads either one gets
        // it.
        if (Kind == QAccessible::Name || Kind == QAccessible::Description)
            return static_cast<const TAnnouncer*>(widget())->Text();
        return QAccessibleWidget::text(Kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // One pixel in the corner is on the screen, whatever Qt makes of its size.
        s.offscreen = false;
        s.focusable = false;
        return s;
    }
};

QAccessibleInterface* AnnouncerFactory(const QString& ClassName, QObject* Object) {
    // Qt offers objects of other classes here too; null leaves them to its other factories.
    if (ClassName == QLatin1String(TAnnouncer::staticMetaObject.className()))
        if (auto* widget = qobject_cast<TAnnouncer*>(Object))
            return new AnnouncerAccessible(widget);
    return nullptr;
}

} // namespace

TAnnouncer::TAnnouncer(QWidget* Parent) : QWidget(Parent) {
    Install();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(1, 1);
    hide();
}

void TAnnouncer::Announce(const QString& Text) {
    FText = Text;
    // Hidden first, so that the same text twice is still a new notification.
    hide();
    show();
    // Lifted above its siblings, so that none of them covers the pixel.
    raise();
}

void TAnnouncer::Install() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(AnnouncerFactory); });
}
