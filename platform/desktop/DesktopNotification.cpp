/*
 * Sends notifications over the session bus and acts on the buttons of those that announce a file.
 * Calls that need an answer are made asynchronously, and a watcher picks up the reply later in the
 * event loop, so the window is not held up. For a file, the reply brings the notification's id,
 * which ActionListener stores with the path; a later ActionInvoked signal with that id leads to
 * OpenUrl or ShowInFolder. The application object must exist before the first file notification,
 * since it becomes the listener's parent.
 */
#include "platform/desktop/DesktopNotification.h"

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/SessionBus.h"
#include "platform/widgets/Forms.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMainWindow>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <map>

std::function<bool(const QUrl&)> TDesktopNotification::OpenUrl = [](const QUrl& Url) {
    return QDesktopServices::openUrl(Url);
};

namespace {

// Used both as the bus name and as the interface name, in the Notify call and in the signal
// connections.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

// Hears the service's ActionInvoked and NotificationClosed signals for the notifications that offer
// actions on a file, and keeps which file each one names until it is closed.
class ActionListener final : public QObject {
    Q_OBJECT

public:
    // Made on first use and owned by the application object, which deletes it at the end.
    static ActionListener& Instance() {
        static auto* listener = new ActionListener(QCoreApplication::instance());
        return *listener;
    }

    // Called once the service has answered with an id. Listening starts here, so a program that
    // never announces a file connects to no signals.
    void Add(uint Id, const QString& File) {
        Listen();
        FFiles[Id] = File;
    }

public slots:
    void ActionInvoked(uint Id, const QString& Action) {
        const auto found = FFiles.find(Id);
        // The service's signals may concern notifications of other programs too; an id that is not
        // in the map is ignored.
        if (found == FFiles.end())
            return;
        // A copy, so the path stays valid even if the entry is erased while the file is being
        // opened. The entry itself stays until the notification is closed, so a second action
        // still finds it.
        const QString file = found->second;
        if (Action == QLatin1String(TDesktopNotification::OpenAction))
            TDesktopNotification::OpenUrl(QUrl::fromLocalFile(file));
        else if (Action == QLatin1String(TDesktopNotification::ShowInFolderAction))
            TDesktopNotification::ShowInFolder(file);
    }
    void NotificationClosed(uint Id, uint /*Reason*/) { FFiles.erase(Id); }

private:
    using QObject::QObject;

    // Connects once. FListening turns true only when both signals are connected, so after a
    // failure, or without a bus, the next Add tries again.
    void Listen() {
        if (FListening)
            return;
        auto bus = SessionBus();
        if (!bus)
            return;
        FListening = bus->connect(Service, Path, Service, QStringLiteral("ActionInvoked"), this,
                                  SLOT(ActionInvoked(uint, QString))) &&
                     bus->connect(Service, Path, Service, QStringLiteral("NotificationClosed"), this,
                                  SLOT(NotificationClosed(uint, uint)));
    }

    bool FListening = false;
    std::map<uint, QString> FFiles;
};

// The order and the types of the arguments must match the service's Notify method. 0u, which has
// to be unsigned, asks for a new notification and replaces none; -1 leaves the display time to the
// service. Actions holds pairs of a key and its label, and an empty list gives no buttons.
QDBusMessage Notify(const std::string& Summary, const std::string& Body, const QStringList& Actions) {
    const QString id = QString::fromStdString(DesktopEntryId());
    QDBusMessage notify = QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), id);
    notify << QStringLiteral("Tarvenox") << 0u << id << QString::fromStdString(Summary)
           << QString::fromStdString(Body) << Actions << hints << -1;
    return notify;
}

// A form without a window counts as away, so its message is still shown.
bool Away(const TForm& Form) {
    return Form.Window() == nullptr || !Form.Window()->isActiveWindow();
}

} // namespace

void TDesktopNotification::ShowInFolder(const QString& File) {
    auto bus = SessionBus();
    // Worked out now and captured by value below, because the reply arrives after this function
    // has returned: "/home/u/a.zip" gives "/home/u".
    const QString folder = QFileInfo(File).absolutePath();
    if (bus) {
        QDBusMessage show = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        show << QStringList{QUrl::fromLocalFile(File).toString()} << QString();
        // Without a file manager that takes the call, the folder is opened instead.
        auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(show, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [folder](QDBusPendingCallWatcher* w) {
                             if (w->isError())
                                 TDesktopNotification::OpenUrl(QUrl::fromLocalFile(folder));
                             // Deleted later and not at once, as the watcher is still sending the
                             // signal that runs this code.
                             w->deleteLater();
                         });
        return;
    }
    TDesktopNotification::OpenUrl(QUrl::fromLocalFile(folder));
}

void TDesktopNotification::ShowWhileAway(const TForm& Form, const std::string& Summary,
                                         const std::string& Body) {
    if (Away(Form))
        Show(Summary, Body);
}

void TDesktopNotification::Show(const std::string& Summary, const std::string& Body) {
    auto bus = SessionBus();
    if (!bus)
        return;
    // Sent without waiting for the reply: a busy or missing service must not hold the window.
    bus->send(Notify(Summary, Body, {}));
}

void TDesktopNotification::ShowFileWhileAway(const TForm& Form, const std::string& Summary,
                                             const std::string& File) {
    if (!Away(Form))
        return;
    auto bus = SessionBus();
    if (!bus)
        return;
    // Absolute, because the path is used again when a button is pressed, perhaps much later, and a
    // relative one would depend on the working directory at that time.
    const QString path = QFileInfo(QString::fromStdString(File)).absoluteFilePath();
    const QStringList actions{QLatin1String(OpenAction),
                              QCoreApplication::translate("DesktopNotification", "Open"),
                              QLatin1String(ShowInFolderAction),
                              QCoreApplication::translate("DesktopNotification", "Show in folder")};
    ActionListener& listener = ActionListener::Instance();
    // The reply, when it comes, tells which notification the actions will name.
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(Notify(Summary, path.toStdString(), actions)));
    // The listener is the context object: if it is destroyed first, the connection goes with it
    // and the captured reference is not used. An error reply stores nothing.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &listener,
                     [path, &listener](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<uint> reply = *w;
                         if (reply.isValid())
                             listener.Add(reply.value(), path);
                         w->deleteLater();
                     });
}

#include "DesktopNotification.moc"
