/*
 * Turns changes of progress and urgency into LauncherEntry Update signals on the session bus.
 * Show, Hide and SetUrgent compare the new value with the one kept in FPercent or FUrgent, return
 * when it is the same, and otherwise store it and pass a property map to Send. The value is stored
 * before sending, so a change made while there is no bus is not sent again later.
 */
#include "platform/desktop/TaskbarProgress.h"

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/SessionBus.h"

#include <QDBusMessage>
#include <QString>
#include <QVariantMap>
#include <algorithm>
#include <cctype>

TTaskbarProgress::TTaskbarProgress() = default;

void TTaskbarProgress::Show(int64_t Readed, int64_t TotalSize) {
    // Readed * 100 / TotalSize in a width where the product cannot overflow, whatever the sizes.
    __extension__ typedef __int128 Wide;
    // Clamping keeps the result within 0 to 100: 5 of 8 gives 500 / 8 = 62, and 12 of 8 counts as
    // 8 of 8, so 100.
    const int percent =
        TotalSize > 0
            ? static_cast<int>(static_cast<Wide>(std::clamp<int64_t>(Readed, 0, TotalSize)) * 100 / TotalSize)
            : 0;
    // While hidden, FPercent is -1, which no percentage equals, so even 0 % is sent then.
    if (percent == FPercent)
        return;
    FPercent = percent;
    Send(percent / 100.0, true);
}

void TTaskbarProgress::Hide() {
    if (FPercent < 0)
        return;
    FPercent = -1;
    Send(0.0, false);
}

void TTaskbarProgress::HideNow() {
    Hide();
    // The ping goes out even when Hide had nothing to send, so an urgent mark queued earlier is
    // waited for too.
    auto bus = SessionBus();
    if (!bus)
        return;
    // The bus answers in order, so its answer comes after it has taken everything sent before.
    bus->call(QDBusMessage::createMethodCall(
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
              QDBus::Block, 1000);
}

void TTaskbarProgress::SetUrgent(bool Value) {
    if (Value == FUrgent)
        return;
    FUrgent = Value;
    QVariantMap properties;
    properties.insert(QStringLiteral("urgent"), Value);
    Send(properties);
}

std::string TTaskbarProgress::ObjectPath() {
    // One element of an object path allows letters, digits and underscores only.
    std::string element = DesktopEntryId();
    // An id such as "org.example.App-1" becomes "org_example_App_1"; the cast is there because
    // isalnum is undefined for negative char values.
    std::replace_if(
        element.begin(), element.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
        '_');
    return "/com/canonical/unity/launcherentry/" + element;
}

std::string TTaskbarProgress::ApplicationUri() {
    return "application://" + DesktopEntryId() + ".desktop";
}

void TTaskbarProgress::Send(double Progress, bool Visible) {
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), Progress);
    properties.insert(QStringLiteral("progress-visible"), Visible);
    Send(properties);
}

void TTaskbarProgress::Send(const QVariantMap& Properties) {
    auto bus = SessionBus();
    if (!bus)
        return;
    QDBusMessage update = QDBusMessage::createSignal(QString::fromStdString(ObjectPath()),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    update << QString::fromStdString(ApplicationUri()) << Properties;
    bus->send(update);
}
