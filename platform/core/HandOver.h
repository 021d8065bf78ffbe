#pragma once
// The hand-over of a routine from another thread to the UI thread, which runs it while the caller
// waits: what TThread::Synchronize is built on.

#include <chrono>
#include <cstddef>
#include <functional>

namespace HandOver {

// From a thread other than the UI thread: runs Method on the UI thread and waits for it; an exception
// of Method is raised again here.
void Call(const std::function<void()>& Method);

// On the UI thread: runs the routines waiting, for at most one slice of time. MayWatch: keep watching
// for more for a while once there are none (from the event loop; not from a loop that waits for a
// thread's end).
void Serve(bool MayWatch);

// What the tests look at: routines queued and not yet started; whether either side watches at all on
// this machine; how long the calling thread, and the UI thread, watch at present; how many times
// callers have moved off the UI thread's processor.
std::size_t Pending() noexcept;
bool Watches() noexcept;
std::chrono::nanoseconds CallerWatch() noexcept;
std::chrono::nanoseconds UiWatch() noexcept;
std::size_t Moves() noexcept;

} // namespace HandOver
