#pragma once
// The UI thread's message queue, for code that must wait on the UI thread while the UI keeps going.

namespace Messages {

// Takes every message pending on the UI thread's queue and dispatches it; returns when none is left.
void ProcessMessages();
// Sleeps until a message is pending on the UI thread's queue, then dispatches what is pending.
void WaitAndProcessMessages();

} // namespace Messages
