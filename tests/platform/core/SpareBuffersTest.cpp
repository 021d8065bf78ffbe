/*
 * Follows byte buffers through the Take and Give of a shared store, recognising a block by its
 * data address when it comes back. What one test gives back stays for the next, so the tests
 * compare addresses, or a Kept count read at their start, and do not expect an empty store.
 */
#include "platform/core/SpareBuffers.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Each test asks for sizes of its own, so that what another test left kept never answers it.
constexpr std::size_t KiB = 1024;

// A block given back on one thread is the block the next ask of its size gets, on another thread.
TEST(SpareBuffers, ABlockGivenBackOnOneThreadServesTheNextOnAnother) {
    const char* first = nullptr;
    std::thread([&first] {
        std::vector<char> block = SpareBuffers::Take(300 * KiB);
        // A thousand bytes fit the capacity, so no reallocation moves the block, and the later
        // check for an empty buffer has old contents to find gone.
        block.assign(1000, 'x');
        first = block.data();
        SpareBuffers::Give(block);
        EXPECT_EQ(block.capacity(), 0u) << "a given buffer keeps no memory of its own";
    }).join();
    std::vector<char> again = SpareBuffers::Take(300 * KiB);
    EXPECT_EQ(again.data(), first);
    EXPECT_TRUE(again.empty());
    EXPECT_GE(again.capacity(), 300 * KiB);
    SpareBuffers::Give(again);
}

TEST(SpareBuffers, AnAskIsServedOnlyByABlockOfItsOwnSize) {
    std::vector<char> kept = SpareBuffers::Take(700 * KiB);
    const char* keptData = kept.data();
    SpareBuffers::Give(kept);
    struct Row {
        const char* name;
        std::size_t ask;
        bool served;
    };
    const Row rows[] = {
        {"larger than the block", 701 * KiB, false},
        {"half of it or less", 350 * KiB, false},
        {"just over half", 351 * KiB, true},
        {"too small to keep", 60 * KiB, false},
    };
    // Each buffer goes back at the end of its row, so the 700 KiB block is there again after the
    // 351 KiB row took it.
    for (const Row& row : rows) {
        std::vector<char> got = SpareBuffers::Take(row.ask);
        EXPECT_GE(got.capacity(), row.ask) << row.name;
        EXPECT_EQ(got.data() == keptData, row.served) << row.name;
        SpareBuffers::Give(got);
    }
}

TEST(SpareBuffers, KeepsNoSmallBlocksAndNoMoreThanItsBound) {
    const std::size_t before = SpareBuffers::Kept();
    std::vector<char> small = SpareBuffers::Take(SpareBuffers::MinKept - 1);
    SpareBuffers::Give(small);
    EXPECT_EQ(SpareBuffers::Kept(), before);

    std::vector<std::vector<char>> many;
    // All blocks are held before the first is given back; otherwise one block would go round and
    // the store would not fill up.
    for (std::size_t bytes = 0; bytes <= SpareBuffers::MaxKept; bytes += 900 * KiB)
        many.push_back(SpareBuffers::Take(900 * KiB));
    for (std::vector<char>& block : many)
        SpareBuffers::Give(block);
    EXPECT_LE(SpareBuffers::Kept(), SpareBuffers::MaxKept);
    EXPECT_GT(SpareBuffers::Kept(), SpareBuffers::MaxKept - 900 * KiB);
}

} // namespace
