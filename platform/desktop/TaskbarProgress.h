#pragma once
// A download's progress on the program's taskbar entry, through the Unity launcher API
// (com.canonical.Unity.LauncherEntry), which KDE Plasma's task manager and GNOME's docks show.
// Without a session bus it does nothing.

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

    // The launcher entry's object path and the application it names, "application://ID.desktop".
    static std::string ObjectPath();
    static std::string ApplicationUri();

private:
    void Send(double Progress, bool Visible);

    int FPercent = -1; // -1: hidden
};
