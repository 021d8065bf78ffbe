// For the AT-SPI test: listens on the accessibility bus, as a screen reader does, for an object of role
// notification that is shown (object:state-changed:showing), prints "notification|NAME" and ends with 0;
// ends with 1 when none comes in time. Qt's AT-SPI bridge sends only events that some listener has registered
// with the registry, which this program does first.
//   atspi_notification_listener BUS_ADDRESS SECONDS

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>
#include <cstdio>

namespace {

class Listener : public QObject {
    Q_OBJECT

public:
    explicit Listener(const QDBusConnection& Bus) : FBus(Bus) {}

public slots:
    // The event carries only the state and its new value, so the object that sent it is asked for
    // its role and then its name, each by a call that waits for the reply.
    void StateChanged(const QDBusMessage& Message) {
        const QList<QVariant> args = Message.arguments();
        // The size is tested first because both arguments are indexed. A second argument of 0
        // means the object stopped showing, which is ignored.
        if (args.size() < 2 || args[0].toString() != QLatin1String("showing") || args[1].toInt() != 1)
            return;
        const QDBusMessage role = FBus.call(QDBusMessage::createMethodCall(
            Message.service(), Message.path(), QStringLiteral("org.a11y.atspi.Accessible"),
            QStringLiteral("GetRoleName")));
        // An error reply ends here too, as its argument is the error's text and not the role.
        if (role.arguments().isEmpty() || role.arguments()[0].toString() != QLatin1String("notification"))
            return;
        QDBusMessage get = QDBusMessage::createMethodCall(Message.service(), Message.path(),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusMessage name = FBus.call(get);
        // Get wraps the property in a D-Bus variant, hence the two steps to the string. Without a
        // name the line is still printed, with nothing after the bar.
        const QString text = name.arguments().isEmpty()
                                 ? QString()
                                 : name.arguments()[0].value<QDBusVariant>().variant().toString();
        std::printf("notification|%s\n", text.toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

private:
    QDBusConnection FBus;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: atspi_notification_listener BUS_ADDRESS SECONDS\n");
        return 2;
    }
    // The accessibility bus is separate from the session bus, so it is reached by its address;
    // "a11y" is only this process's name for the connection.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("a11y"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot reach the accessibility bus\n");
        return 1;
    }
    Listener listener(bus);
    // The empty service and path match every sender and object. Connecting before the registration
    // leaves no gap in which an event could be missed.
    bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                QStringLiteral("StateChanged"), &listener, SLOT(StateChanged(QDBusMessage)));
    QDBusMessage reg = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    reg << QStringLiteral("object:state-changed:showing") << QStringList() << QString();
    const QDBusMessage registered = bus.call(reg);
    if (registered.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "RegisterEvent: %s\n", qPrintable(registered.errorMessage()));
        return 1;
    }
    // Printed only once the registry has answered, so whoever reads it knows that events are being
    // sent. The flush matters on a pipe, where the line would otherwise stay in the buffer.
    std::printf("listening\n");
    std::fflush(stdout);
    // The time runs from here, without the setup: "5" gives 5000 ms. Text that is no number gives
    // 0, which ends the wait almost at once.
    QTimer::singleShot(std::atoi(argv[2]) * 1000, [] {
        std::fprintf(stderr, "no notification was shown\n");
        QCoreApplication::exit(1);
    });
    return app.exec();
}

#include "atspi_notification_listener.moc"
