#pragma once
// Hooks into the thread class for the tests only. The header belongs to the tv_thread_testing target,
// which only tests link; the program never sees these declarations.

#include <chrono>
#include <cstddef>

namespace ThreadTesting {

// Makes the next thread creation fail as if the system had returned Error (an errno value).
void FailNextCreation(int Error) noexcept;
// How many hand-over requests are queued for the UI thread and not yet taken.
std::size_t PendingHandOvers() noexcept;
// Whether the hand-over spins before blocking on this machine (it does not with a single usable CPU).
bool HandOverSpins() noexcept;
// How long the calling thread's next hand-over would watch for its routine to be done before it sleeps,
// from how long its recent routines took (also where spinning is off for want of CPUs).
std::chrono::nanoseconds CallerWatch() noexcept;
// How long the UI thread would watch for the next request after the queue runs dry, from how long
// recent requests were apart. On the UI thread only.
std::chrono::nanoseconds UiWatch() noexcept;
// How many times callers have moved themselves off the UI thread's processor so far.
std::size_t CallerMoves() noexcept;

} // namespace ThreadTesting
