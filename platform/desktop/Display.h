#pragma once
// Whether the window system that the program would show its window on can be reached, asked before
// the application object is made: Qt's window system plugins end the process with an abort when they
// find no display, where the program says so and ends with exit code 1.

#include <QString>
#include <QStringList>

struct TDisplayCheck {
    // The window system plugins to try, in order (-platform, else QT_QPA_PLATFORM); empty: Qt's own
    // choice, the X server.
    QStringList Platforms;
    // The X display (-display, else DISPLAY), the Wayland socket (WAYLAND_DISPLAY, else "wayland-0"),
    // the folder it lies in (XDG_RUNTIME_DIR), and whether the parent handed over a Wayland
    // connection (WAYLAND_SOCKET).
    QString XDisplay;
    QString WaylandDisplay;
    QString RuntimeDir;
    bool WaylandSocket = false;
};

// What the program's arguments (the program's name first) and environment say of the display.
TDisplayCheck DisplayCheckFor(const QStringList& Arguments);

// Why no window can be shown ("DISPLAY is not set", "no X server answers at :5"), in the user's
// language; empty when one of the plugins to try has its display, or needs none (offscreen, vnc, ...).
QString MissingDisplay(const TDisplayCheck& Check);

// "wayland" when Qt's own choice is left (no plugin named), the X server does not answer and a
// Wayland compositor does; empty otherwise.
QString FallbackPlatform(const TDisplayCheck& Check);

// Whether a server takes connections on the local socket at Path ('@' first: Linux's abstract names).
bool SocketAnswers(const QString& Path);

// To be called after the command line has been read and before the application object is made: when
// no display can be reached, says so on standard error and ends the process with exit code 1; when
// only Wayland can be, sets QT_QPA_PLATFORM to it.
void RequireDisplay(int ArgC, char** ArgV);
