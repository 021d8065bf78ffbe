#pragma once
// Test-only hooks into the thread class, its hand-over and the progress queue; the bodies are in
// Thread.cpp, HandOver.cpp and ProgressQueue.cpp, since they read those files' private state. Only tests
// link the tv_thread_testing target that offers this header.

#include <cstddef>
#include <functional>

namespace ThreadTesting {

// Makes the next thread creation fail as if the system had returned Error (an errno value).
void FailNextCreation(int Error) noexcept;
// How many routines are queued for the UI thread and not yet taken.
std::size_t PendingHandOvers() noexcept;

// On the UI thread: Hook runs, on the UI thread, each time a progress replay has found its queue empty
// and is about to let go of its wake-up, before it looks at the queue once more. An empty Hook removes it.
void SetProgressReplayIdleHook(std::function<void()> Hook);
// How many progress queues still exist, counting those whose queue object is gone while a replay posted
// for them, or its look again, has not run yet. None once every queue's routines have run out.
std::size_t LiveProgressQueues() noexcept;

} // namespace ThreadTesting
