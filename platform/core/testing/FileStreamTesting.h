#pragma once
// Test-only settings of the output file streams; the bodies are in FileStream.cpp.

#include <chrono>

namespace FileStreamTesting {
// How long a gathered byte may wait before the writing thread writes it out, for the streams made from
// now on (200 ms unless set).
void SetStallTime(std::chrono::milliseconds Time) noexcept;
} // namespace FileStreamTesting
