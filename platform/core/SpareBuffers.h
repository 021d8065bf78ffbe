#pragma once
// Large buffers kept for the next one who asks for one of the same size. Every download runs on
// threads of its own, and a block freed by one of them stays resident in the allocator's heap for
// that thread, where a later thread seldom finds it: a process that downloads again and again would
// hold more and more of them. Kept here, the same few blocks serve every download.

#include <cstddef>
#include <vector>

class SpareBuffers {
public:
    // Blocks smaller than this are not worth keeping; at most MaxKept bytes are kept in all.
    static constexpr std::size_t MinKept = 64 * 1024;
    static constexpr std::size_t MaxKept = 8 * 1024 * 1024;

    // An empty buffer with room for at least Capacity bytes (and less than twice that): a kept one
    // when there is one, else a new one. Raises std::bad_alloc as reserve does.
    static std::vector<char> Take(std::size_t Capacity);
    // Keeps Buffer's memory for a later Take, or frees it when that would go past MaxKept; leaves
    // Buffer empty without room.
    static void Give(std::vector<char>& Buffer) noexcept;
    // Bytes kept now.
    static std::size_t Kept() noexcept;
};
