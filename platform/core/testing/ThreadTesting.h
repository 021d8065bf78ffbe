#pragma once
// Test-only hooks into the thread class and its hand-over; the bodies are in Thread.cpp and
// HandOver.cpp, since they read those files' private state. Only tests link the tv_thread_testing
// target that offers this header.

#include <cstddef>

namespace ThreadTesting {

// Makes the next thread creation fail as if the system had returned Error (an errno value).
void FailNextCreation(int Error) noexcept;
// How many routines are queued for the UI thread and not yet taken.
std::size_t PendingHandOvers() noexcept;

} // namespace ThreadTesting
