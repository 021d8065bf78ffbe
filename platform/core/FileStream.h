#pragma once
// Output files: created or emptied, written in whole blocks, closed with their errors reported.

#include "platform/core/FileWriteBehind.h"
#include "platform/core/SysUtils.h"
#include "platform/core/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Sha256;

class EFCreateError : public Exception { // "Cannot create file \"%s\". %s"
public:
    EFCreateError(std::string Message, int ErrorCode)
        : Exception(std::move(Message)), FErrorCode(ErrorCode) {}
    // The system's error code.
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};
class EWriteError : public Exception { // "Stream write error"
public:
    using Exception::Exception;
};
class EInOutError : public Exception { // a failed close, flush or rename, with the system's message
public:
    using Exception::Exception;
};

// One stream is written by one thread at a time; only FlushAllFileStreams may come from another.
//
// Who writes which bytes, and why they land in the order given. A regular file written with a
// BufferSize has a writing thread ("file write") with a queue of pieces, each marked with the place in
// the stream where it begins:
// - The writing thread writes the pieces of its queue, and nothing else, front to back, one at a time.
//   Two hands put pieces at the back: WriteBuffer, a full piece as it fills, and the writing thread
//   itself, once the timer for what is gathered has run out, handing over the piece begun so far. Both
//   take the gathered piece and queue it while they hold the stream's lock, so the queue is in the
//   stream's order whoever queued last; a piece that would not begin where the ones before it ended
//   fails the stream (EIO) instead of being written.
// - The thread that calls Write, WriteBuffer (a block of whole pieces), Close or the destructor, and
//   an exit flush, write to the file themselves only while they hold the stream's lock and after the
//   queue has been written to its end (so nothing queued is left to land after their bytes); while
//   they hold the lock nothing can be queued.
// - Into a device, a pipe or a file written without a BufferSize, the calling thread writes everything.
//
// What a reader of a regular file being written can rely on (a download's .part, say, after a kill -9):
// - The file holds what WriteBuffer and Write were given, in order, but for what is still on its way;
//   a piece that cannot be stored behind the writer's back (or by an exit flush) ends the writing, a
//   later WriteBuffer or Close raising, so that nothing lands after a lost piece.
// - It trails what WriteBuffer was given by at most 4 pieces of at most 128 KiB each, 512 KiB: the
//   piece being gathered (with what of it its timer handed over early), two waiting for the writing
//   thread (384 KiB not yet handed to the system in all) and one in its write(2). WriteBuffer waits
//   rather than get further ahead.
// - A byte gathered is written out (handed to the system, so a kill -9 keeps it) at most 200 ms after
//   it was gathered, stream idle or not, unless the writes ahead of it are still under way (a slow
//   disk). The timer is set by the first byte of each piece: a stream that fills its pieces faster
//   than that is never held up by it. An idle stream's writing thread wakes once for that, and then
//   not again until more comes.
// - Write, Close, the destructor and FlushAllFileStreams write out everything gathered first.
// - Only Close syncs the file to the disk (fsync), and reports whether everything was stored.
// Space on the disk taken ahead of the writes is given back by Close, by the destructor, by
// FlushAllFileStreams and when taking it fails part-way: the file then holds no more blocks than its size.
class TFileStream {
public:
    // Creates FileName, or empties an existing file of that name, for writing. With a BufferSize,
    // WriteBuffer gathers small blocks and writes them in pieces of that size (at most 128 KiB). Into a
    // regular file, the pieces are written on a thread of the stream's own while the next ones are
    // gathered; a failure to store them is raised by a later WriteBuffer, or by Close, and ends the
    // writing. Into a device or a pipe they are written at once, and a failure is raised by the
    // WriteBuffer or Close that writes them out; what is gathered there waits for the next full piece.
    explicit TFileStream(const std::string& FileName, size_t BufferSize = 0);
    // Takes over Handle, a descriptor open for writing at the place to write from; FileName names
    // it in messages.
    TFileStream(int Handle, const std::string& FileName, size_t BufferSize = 0);
    // Writes out what is gathered and closes the file if Close has not; errors are not reported there.
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Writes up to Count bytes at once, after what is gathered; returns how many were stored (fewer on
    // a full disk or an error).
    int32_t Write(const void* Buffer, int32_t Count) noexcept;
    // Writes all Count bytes (or gathers them) or raises EWriteError.
    void WriteBuffer(const void* Buffer, int32_t Count);
    // Flushes the data to the disk and closes the file; raises EInOutError on failure. Idempotent.
    void Close();
    const std::string& FileName() const noexcept { return FFileName; }
    // The system's error code of the last write or close that failed (ENOSPC for a write that stored
    // nothing and reported no error, as a full device may); 0 when none has.
    int LastError() const noexcept { return FLastError; }

    // From now on every byte stored in the file is taken into Digest as well, in the file's order (the
    // one path to disk above: no byte is stored twice or out of turn): the pieces the writing thread
    // stores on a digest thread beside it, in their order (FileWriteBehind), the rest by the thread
    // that stores them, which it does only once every piece before them is stored and taken. Digest
    // holds what comes before those bytes (the digest of nothing, or of the bytes already in the file,
    // for a stream that appends). Before the first write; raises std::logic_error after it.
    void DigestWith(Sha256 Digest);
    // The file will end at End (a place in it, from its start) once written: disk space is never taken
    // ahead past it, so that a file that just fits on its disk is not refused the room for its own last
    // bytes. Before the first write.
    void ReserveNoFurtherThan(uint64_t End) noexcept { FReserveEnd = End; }
    // After a Close that succeeded: the SHA-256 of the bytes before and through this stream, in
    // lowercase hex; "" when none was asked for.
    std::string HexDigest() const;

private:
    friend void FlushAllFileStreams() noexcept;
    TFileStream(UniqueFd&& Handle, const std::string& FileName, size_t BufferSize);
    void Register();
    void Unregister() noexcept;
    int32_t WriteLocked(const void* Buffer, int32_t Count) noexcept;
    bool WriteOut(const char* Bytes, size_t Count, bool DigestHere = true) noexcept;
    bool WriteOutPiece(const char* Bytes, size_t Count, uint64_t At) noexcept;
    void ReserveAhead(size_t Count) noexcept;
    void ReleaseReserve() noexcept;
    bool HandOverGathered() noexcept;
    bool WritesBehind() noexcept;
    bool FlushGathered(std::chrono::milliseconds WaitLimit = std::chrono::milliseconds::max()) noexcept;
    void StartGathering() noexcept;
    FileWriteBehind::StallResult HandOverStalled() noexcept;

    std::string FFileName;
    UniqueFd FHandle;
    std::vector<char> FGathered;
    size_t FBufferSize = 0;
    size_t FLastStored = 0;
    uint64_t FWritten = 0;
    // Bytes placed so far, stored or gathered: the gathered piece ends here.
    uint64_t FPlaced = 0;
    // The writing thread has a timer set for what is gathered: set by a piece's first byte, cleared when
    // the piece is handed over or written out, so that the next piece sets it again from its own.
    bool FStallArmed = false;
    uint64_t FWriteBackFrom = 0;
    // Disk space taken ahead of the writes, in a regular file written from a known place: where the
    // writing began, and where the space taken so far ends (FReserveFrom + FWritten and beyond).
    bool FMayReserve = false;
    uint64_t FReserveFrom = 0;
    uint64_t FReservedTo = 0;
    uint64_t FReserveEnd = UINT64_MAX;
    int FLastError = 0;
    // An exit flush could not store what was gathered.
    bool FLostGathered = false;
    // Writes the gathered pieces of a regular file; started with the first gathered byte. While it
    // exists, it alone calls WriteOut, except after a Drain.
    bool FMayWriteBehind = false;
    std::unique_ptr<FileWriteBehind> FWriteBehind;
    // Set by an exit flush: from then on nothing is gathered, every block goes straight to the system.
    std::atomic<bool> FWriteThrough{false};
    // Held while the stream's data or handle changes, so that an exit flush from another thread
    // never meets a half-done write.
    std::mutex FLock;
    // What DigestWith asked for; fed by WriteOut, or by the digest thread for the writing thread's pieces.
    std::unique_ptr<Sha256> FDigest;
};

// For a process that ends without running destructors (std::_Exit): hands what every open stream has
// gathered to the system, so a file is never emptier than what was written to it. Safe while other
// threads write: what they write afterwards goes straight to the system; waits a bounded time for a
// write under way. Files still only claimed (TFileClaim) are removed.
void FlushAllFileStreams() noexcept;

// Moves OldName over NewName in one step, replacing NewName if it exists, then syncs the folder so
// the move survives a power cut; raises EInOutError when the move fails.
void RenameFileReplacing(const std::string& OldName, const std::string& NewName);
