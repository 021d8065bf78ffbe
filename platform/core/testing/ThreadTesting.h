#pragma once
// Hooks into the thread class and its hand-over for the tests only. The header belongs to the
// tv_thread_testing target, which only tests link; the program never sees these declarations.

#include <cstddef>

namespace ThreadTesting {

// Makes the next thread creation fail as if the system had returned Error (an errno value).
void FailNextCreation(int Error) noexcept;
// How many routines are queued for the UI thread and not yet taken.
std::size_t PendingHandOvers() noexcept;

} // namespace ThreadTesting
