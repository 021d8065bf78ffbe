#pragma once
// A download's progress on the program's taskbar entry, through the Unity launcher API
// (com.canonical.Unity.LauncherEntry), which KDE Plasma's task manager and GNOME's docks show.
// Without a session bus it does nothing.

#include <QVariantMap>
#include <cstdint>
#include <string>

class TTaskbarProgress {
public:
    TTaskbarProgress();

    // Shows Readed of TotalSize (none when TotalSize is 0 or less: 0 %). The entry is told only when the
    // whole percentage changes, or when the progress was hidden.
    void Show(int64_t Readed, int64_t TotalSize);
    // Hides the progress; does nothing when it is not shown.
    void Hide();
    // Hides the progress and waits (at most a second) until the bus has taken the message, for a
    // program about to end, whose queued messages would otherwise be lost.
    void HideNow();
    // Marks the entry as asking for attention (a failure while the user is elsewhere), or no longer.
    void SetUrgent(bool Value);
    bool Urgent() const noexcept { return FUrgent; }

    // The launcher entry's object path and the application it names, "application://ID.desktop".
    static std::string ObjectPath();
    static std::string ApplicationUri();

private:
    void Send(const QVariantMap& Properties);
    void Send(double Progress, bool Visible);

    int FPercent = -1; // -1: hidden
    bool FUrgent = false;
};
