#include "platform/desktop/SessionBus.h"

#include <QFileInfo>
#include <QString>
#include <cstdlib>

namespace {

const QString ConnectionName = QStringLiteral("tarvenox-desktop");

// Where libdbus would find the bus without starting one: the address the session gives, or the
// bus socket in the runtime folder.
bool SessionHasBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != '\0' &&
           QFileInfo(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus")).exists();
}

} // namespace

std::optional<QDBusConnection> SessionBus() {
    static const bool present = SessionHasBus();
    if (!present)
        return std::nullopt;
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName);
    if (!connection.isConnected())
        return std::nullopt;
    return connection;
}
