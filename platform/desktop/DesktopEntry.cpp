/*
 * Supplies one desktop ID, as a string and to Qt's GUI application.
 */
#include "platform/desktop/DesktopEntry.h"

#include <QGuiApplication>
#include <QString>

std::string DesktopEntryId() {
    return TARVENOX_DESKTOP_ID;
}

void UseDesktopEntry() {
    QGuiApplication::setDesktopFileName(QStringLiteral(TARVENOX_DESKTOP_ID));
}
