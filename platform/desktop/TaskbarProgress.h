#pragma once
// A download's progress on the program's taskbar entry, through the Unity launcher API
// (com.canonical.Unity.LauncherEntry), which KDE Plasma's task manager and GNOME's docks show.
// Without a session bus it does nothing. The program has one entry; each object is one download's
// share of it (the catalogue's, the portal page's): the entry shows the bytes of all that are shown
// together, and is hidden when the last of them hides. For the UI thread only.

#include <QVariantMap>
#include <cstdint>
#include <string>

class TTaskbarProgress {
public:
    TTaskbarProgress();
    // Hides this share.
    ~TTaskbarProgress();
    TTaskbarProgress(const TTaskbarProgress&) = delete;
    TTaskbarProgress& operator=(const TTaskbarProgress&) = delete;

    // Shows Readed of TotalSize (none when TotalSize is 0 or less: 0 %). The entry is told only when the
    // whole percentage of all shares changes, or when it was hidden.
    void Show(int64_t Readed, int64_t TotalSize);
    // Hides this share, and the entry's progress when no other share is shown; does nothing when
    // this one is not shown.
    void Hide();
    // Hides the progress and waits (at most a second) until the bus has taken the message, for a
    // program about to end, whose queued messages would otherwise be lost.
    void HideNow();
    // Marks the entry as asking for attention (a failure while the user is elsewhere), or no longer;
    // the mark is the entry's, whichever share sets it.
    void SetUrgent(bool Value);
    bool Urgent() const noexcept;

    // The launcher entry's object path and the application it names, "application://ID.desktop".
    static std::string ObjectPath();
    static std::string ApplicationUri();

private:
    friend struct TTaskbarProgressEntry;
    bool FShown = false;
    int64_t FReaded = 0;
    int64_t FTotal = 0;
};
