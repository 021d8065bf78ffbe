#pragma once
// Writes a file's pieces on a thread of its own, oldest first, while the thread that fills them goes
// on: the system's copy into the page cache, and the start of the disk writing, leave the filling
// thread's path. At most Depth pieces wait at a time; a filling thread that gets that far ahead waits.
// A writing thread that has run out of work is woken once half that many wait, or for a Drain: each
// wake-up costs the filling thread a system call, and waking a processor that has gone idle.
// Armed, the writing thread also calls the owner back once a given time has passed, so that what the
// owner holds back (a piece not yet full) is handed over too; unarmed and idle, it never wakes.
//
// Every piece carries the place in the stream where it begins, and the writing thread writes them in
// the order they were queued; the owner queues them in the stream's order (see TFileStream).
//
// Given a Taken call-back, a second thread ("file digest") hands it every piece once it is stored, in
// the same order, while the writing thread goes on with the next: a digest of the file costs the
// writing thread nothing. At most Depth stored pieces wait for it; the writing thread waits rather
// than get further ahead. A Drain waits for it too.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class FileWriteBehind {
public:
    // Stores one piece, which begins At bytes into the stream; false when it could not store all of
    // it. Runs on the writing thread; the owner writes to the same file itself only after a Drain that
    // returned true.
    using Output = std::function<bool(const char* Bytes, std::size_t Count, std::uint64_t At)>;
    // What the owner's call-back on an armed timer did.
    enum class StallResult {
        Done, // handed over what it held back (with SubmitFromStall), or had nothing
        Busy, // could not look now: it is called again shortly
    };
    // Runs on the writing thread with nothing queued: hands over what the owner holds back.
    using Stalled = std::function<StallResult()>;
    // Runs on the digest thread with each piece stored, in the stream's order.
    using Taken = std::function<void(const char* Bytes, std::size_t Count)>;

    // Starts the writing thread, and the digest thread for OnTaken; raises std::system_error when it
    // cannot.
    FileWriteBehind(Output Out, std::size_t Depth, Stalled OnStall = {},
                    std::chrono::milliseconds StallTime = std::chrono::milliseconds(200), Taken OnTaken = {});
    // Writes what is still queued, then ends the thread.
    ~FileWriteBehind();
    FileWriteBehind(const FileWriteBehind&) = delete;
    FileWriteBehind& operator=(const FileWriteBehind&) = delete;

    // Queues Full, which begins At bytes into the stream, waiting while Depth pieces wait, and hands
    // back an empty buffer of the same capacity in its place. False once a write has failed: from then
    // on nothing more is written, and what was queued is dropped.
    bool Submit(std::vector<char>& Full, std::uint64_t At);
    // The same for the owner's Stalled call-back, on the writing thread itself: queued at once, past
    // Depth if need be (the thread that makes room is this one), and written without waiting for more.
    bool SubmitFromStall(std::vector<char>& Part, std::uint64_t At);
    // Waits until every queued piece is written (and taken by OnTaken), for at most Limit; true when
    // all of them were.
    bool Drain(std::chrono::milliseconds Limit = std::chrono::milliseconds::max());
    // Has OnStall called once StallTime has passed from now, after what is queued by then; a timer
    // set before is moved to then.
    void Arm();

private:
    struct Piece {
        std::vector<char> bytes;
        std::uint64_t at = 0;
    };
    void Run();
    void Queue(std::vector<char>& Bytes, std::uint64_t At);
    void CallStalled(std::unique_lock<std::mutex>& Lock);
    void WriteQueued(std::unique_lock<std::mutex>& Lock);
    void HandToTaken(std::unique_lock<std::mutex>& Lock, std::vector<char>&& Stored);
    void RunTaken();
    void StopTaken() noexcept;
    bool Idle() const { return FQueue.empty() && !FWriting && FToTake.empty() && !FTaking; }

    Output FOut;
    Stalled FOnStall;
    Taken FOnTaken;
    const std::chrono::milliseconds FStallTime;
    const std::size_t FDepth;
    const std::size_t FWakeAt; // queued pieces that wake an idle writing thread
    std::mutex FLock;
    std::condition_variable FQueued;  // for the writing thread: a piece came, a timer, or the end
    std::condition_variable FWritten; // for the filling thread: room in the queue, or all written
    std::deque<Piece> FQueue;
    std::vector<std::vector<char>> FSpare; // written buffers, to be filled again
    bool FWriting = false;
    bool FFailed = false;
    bool FStop = false;
    bool FDrainAsked = false; // write whatever is queued, however little
    bool FArmed = false;
    std::chrono::steady_clock::time_point FArmedUntil;
    std::deque<std::vector<char>> FToTake; // stored pieces waiting for OnTaken
    bool FTaking = false;
    bool FTakeStop = false;
    std::condition_variable FStored;   // for the digest thread: a stored piece came, or the end
    std::condition_variable FTakeRoom; // for the writing thread: room among the stored pieces
    std::thread FTakeThread;
    std::thread FThread;
};
