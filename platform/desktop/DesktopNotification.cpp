#include "platform/desktop/DesktopNotification.h"

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/SessionBus.h"
#include "platform/widgets/Forms.h"

#include <QDBusMessage>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVariantMap>

void TDesktopNotification::ShowWhileAway(const TForm& Form, const std::string& Summary,
                                         const std::string& Body) {
    if (Form.Window() != nullptr && Form.Window()->isActiveWindow())
        return;
    Show(Summary, Body);
}

void TDesktopNotification::Show(const std::string& Summary, const std::string& Body) {
    auto bus = SessionBus();
    if (!bus)
        return;
    const QString id = QString::fromStdString(DesktopEntryId());
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), id);
    notify << QStringLiteral("Tarvenox") << 0u << id << QString::fromStdString(Summary)
           << QString::fromStdString(Body) << QStringList() << hints << -1;
    // Sent without waiting for the reply: a busy or missing service must not hold the window.
    bus->send(notify);
}
