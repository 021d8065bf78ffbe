#pragma once
// A worker's progress notifications on their way to the UI thread: the worker queues one record per
// notification and goes on; the UI thread replays the records in order, woken when the queue goes
// from empty to non-empty and looking again every millisecond while records keep coming. The worker
// waits only while the queue is full, or when it asks to (Drain), and then sleeps.

#include "platform/core/Classes.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

struct TProgressRecord {
    TObject* Sender = nullptr;
    int64_t TotalSize = 0;
    int64_t Readed = 0;
};

class TProgressQueue {
public:
    // About 1 MiB of body in 1025-byte reads.
    static constexpr std::size_t DefaultCapacity = 1024;

    // On the UI thread: Deliver gets each record once, in order. StopRequested is asked before each
    // record and after each delivery; once it holds, or once Deliver raises, the replay has ended:
    // nothing further is delivered, and OnEnded runs once. Capacity: a power of two.
    TProgressQueue(std::function<void(const TProgressRecord&)> Deliver, std::function<bool()> StopRequested,
                   std::function<void()> OnEnded, std::size_t Capacity = DefaultCapacity);
    // Closes the queue.
    ~TProgressQueue();
    TProgressQueue(const TProgressQueue&) = delete;
    TProgressQueue& operator=(const TProgressQueue&) = delete;

    // The rest from the worker, one thread. Push queues a record, first sleeping while Capacity records
    // wait (until half of them are replayed); false once the replay has ended, and the record dropped.
    bool Push(const TProgressRecord& Record);
    // Sleeps until every record pushed has been replayed, or the replay has ended.
    void Drain();
    bool Ended() const noexcept;
    // What Deliver raised, once it has ended the replay; null while the replay runs or when the stop
    // request ended it.
    std::exception_ptr Error() const noexcept;
    // From here on nothing is delivered, and none of the three routines runs again; waits for a
    // delivery running on the UI thread to return.
    void Close() noexcept;

private:
    struct State;
    std::shared_ptr<State> FState;
};
