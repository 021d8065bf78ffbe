#pragma once
// A thread class in the manner of the window toolkit's: created suspended and started by its owner,
// a stop request the body polls, a synchronous hand-over to the UI thread, and a termination
// notification that runs on the UI thread. The UI thread is Qt's main thread and its event loop.

#include "platform/core/Classes.h"
#include "platform/core/SysUtils.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class EThread : public Exception {
public:
    using Exception::Exception;
};

class TThread : public TObject {
public:
    // Creates the thread; when CreateSuspended is false it is started at once, so the body may begin
    // before a derived class's constructor has finished: a class whose body uses its own members
    // creates it suspended and calls Start.
    // Raises EThread("Thread creation error: %s") with the system's message when it cannot be made.
    explicit TThread(bool CreateSuspended);
    // A started thread that is not free-on-terminate is stopped (Terminate) and waited for, as by
    // WaitFor; the derived parts are gone by then, so a class whose body uses its own members stops
    // and waits in its own destructor. A thread never started ends without running its body or its
    // termination step. Never call it on a free-on-terminate thread that has been started.
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Lets a suspended thread run. Raises EThread("Thread Error: %s (%d)") when it cannot be started
    // (for instance when it already was).
    void Start();
    // Only sets the stop flag that Execute polls; never waits.
    void Terminate() noexcept { FTerminated.store(true); }
    // Blocks until the body and the termination notification have finished (not for free-on-terminate
    // threads). On the UI thread it keeps serving hand-overs and dispatching the other events while it
    // waits, so a thread that needs the UI thread can still finish; any handler may run meanwhile.
    // Raises EThread("Thread Error: %s (%d)") for a thread never started, or when called by the
    // thread itself.
    void WaitFor();

    // Set before Start: the thread object deletes itself, on its own thread, after its termination
    // notification has been handled.
    bool FreeOnTerminate = false;

    // The termination notification, Sender = this thread; set and cleared on the UI thread only.
    void SetOnTerminate(TNotifyEvent Handler);
    const TNotifyEvent& OnTerminate() const noexcept { return FOnTerminate; }

    // True on the UI thread (Qt's main thread; before a QCoreApplication exists, the thread that
    // loaded the program).
    static bool IsMainThread() noexcept;
    // Runs Method on the UI thread and waits for it, asleep and without a time limit; runs it directly
    // when called on the UI thread. An exception raised by Method is raised again in the caller.
    static void Synchronize(const std::function<void()>& Method);
    // Gives the calling thread a name that debuggers and top -H show (the first 15 characters).
    static void NameThreadForDebugging(const std::string& Name) noexcept;

protected:
    virtual void Execute() = 0;
    // The termination step, run on the thread after Execute: when a termination handler is attached
    // it hands the notification over to the UI thread, where the handler is looked up again.
    virtual void DoTerminate();
    bool Terminated() const noexcept { return FTerminated.load(); }

private:
    struct Impl;
    void Run() noexcept;

    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FOnTerminateAssigned{false};
    TNotifyEvent FOnTerminate;
    std::unique_ptr<Impl> FImpl;
};
