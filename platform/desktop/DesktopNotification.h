#pragma once
// Desktop notifications (org.freedesktop.Notifications) under the program's name and icon, for what
// happens while nobody looks at its window. Without a session bus, or a notification service on it,
// nothing is shown and nothing is said.

#include <QString>
#include <QUrl>
#include <functional>
#include <string>

class TForm;

class TDesktopNotification {
public:
    // Shows Summary with Body in a notification unless Form is the active window, whose own display
    // is enough then. Returns at once: the service's answer is not waited for.
    static void ShowWhileAway(const TForm& Form, const std::string& Summary, const std::string& Body);
    // Shows it whatever the windows.
    static void Show(const std::string& Summary, const std::string& Body);
    // As ShowWhileAway, for a file that has arrived: the body names its full path, and the notification
    // offers to open it ("Otwórz") or to show it in its folder ("Pokaż w folderze": the file manager's
    // org.freedesktop.FileManager1.ShowItems, else the folder opened).
    static void ShowFileWhileAway(const TForm& Form, const std::string& Summary, const std::string& Path);

    // Shows File in its folder: the file manager's org.freedesktop.FileManager1.ShowItems, else the
    // folder opened through OpenUrl. Returns at once.
    static void ShowInFolder(const QString& File);

    // Opens a file or folder in the desktop's program for it; tests replace it.
    static std::function<bool(const QUrl&)> OpenUrl;
    // What the actions are called in the notification service's ActionInvoked signal.
    static constexpr const char* OpenAction = "open";
    static constexpr const char* ShowInFolderAction = "show-in-folder";
};
