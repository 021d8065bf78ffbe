#pragma once
// Test-only settings of the output file streams. The bodies are in FileStream.cpp and
// FileWriteBehind.cpp, which include this header, so that a body and its declaration cannot drift apart.

#include <chrono>
#include <functional>

namespace FileStreamTesting {
// How long a gathered byte may wait before the writing thread writes it out, for the streams made from
// now on (200 ms unless set).
void SetStallTime(std::chrono::milliseconds Time) noexcept;
// Runs Hook on a stream's writing thread each time the time for the gathered bytes has run out, after
// the thread has let go of its own lock and before it asks the stream for those bytes: a hook that
// waits holds the thread exactly there while the stream goes on. An empty Hook removes it. Hook may be
// called on several streams' threads at once.
void SetBeforeStall(std::function<void()> Hook);
// Whether DigestWith takes a digest, for the streams asked from now on (on unless set): off, it asks for
// nothing and HexDigest stays "", so that a benchmark can time the same download without the digest.
void SetDigests(bool On) noexcept;
} // namespace FileStreamTesting
