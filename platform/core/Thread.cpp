#include "platform/core/Thread.h"

#include "platform/core/HandOver.h"
#include "platform/core/testing/ThreadTesting.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace {

// The thread that ran static initialisation: the UI thread while no Qt application object exists.
const pthread_t gLoaderThread = pthread_self();

std::atomic<int> gFailNextCreation{0};

// Set on the threads of TThread objects, which are never the UI thread: they then need not ask Qt
// which thread they are on.
thread_local bool tOnOwnThread = false;

std::string ThreadErrorText(int Error) {
    return Format("Thread Error: %s (%d)", SysErrorMessage(Error).c_str(), Error);
}

void WakeUiThread() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

} // namespace

struct TThread::Impl {
    pthread_t Handle{};

    std::mutex GateLock;
    std::condition_variable Gate;
    bool Open = false; // started, or released to end; under GateLock
    bool Skip = false; // released by the destructor without a start: run nothing; under GateLock

    std::atomic<bool> Finished{false};
    std::atomic<bool> UiWaiting{false};
    std::mutex FinishLock;
    std::condition_variable FinishCv;

    std::mutex JoinLock;
    bool Joined = false; // under JoinLock

    static void* Entry(void* Self) {
        static_cast<TThread*>(Self)->Run();
        return nullptr;
    }

    bool IsOwnThread() const noexcept { return pthread_equal(pthread_self(), Handle) != 0; }

    void Join() noexcept {
        std::lock_guard lock(JoinLock);
        if (!Joined) {
            pthread_join(Handle, nullptr);
            Joined = true;
        }
    }

    // On the UI thread: waits for the end of the thread while serving its hand-overs and the other
    // events, so a thread that needs the UI thread on its way out can still finish.
    void WaitServing() {
        UiWaiting.store(true);
        while (!Finished.load()) {
            HandOver::Serve();
            if (QCoreApplication::instance()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            } else {
                std::unique_lock lock(FinishLock);
                FinishCv.wait_for(lock, std::chrono::milliseconds(1), [this] { return Finished.load(); });
            }
        }
        UiWaiting.store(false);
    }
};

TThread::TThread(bool CreateSuspended) : FImpl(std::make_unique<Impl>()) {
    int error = gFailNextCreation.exchange(0);
    if (error == 0)
        error = pthread_create(&FImpl->Handle, nullptr, &Impl::Entry, this);
    if (error != 0)
        throw EThread(Format("Thread creation error: %s", SysErrorMessage(error).c_str()));
    // The body may then start before a derived class's constructor has finished: classes with a body
    // that uses their own members create the thread suspended and start it themselves.
    if (!CreateSuspended)
        Start();
}

TThread::~TThread() {
    Impl& d = *FImpl;
    if (d.IsOwnThread())
        return; // deleting itself at its end (free-on-terminate); it is detached
    bool neverStarted = false;
    {
        std::lock_guard lock(d.GateLock);
        neverStarted = !d.Open;
        if (neverStarted) {
            // The derived parts are gone already: let the thread end without touching them.
            d.Skip = true;
            d.Open = true;
            d.Gate.notify_one();
        }
    }
    if (!neverStarted) {
        Terminate();
        if (IsMainThread())
            d.WaitServing();
    }
    d.Join();
}

void TThread::Start() {
    Impl& d = *FImpl;
    std::lock_guard lock(d.GateLock);
    if (d.Open)
        throw EThread(ThreadErrorText(EINVAL));
    d.Open = true;
    // Notified under the lock: once it is released, a free-on-terminate thread may be gone.
    d.Gate.notify_one();
}

void TThread::WaitFor() {
    Impl& d = *FImpl;
    if (d.IsOwnThread())
        throw EThread(ThreadErrorText(EDEADLK));
    {
        std::lock_guard lock(d.GateLock);
        if (!d.Open || d.Skip)
            throw EThread(ThreadErrorText(EINVAL)); // it would never end
    }
    if (IsMainThread())
        d.WaitServing();
    d.Join();
}

void TThread::SetOnTerminate(TNotifyEvent Handler) {
    FOnTerminate = std::move(Handler);
    FOnTerminateAssigned.store(FOnTerminate.Assigned());
}

bool TThread::IsMainThread() noexcept {
    if (tOnOwnThread)
        return false;
    if (QCoreApplication* app = QCoreApplication::instance())
        return app->thread() == QThread::currentThread();
    return pthread_equal(pthread_self(), gLoaderThread) != 0;
}

void TThread::NameThreadForDebugging(const std::string& Name) noexcept {
    // The system keeps 15 characters and the terminating zero.
    char name[16] = {};
    Name.copy(name, sizeof name - 1);
    pthread_setname_np(pthread_self(), name);
}

void TThread::Synchronize(const std::function<void()>& Method) {
    if (IsMainThread())
        Method();
    else
        HandOver::Call(Method);
}

void TThread::DoTerminate() {
    if (!FOnTerminateAssigned.load())
        return;
    try {
        Synchronize([this] {
            // Looked up again: the owner may have cleared it since the flag was read.
            if (FOnTerminate.Assigned())
                FOnTerminate(this);
        });
    } catch (...) {
        // The handler's exception, handed back by Synchronize; the thread still has to finish.
    }
}

void TThread::Run() noexcept {
    tOnOwnThread = true;
    Impl& d = *FImpl;
    {
        std::unique_lock lock(d.GateLock);
        d.Gate.wait(lock, [&d] { return d.Open; });
        if (d.Skip)
            return;
    }
    if (!Terminated()) {
        try {
            Execute();
        } catch (...) {
            // A body that throws just ends; the termination step still follows.
        }
    }
    try {
        DoTerminate();
    } catch (...) {
    }
    if (FreeOnTerminate) {
        pthread_detach(pthread_self());
        delete this;
        return;
    }
    // A waiter may join as soon as this is seen; joining waits for this function to return, so d stays.
    d.Finished.store(true);
    { std::lock_guard lock(d.FinishLock); }
    d.FinishCv.notify_all();
    if (d.UiWaiting.load())
        WakeUiThread();
}

// Declared in testing/ThreadTesting.h, which only the tests' tv_thread_testing target offers.
void ThreadTesting::FailNextCreation(int Error) noexcept {
    gFailNextCreation.store(Error);
}
