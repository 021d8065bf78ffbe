#pragma once
// The hand-over of routines from other threads to the UI thread: what TThread::Synchronize and the
// replay of a download's progress are built on. Routines run on the UI thread in the order they were
// handed over, each from a wake-up posted to the UI thread's event loop.

#include <functional>

namespace HandOver {

// From a thread other than the UI thread: runs Method on the UI thread and sleeps until it has run;
// an exception of Method is raised again here.
void Call(const std::function<void()>& Method);

// From any thread: queues Method to run once on the UI thread and returns at once.
void Post(std::function<void()> Method);

// On the UI thread: runs the routines queued, for at most one slice of time; the rest keep their
// wake-up. For a loop on the UI thread that waits for a thread's end without an event loop.
void Serve();

} // namespace HandOver
