#include "platform/desktop/SleepInhibitor.h"

#include "platform/desktop/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QLoggingCategory>
#include <QVariantMap>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(SleepLog, "tarvenox.sleep", QtInfoMsg)

// logind answers at once when it runs; one that has not answered by then is taken as stuck, and the
// portal is asked instead. The download does not wait for either.
constexpr int LogindAnswerMs = 5000;
// The portal may be started on demand (D-Bus activation) and ask its desktop's backend in turn.
constexpr int PortalAnswerMs = 25000;

constexpr unsigned PortalInhibitSuspend = 4;

std::optional<QDBusConnection> SystemBus() {
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, QStringLiteral("tarvenox-system"));
    if (!connection.isConnected())
        return std::nullopt;
    return connection;
}

} // namespace

// What outlives the object while an answer is on its way: once Released, a lock that arrives is given
// back at once.
struct TSleepInhibitor::TState {
    bool Released = false;
    // logind's lock: held while this descriptor is open.
    QDBusUnixFileDescriptor Lock;
    // The portal's lock: held until this request is closed.
    std::optional<QDBusConnection> PortalBus;
    QString Request;

    static void AskLogind(const std::shared_ptr<TState>& State);
    static void AskPortal(const std::shared_ptr<TState>& State);
    void CloseRequest(const QString& Path) const;
    void Release();
};

void TSleepInhibitor::TState::AskLogind(const std::shared_ptr<TState>& State) {
    const auto bus = SystemBus();
    if (!bus) {
        qCDebug(SleepLog) << "no system bus; asking the desktop portal";
        return AskPortal(State);
    }
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    inhibit << QStringLiteral("sleep") << Who() << Why() << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(inhibit, LogindAnswerMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [State](QDBusPendingCallWatcher* Answer) {
                         Answer->deleteLater();
                         // Dropped unkept, a descriptor that arrives too late is closed with the answer.
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *Answer;
                         if (State->Released)
                             return;
                         if (reply.isError() || !reply.value().isValid()) {
                             qCDebug(SleepLog) << "logind gives no lock:" << reply.error().message();
                             return AskPortal(State);
                         }
                         State->Lock = reply.value();
                     });
}

void TSleepInhibitor::TState::AskPortal(const std::shared_ptr<TState>& State) {
    const auto bus = SessionBus();
    if (!bus) {
        qCDebug(SleepLog) << "no session bus; nothing keeps the computer awake";
        return;
    }
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    // No parent window: the lock is the program's, not a window's.
    inhibit << QString() << PortalInhibitSuspend << QVariantMap{{QStringLiteral("reason"), Why()}};
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(inhibit, PortalAnswerMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [State, bus = *bus](QDBusPendingCallWatcher* Answer) {
                         Answer->deleteLater();
                         const QDBusPendingReply<QDBusObjectPath> reply = *Answer;
                         if (reply.isError()) {
                             qCDebug(SleepLog) << "the portal gives no lock:" << reply.error().message();
                             return;
                         }
                         State->PortalBus = bus;
                         if (State->Released)
                             return State->CloseRequest(reply.value().path());
                         State->Request = reply.value().path();
                     });
}

void TSleepInhibitor::TState::CloseRequest(const QString& Path) const {
    // Sent without waiting for the portal's answer; a program that ends meanwhile loses its lock with
    // its connection anyway.
    PortalBus->send(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), Path,
                                                   QStringLiteral("org.freedesktop.portal.Request"),
                                                   QStringLiteral("Close")));
}

void TSleepInhibitor::TState::Release() {
    Released = true;
    Lock = QDBusUnixFileDescriptor();
    if (!Request.isEmpty())
        CloseRequest(Request);
    Request.clear();
}

TSleepInhibitor::TSleepInhibitor() : FState(std::make_shared<TState>()) {
    TState::AskLogind(FState);
}

TSleepInhibitor::~TSleepInhibitor() {
    FState->Release();
}

QString TSleepInhibitor::Who() {
    return QStringLiteral("Tarvenox");
}

QString TSleepInhibitor::Why() {
    return QCoreApplication::translate("SleepInhibitor", "Downloading a game");
}
