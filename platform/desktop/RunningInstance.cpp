#include "platform/desktop/RunningInstance.h"

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

constexpr char ApplicationInterface[] = "org.freedesktop.Application";

// What the other start waits for its answer: the running program has only to queue the raise.
constexpr int ActivateTimeoutMs = 5000;

} // namespace

// The object on the bus that the later starts call.
class TRunningInstance::TAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit TAdaptor(TRunningInstance& Owner) : FOwner(Owner) {}

public slots:
    void Activate(const QVariantMap& /*PlatformData*/) {
        if (FOwner.OnActivate)
            FOwner.OnActivate();
    }
    void Open(const QStringList& /*Uris*/, const QVariantMap& PlatformData) { Activate(PlatformData); }
    void ActivateAction(const QString& /*Name*/, const QVariantList& /*Parameters*/,
                        const QVariantMap& PlatformData) {
        Activate(PlatformData);
    }

private:
    TRunningInstance& FOwner;
};

QString TRunningInstance::BusName() {
    return QString::fromStdString(DesktopEntryId());
}

QString TRunningInstance::ObjectPath() {
    // The bus name's dots as an object path's slashes; path elements take letters, digits and '_'.
    QString path = QLatin1Char('/') + BusName();
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    for (QChar& c : path)
        if (c != u'/' && !(c.isLetterOrNumber() && c.unicode() < 128))
            c = u'_';
    return path;
}

TRunningInstance::TRunningInstance() {
    auto bus = SessionBus();
    if (!bus || bus->interface() == nullptr)
        return;
    auto object = std::make_unique<TAdaptor>(*this);
    if (!bus->registerObject(ObjectPath(), object.get(), QDBusConnection::ExportAllSlots))
        return;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus->interface()->registerService(BusName(), QDBusConnectionInterface::DontQueueService,
                                          QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        FObject = std::move(object);
        return;
    }
    bus->unregisterObject(ObjectPath());
    if (!reply.isValid())
        return; // the bus would not say: run, as without one
    QDBusMessage activate = QDBusMessage::createMethodCall(
        BusName(), ObjectPath(), QString::fromLatin1(ApplicationInterface), QStringLiteral("Activate"));
    activate << QVariantMap();
    const QDBusMessage answer = bus->call(activate, QDBus::Block, ActivateTimeoutMs);
    // A running program that does not answer (hung, or going away) leaves this start to run.
    if (answer.type() == QDBusMessage::ReplyMessage)
        FRole = HandedOver;
}

TRunningInstance::~TRunningInstance() {
    if (!FObject)
        return;
    if (auto bus = SessionBus()) {
        bus->unregisterObject(ObjectPath());
        if (bus->interface() != nullptr)
            bus->interface()->unregisterService(BusName());
    }
}

#include "RunningInstance.moc"
