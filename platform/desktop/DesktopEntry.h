#pragma once
// The program's desktop entry: the name under which the desktop's menu, taskbar and notifications
// know it, a reverse-DNS name of the portal's domain ("example.velquoria.tarvenox"). Its launcher
// is ID.desktop, its icon and AppStream data carry the same name.

#include <string>

std::string DesktopEntryId();

// Tells the window system the desktop entry of the program's windows, so that they group with their
// launcher. To be called once the application object exists.
void UseDesktopEntry();
