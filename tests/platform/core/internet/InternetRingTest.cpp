#include "platform/core/internet/InternetRing.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using InternetImpl::ByteRing;

char PatternAt(uint64_t Position) {
    return static_cast<char>((Position * 7 + Position / 251) & 0xff);
}

// Puts and takes of every awkward size, at every offset the ring comes to, across its end: what comes
// out is what went in, in order.
TEST(ByteRing, HandsOutWhatWasPutAcrossItsEnd) {
    constexpr size_t Capacity = 4096;
    ByteRing ring(Capacity);
    const size_t puts[] = {1, 15, 16, 17, 63, 64, 65, 100, 127, 1000, 1025, 4000, 4096, 3};
    const size_t takes[] = {1025, 1, 64, 4096, 17, 333};
    uint64_t put = 0, taken = 0;
    std::vector<char> in(Capacity), out(Capacity);
    for (int round = 0; round < 200; ++round) {
        const size_t n = std::min(puts[round % std::size(puts)], ring.room());
        for (size_t i = 0; i < n; ++i)
            in[i] = PatternAt(put + i);
        ring.put(in.data(), n);
        put += n;
        ASSERT_EQ(ring.size(), put - taken);
        const size_t got = ring.take(out.data(), takes[round % std::size(takes)]);
        for (size_t i = 0; i < got; ++i)
            ASSERT_EQ(out[i], PatternAt(taken + i)) << "byte " << taken + i << ", round " << round;
        taken += got;
        ASSERT_EQ(ring.takenTotal(), taken);
    }
    EXPECT_GT(taken, 20 * Capacity) << "the ring went round many times";
}

// One writing and one reading thread, as the internet client runs it.
TEST(ByteRing, CarriesAStreamBetweenTwoThreads) {
    constexpr uint64_t Total = 8 * 1024 * 1024;
    ByteRing ring(64 * 1024);
    std::thread writer([&ring] {
        std::vector<char> piece(5000);
        for (uint64_t put = 0; put < Total;) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>({ring.room(), piece.size(), Total - put}));
            for (size_t i = 0; i < n; ++i)
                piece[i] = PatternAt(put + i);
            ring.put(piece.data(), n);
            put += n;
        }
    });
    std::vector<char> out(1025);
    uint64_t taken = 0, wrong = 0;
    while (taken < Total) {
        const size_t got = ring.take(out.data(), out.size());
        for (size_t i = 0; i < got; ++i)
            wrong += out[i] != PatternAt(taken + i);
        taken += got;
    }
    writer.join();
    EXPECT_EQ(wrong, 0u);
}

} // namespace
