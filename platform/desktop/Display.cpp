/*
 * Checks whether a window could be shown before Qt's GUI application object is made, by connecting
 * to the sockets of the X server and the Wayland compositor. DisplayCheckFor gathers the settings,
 * and MissingDisplay turns them into a reason, where an empty string means that nothing speaks
 * against starting. RequireDisplay acts on that: it lets the program go on, steers Qt to Wayland
 * when only that answers, or prints the reason and ends the process.
 */
#include "platform/desktop/Display.h"

#include "platform/core/UniqueFd.h"
#include "platform/desktop/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

QString Environment(const char* Name) {
    const char* value = std::getenv(Name);
    return value != nullptr ? QString::fromLocal8Bit(value) : QString();
}

enum class TKind { X11, Wayland, Other };

// Reduces a platform entry to the kind of display it needs: "XCB:a=b" is X11, and "wayland-egl" is
// Wayland by its prefix. Other covers the rest, such as offscreen, for which no socket is tried.
TKind KindOf(const QString& Platform) {
    // "xcb:option=value" names the plugin before the colon.
    const QString name = Platform.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    if (name == u"xcb")
        return TKind::X11;
    if (name.startsWith(u"wayland"))
        return TKind::Wayland;
    return TKind::Other;
}

// The local sockets an X client tries for a display ":N" (or "unix:N", with an optional ".screen"):
// the abstract name first, then the file. Empty for a display on another host, which is not tried.
QStringList XSockets(const QString& Display) {
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch m = local.match(Display);
    if (!m.hasMatch())
        return {};
    const QString path = QStringLiteral("/tmp/.X11-unix/X") + m.captured(1);
    return {QLatin1Char('@') + path, path};
}

// Empty when one of the local sockets answers, and also for a display that cannot be judged here.
QString XReason(const TDisplayCheck& Check) {
    if (Check.XDisplay.isEmpty())
        return QCoreApplication::translate("Display", "DISPLAY is not set");
    const QStringList sockets = XSockets(Check.XDisplay);
    if (sockets.isEmpty())
        return {}; // another host's display: left to the X library
    for (const QString& socket : sockets)
        if (SocketAnswers(socket))
            return {};
    return QCoreApplication::translate("Display", "no X server answers at %1").arg(Check.XDisplay);
}

QString WaylandReason(const TDisplayCheck& Check) {
    // WAYLAND_SOCKET hands the program a connection that is already open, so there is no path to
    // try.
    if (Check.WaylandSocket)
        return {};
    QString path = Check.WaylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : Check.WaylandDisplay;
    // A relative name is looked up in the runtime folder: "wayland-1" with "/run/user/1000" gives
    // "/run/user/1000/wayland-1". An absolute path needs no XDG_RUNTIME_DIR.
    if (!QDir::isAbsolutePath(path)) {
        if (Check.RuntimeDir.isEmpty())
            return QCoreApplication::translate("Display", "XDG_RUNTIME_DIR is not set for Wayland");
        path = QDir(Check.RuntimeDir).filePath(path);
    }
    if (SocketAnswers(path))
        return {};
    return QCoreApplication::translate("Display", "no Wayland compositor answers at %1").arg(path);
}

} // namespace

TDisplayCheck DisplayCheckFor(const QStringList& Arguments) {
    TDisplayCheck check;
    QString platform = Environment("QT_QPA_PLATFORM");
    check.XDisplay = Environment("DISPLAY");
    // Starts after the program's name and stops before the last argument, which can have no value
    // after it. Options override the environment read above, and the last of several wins.
    for (qsizetype i = 1; i + 1 < Arguments.size(); ++i) {
        const QString& a = Arguments.at(i);
        if (a == u"--webEngineArgs")
            break;
        if (a == u"-platform" || a == u"--platform")
            platform = Arguments.at(i + 1);
        else if (a == u"-display" || a == u"--display")
            check.XDisplay = Arguments.at(i + 1);
    }
    // A list such as "wayland;xcb" names platforms in order of preference. Empty parts are
    // dropped, so an unset or empty variable gives an empty list, which leaves the choice to Qt.
    check.Platforms = platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    check.WaylandDisplay = Environment("WAYLAND_DISPLAY");
    check.RuntimeDir = Environment("XDG_RUNTIME_DIR");
    check.WaylandSocket = !Environment("WAYLAND_SOCKET").isEmpty();
    return check;
}

// One platform without a reason against it is enough for an empty result; reasons are returned
// only when each platform in the list has one.
QString MissingDisplay(const TDisplayCheck& Check) {
    // Left to Qt, the X server is tried, and Wayland where it does not answer (FallbackPlatform).
    const QStringList platforms = Check.Platforms.isEmpty()
                                      ? QStringList{QStringLiteral("xcb"), QStringLiteral("wayland")}
                                      : Check.Platforms;
    QStringList reasons;
    for (const QString& platform : platforms) {
        QString reason;
        switch (KindOf(platform)) {
        case TKind::X11:
            reason = XReason(Check);
            break;
        case TKind::Wayland:
            reason = WaylandReason(Check);
            break;
        case TKind::Other:
            return {};
        }
        if (reason.isEmpty())
            return {};
        // "wayland;wayland-egl" would otherwise give the same sentence twice.
        if (!reasons.contains(reason))
            reasons << reason;
    }
    return reasons.join(QStringLiteral("; "));
}

// Answers only when the user named no platform, X has a reason against it and Wayland has none. A
// platform chosen by the user is not overridden.
QString FallbackPlatform(const TDisplayCheck& Check) {
    if (!Check.Platforms.isEmpty() || XReason(Check).isEmpty() || !WaylandReason(Check).isEmpty())
        return {};
    return QStringLiteral("wayland");
}

bool SocketAnswers(const QString& Path) {
    const QByteArray name = Path.toLocal8Bit();
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The name must be shorter than sun_path, which leaves room for the terminating zero of a file
    // name. The zeroed structure supplies that byte.
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    // An abstract name starts with a zero byte and is exactly as long as the length says, so a
    // counted terminator would make it a different name. "@/tmp/.X11-unix/X0" counts 18 bytes;
    // "/tmp/.X11-unix/X0" counts 17 and its zero.
    if (name.startsWith('@'))
        address.sun_path[0] = '\0';
    else
        ++length; // the file name's terminating zero
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // A successful connect is the whole test; nothing is sent, and UniqueFd closes the socket on
    // return.
    return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

// To be called before the application object is made: Qt reads QT_QPA_PLATFORM while that is
// built, and the core application below must be the only one.
void RequireDisplay(int ArgC, char** ArgV) {
    QStringList arguments;
    for (int i = 0; i < ArgC; ++i)
        arguments << QString::fromLocal8Bit(ArgV[i]);
    const TDisplayCheck check = DisplayCheckFor(arguments);
    if (MissingDisplay(check).isEmpty()) {
        const QString fallback = FallbackPlatform(check);
        if (!fallback.isEmpty())
            qputenv("QT_QPA_PLATFORM", fallback.toLocal8Bit());
        return;
    }
    {
        // A core application object needs no display; with it the text comes in the user's language.
        QCoreApplication core(ArgC, ArgV);
        const TTranslations translations(TTranslations::WholeLanguage);
        const QString text = QCoreApplication::translate("Display", "tarvenox: no display to show the window "
                                                                    "on (%1).\n")
                                 .arg(MissingDisplay(check));
        // MissingDisplay was asked again above, since its first answer was worded before the
        // translations were loaded.
        std::fputs(text.toLocal8Bit().constData(), stderr);
        // Needed before _Exit, which need not write out buffered output.
        std::fflush(nullptr);
    }
    std::_Exit(1);
}
