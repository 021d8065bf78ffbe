#pragma once
// Keeps the computer awake while a download runs. For the life of the object the program holds a lock
// against sleep: logind's (org.freedesktop.login1 on the system bus), or where logind gives none (no
// system bus, a sandbox, a session not allowed to) the desktop portal's (org.freedesktop.portal.Inhibit
// on the session bus). Nothing waits for the services: the object asks and returns, and the lock is
// held from their answer on; an object gone before the answer gives the lock back as it arrives.
// Without either service nothing is held and nothing is said (a debug line in the "tarvenox.sleep"
// category at most). For the UI thread only.

#include <QString>
#include <memory>

class TSleepInhibitor {
public:
    TSleepInhibitor();
    // Gives the lock back: logind's by closing its descriptor, the portal's by closing its request.
    ~TSleepInhibitor();
    TSleepInhibitor(const TSleepInhibitor&) = delete;
    TSleepInhibitor& operator=(const TSleepInhibitor&) = delete;

    // Who holds the lock and why, as the system shows it to the user ("systemd-inhibit --list", the
    // desktop's power settings): "Tarvenox", and a download's reason in the user's language.
    static QString Who();
    static QString Why();

private:
    struct TState;
    std::shared_ptr<TState> FState;
};
