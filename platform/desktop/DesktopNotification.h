#pragma once
// Desktop notifications (org.freedesktop.Notifications) under the program's name and icon, for what
// happens while nobody looks at its window. Without a session bus, or a notification service on it,
// nothing is shown and nothing is said.

#include <string>

class TForm;

class TDesktopNotification {
public:
    // Shows Summary with Body in a notification unless Form is the active window, whose own display
    // is enough then. Returns at once: the service's answer is not waited for.
    static void ShowWhileAway(const TForm& Form, const std::string& Summary, const std::string& Body);
    // Shows it whatever the windows.
    static void Show(const std::string& Summary, const std::string& Body);
};
