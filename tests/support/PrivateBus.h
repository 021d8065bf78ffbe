#pragma once
// A dbus-daemon of a test's own, listening in a temporary folder: no services to start, and only the
// rules the test gives it. It is stopped, and its folder removed, when it dies.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tvtest {

class PrivateBus {
public:
    // Rules: the default policy's elements, e.g. "<allow own=\"*\"/>". Waits at most ten seconds for
    // the bus's address, less when the daemon ends before it gives one.
    explicit PrivateBus(const QByteArray& Rules);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isValid() const { return !FAddress.isEmpty(); }
    // What clients connect to, as for DBUS_SESSION_BUS_ADDRESS; empty when the bus did not come.
    const QByteArray& address() const { return FAddress; }
    // Why the bus did not come.
    const QString& why() const { return FWhy; }

private:
    QTemporaryDir FDir;
    QProcess FDaemon;
    QByteArray FAddress;
    QString FWhy;
};

} // namespace tvtest
