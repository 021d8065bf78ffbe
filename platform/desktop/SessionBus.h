#pragma once
// The desktop session's message bus, as the taskbar and the notifications reach it.

#include <QDBusConnection>
#include <optional>

// The program's own connection to the session bus, made on first use; nothing when the session has
// no bus. A missing bus is not looked for again and is never reported: the program works without it.
// The bus is not started on demand either (no D-Bus autolaunch), so a session without one stays so.
std::optional<QDBusConnection> SessionBus();
