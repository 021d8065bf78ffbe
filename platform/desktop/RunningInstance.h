#pragma once
// One window per session: the first start of the program takes its desktop ID as a name on the
// session bus and answers org.freedesktop.Application's Activate there; a later start finds the name
// taken, asks its owner to activate, and is to end. Without a session bus every start runs, as each
// has its own window.

#include <QObject>
#include <functional>
#include <memory>

class TRunningInstance {
public:
    enum TRole {
        First,     // this start runs the program; Activate calls come to OnActivate
        HandedOver // a running program has been asked to show its window; this start is to end
    };

    // To be called once the application object exists.
    TRunningInstance();
    // Gives the name up.
    ~TRunningInstance();
    TRunningInstance(const TRunningInstance&) = delete;
    TRunningInstance& operator=(const TRunningInstance&) = delete;

    TRole Role() const noexcept { return FRole; }

    // Called on the UI thread when a later start asks for the window.
    std::function<void()> OnActivate;

    // The bus name (the desktop ID) and the object path under which it is answered
    // ("example.velquoria.tarvenox", "/example/velquoria/tarvenox").
    static QString BusName();
    static QString ObjectPath();

private:
    class TAdaptor;
    TRole FRole = First;
    std::unique_ptr<QObject> FObject;
};
