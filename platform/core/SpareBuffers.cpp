#include "platform/core/SpareBuffers.h"

#include <mutex>

namespace {

struct Store {
    std::mutex Lock;
    std::vector<std::vector<char>> Buffers; // reserved for as many as MaxKept can hold
    std::size_t Bytes = 0;
};

// Never destroyed, so that a buffer given back while the process exits still finds it.
Store& TheStore() {
    static Store* const store = new Store;
    return *store;
}

} // namespace

std::vector<char> SpareBuffers::Take(std::size_t Capacity) {
    std::vector<char> buffer;
    if (Capacity >= MinKept) {
        Store& store = TheStore();
        std::lock_guard lock(store.Lock);
        for (auto it = store.Buffers.begin(); it != store.Buffers.end(); ++it) {
            if (it->capacity() >= Capacity && it->capacity() / 2 < Capacity) {
                buffer = std::move(*it);
                store.Buffers.erase(it);
                store.Bytes -= buffer.capacity();
                return buffer;
            }
        }
    }
    buffer.reserve(Capacity);
    return buffer;
}

void SpareBuffers::Give(std::vector<char>& Buffer) noexcept {
    std::vector<char> given = std::move(Buffer);
    Buffer = {};
    given.clear();
    const std::size_t size = given.capacity();
    if (size < MinKept)
        return;
    Store& store = TheStore();
    std::lock_guard lock(store.Lock);
    if (store.Bytes + size > MaxKept)
        return; // freed on return, once the lock is let go
    if (store.Buffers.capacity() == 0)
        try {
            store.Buffers.reserve(MaxKept / MinKept);
        } catch (const std::bad_alloc&) {
            return;
        }
    store.Buffers.push_back(std::move(given));
    store.Bytes += size;
}

std::size_t SpareBuffers::Kept() noexcept {
    Store& store = TheStore();
    std::lock_guard lock(store.Lock);
    return store.Bytes;
}
