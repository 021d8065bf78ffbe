#pragma once
// A byte ring of a fixed capacity between one writing and one reading thread, without a lock: the
// writer publishes what it put with its end position, the reader what it took with its start
// position. The memory is taken by the writer's first put, and kept for another ring afterwards.

#include "platform/core/SpareBuffers.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#include <vector>

namespace InternetImpl {

class ByteRing {
public:
    explicit ByteRing(size_t Capacity) : capacity_(Capacity) {}
    ~ByteRing() { SpareBuffers::Give(data_); }
    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    size_t capacity() const { return capacity_; }
    // Bytes put so far (the writer's end position) and taken so far (the reader's start position).
    uint64_t putTotal() const { return end_.load(std::memory_order_seq_cst); }
    uint64_t takenTotal() const { return start_.load(std::memory_order_seq_cst); }
    size_t size() const { return static_cast<size_t>(putTotal() - takenTotal()); }

    // The writer: room for N more bytes, and putting them (N must fit).
    size_t room() const { return capacity_ - size(); }
    void put(const char* Data, size_t N) {
        if (data_.empty()) {
            data_ = SpareBuffers::Take(capacity_);
            data_.resize(capacity_);
        }
        const uint64_t end = end_.load(std::memory_order_relaxed);
        const size_t at = static_cast<size_t>(end % capacity_);
        const size_t first = std::min(N, capacity_ - at);
        StreamCopy(data_.data() + at, Data, first);
        StreamCopy(data_.data(), Data + first, N - first);
        end_.store(end + N, std::memory_order_seq_cst);
    }

    // The reader: takes up to N bytes; returns how many.
    size_t take(char* Out, size_t N) {
        const uint64_t start = start_.load(std::memory_order_relaxed);
        const uint64_t end = end_.load(std::memory_order_acquire);
        N = std::min<size_t>(N, static_cast<size_t>(end - start));
        if (N == 0)
            return 0;
        const size_t at = static_cast<size_t>(start % capacity_);
        const size_t first = std::min(N, capacity_ - at);
        std::memcpy(Out, data_.data() + at, first);
        std::memcpy(Out + first, data_.data(), N - first);
        start_.store(start + N, std::memory_order_seq_cst);
        FetchAhead(start + N, end);
        return N;
    }

private:
    static constexpr uint64_t kLine = 64;
    static constexpr uint64_t kFetchAhead = 4096;

    // The reader asks for the lines of the next bytes already put, up to kFetchAhead past From, each
    // line once. The writer's copy went out to memory, so every take would otherwise wait for its
    // lines one after another (about half the time of a 1025-byte take); asked for now, they are in
    // this thread's cache by the next take.
    void FetchAhead(uint64_t From, uint64_t End) {
        uint64_t at = std::max(fetched_, From & ~(kLine - 1));
        const uint64_t until = std::min(End, From + kFetchAhead);
        for (; at < until; at += kLine)
            __builtin_prefetch(data_.data() + at % capacity_, 0, 3);
        fetched_ = at;
    }
    // Copies past this thread's caches, straight towards memory: writing through the cache would first
    // fetch each line from the reader's, where it was last read. The fence puts the copy before the
    // publication that follows.
    static void StreamCopy(char* To, const char* From, size_t N) {
#if defined(__x86_64__)
        while (N > 0 && (reinterpret_cast<uintptr_t>(To) & 15) != 0) {
            *To++ = *From++;
            --N;
        }
        for (; N >= 64; N -= 64, To += 64, From += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(To), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(To + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(To + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(To + 48), d);
        }
        std::memcpy(To, From, N);
        _mm_sfence();
#else
        std::memcpy(To, From, N);
#endif
    }

    const size_t capacity_;
    std::vector<char> data_; // written once by the writer before its first publication
    alignas(64) std::atomic<uint64_t> end_{0};
    alignas(64) std::atomic<uint64_t> start_{0};
    uint64_t fetched_ = 0; // the reader's: where its fetching ahead has come to
};

} // namespace InternetImpl
