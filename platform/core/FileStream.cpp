#include "platform/core/FileStream.h"

#include "platform/core/FileClaim.h"
#include "platform/core/FileWriteBehind.h"
#include "platform/core/Sha256.h"
#include "platform/core/SpareBuffers.h"
#include "platform/core/testing/FileStreamTesting.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint64_t WriteBackStep = 4 * 1024 * 1024;
// Disk space is taken ahead of the writes once a file has grown past ReserveAfter: each time as much as
// has been written so far, from ReserveLeast up to ReserveMost, so a file of any size takes a few
// dozen calls and never holds more than ReserveMost it does not fill.
constexpr uint64_t ReserveAfter = 4 * 1024 * 1024;
constexpr uint64_t ReserveLeast = 4 * 1024 * 1024;
constexpr uint64_t ReserveMost = 64 * 1024 * 1024;
// The largest piece, and the full pieces that may wait for the writing thread: together they bound how
// far the file trails what it was given (see FileStream.h). Shallower or smaller costs the 1 GiB write
// more hand-overs between the threads.
constexpr size_t PieceMost = 128 * 1024;
constexpr size_t WriteBehindDepth = 2;
// How long an exit flush waits for a write under way (a pipe or a slow disk) before it goes on.
constexpr std::chrono::seconds ExitFlushWait{2};

std::atomic<int64_t> StallMilliseconds{200};
std::atomic<bool> DigestsOn{true};

// Every open stream, for the exit flush.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}
std::set<TFileStream*>& Registry() {
    static std::set<TFileStream*> streams;
    return streams;
}

// After Added bytes were gathered behind the first Before: asks for the lines of the piece up to
// kFetchAhead past its end (of a fresh piece, from its start), each line about once. The piece was last
// read by the writing thread, so every small write would otherwise wait for each of its lines in turn.
void FetchForWriting(const std::vector<char>& Piece, size_t Before, size_t Added) {
    constexpr size_t kLine = 64;
    constexpr size_t kFetchAhead = 4096;
    const size_t from = Before == 0 ? 0 : (Before + kFetchAhead) & ~(kLine - 1);
    const size_t until = std::min(Before + Added + kFetchAhead, Piece.capacity());
    for (size_t at = from; at < until; at += kLine)
        __builtin_prefetch(Piece.data() + at, 1, 3);
}

bool IsRegularFile(int Handle) {
    struct stat st {};
    return ::fstat(Handle, &st) == 0 && S_ISREG(st.st_mode);
}

// Where the writes into a regular file will land, when that is known: not with O_APPEND, where
// every write goes to the end wherever the descriptor stands.
bool WritePlace(int Handle, uint64_t& Place) {
    const int flags = ::fcntl(Handle, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0 || !IsRegularFile(Handle))
        return false;
    const off_t at = ::lseek(Handle, 0, SEEK_CUR);
    if (at < 0)
        return false;
    Place = static_cast<uint64_t>(at);
    return true;
}

std::string FolderOf(const std::string& FileName) {
    const size_t slash = FileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : FileName.substr(0, slash);
}

// Creates FileName, or empties it, for writing; raises EFCreateError when it cannot.
UniqueFd CreateForWriting(const std::string& FileName) {
    UniqueFd handle(::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!handle) {
        const int error = errno;
        throw EFCreateError(
            Format("Cannot create file \"%s\". %s", FileName.c_str(), SysErrorMessage(error).c_str()), error);
    }
    return handle;
}

} // namespace

TFileStream::TFileStream(const std::string& FileName, size_t BufferSize)
    : TFileStream(CreateForWriting(FileName), FileName, BufferSize) {}

TFileStream::TFileStream(int Handle, const std::string& FileName, size_t BufferSize)
    : TFileStream(UniqueFd(Handle), FileName, BufferSize) {}

// Handle is the caller's until it has been moved in here, so that it is closed however the making fails.
TFileStream::TFileStream(UniqueFd&& Handle, const std::string& FileName, size_t BufferSize)
    : FFileName(FileName), FHandle(std::move(Handle)), FBufferSize(std::min(BufferSize, PieceMost)) {
    FGathered = SpareBuffers::Take(FBufferSize);
    FMayWriteBehind = FBufferSize > 0 && IsRegularFile(FHandle.get());
    FMayReserve = WritePlace(FHandle.get(), FReserveFrom);
    FReservedTo = FReserveFrom;
    Register();
}

TFileStream::~TFileStream() {
    {
        // Under the lock, so that an exit flush waits for this last write instead of cutting it off.
        std::lock_guard lock(FLock);
        if (FHandle) {
            FlushGathered();
            ReleaseReserve();
            FHandle.reset();
        }
        FWriteBehind.reset(); // everything it had is written by now
        SpareBuffers::Give(FGathered);
    }
    Unregister();
}

void TFileStream::Register() {
    std::lock_guard lock(RegistryLock());
    Registry().insert(this);
}

// An exit flush under way keeps the stream alive until it has finished with it.
void TFileStream::Unregister() noexcept {
    std::lock_guard lock(RegistryLock());
    Registry().erase(this);
}

void FlushAllFileStreams() noexcept {
    RemoveFileClaims();
    std::lock_guard registry(RegistryLock());
    for (TFileStream* stream : Registry())
        stream->FWriteThrough.store(true);
    for (TFileStream* stream : Registry()) {
        // Polled rather than timed: a write under way holds the lock only for that write.
        std::unique_lock lock(stream->FLock, std::try_to_lock);
        for (auto waited = std::chrono::milliseconds(0); !lock.owns_lock() && waited < ExitFlushWait;
             waited += std::chrono::milliseconds(1)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.try_lock();
        }
        if (!lock.owns_lock() || !stream->FHandle)
            continue;
        if (!stream->FlushGathered(ExitFlushWait)) {
            // Nobody hears of it here: a later write or Close is refused instead, so that nothing
            // lands after the lost bytes.
            stream->FLostGathered = true;
        } else {
            // Nothing is being written now, so the file's length is final for the moment: the space
            // past it goes back, and none is taken again by what comes through afterwards.
            stream->ReleaseReserve();
            stream->FMayReserve = false;
        }
    }
}

// Takes disk space for the next stretch of the file before Count more bytes are written into it. Without
// it, ext4 finds the blocks for the file at every write-back step and accounts for every page as it is
// written; with it, the file lies in a few large extents found up front, and storing it costs about
// two thirds of the system time. The file's length stays what has been written. A file system that
// cannot, or a disk that has not the room, just goes on without: the writes are as they were.
void TFileStream::ReserveAhead(size_t Count) noexcept {
    const uint64_t end = FReserveFrom + FWritten + Count;
    if (!FMayReserve || FWritten < ReserveAfter || end <= FReservedTo)
        return;
    const uint64_t from = std::max(FReservedTo, FReserveFrom + FWritten);
    if (from >= FReserveEnd)
        return;
    const uint64_t length = std::min(
        std::max(end - from, std::clamp<uint64_t>(FWritten, ReserveLeast, ReserveMost)), FReserveEnd - from);
    if (::fallocate(FHandle.get(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                    static_cast<off_t>(length)) == 0) {
        FReservedTo = from + length;
        return;
    }
    // A disk without the room for all of it keeps the blocks it did find (ext4): given back now, for
    // the writes themselves and for everyone else.
    FMayReserve = false;
    FReservedTo = from + length;
    ReleaseReserve();
}

// Gives back the space taken beyond the end of the file; the length is the file's own, so nothing
// written is lost, whatever else wrote to it.
void TFileStream::ReleaseReserve() noexcept {
    if (FReservedTo <= FReserveFrom + FWritten)
        return;
    struct stat st {};
    if (::fstat(FHandle.get(), &st) == 0)
        (void)::ftruncate(FHandle.get(), st.st_size);
    FReservedTo = FReserveFrom + FWritten;
}

// Stores Count bytes, retrying partial writes; false when fewer could be stored.
bool TFileStream::WriteOut(const char* Bytes, size_t Count, bool DigestHere) noexcept {
    ReserveAhead(Count);
    size_t stored = 0;
    while (stored < Count) {
        const ssize_t n = ::write(FHandle.get(), Bytes + stored, Count - stored);
        if (n > 0)
            stored += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else {
            // A write that stores nothing and reports no error is a full device.
            FLastError = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    FLastStored = stored;
    FWritten += stored;
    if (FDigest && DigestHere)
        FDigest->Update(Bytes, stored);
    // Start the disk writing in the background as the data comes, so that the sync on Close has
    // little left to wait for.
    if (FWritten - FWriteBackFrom >= WriteBackStep) {
        ::sync_file_range(FHandle.get(), static_cast<off_t>(FWriteBackFrom),
                          static_cast<off_t>(FWritten - FWriteBackFrom), SYNC_FILE_RANGE_WRITE);
        FWriteBackFrom = FWritten;
    }
    return stored == Count;
}

// On the writing thread, a piece from its queue, which begins At bytes into the stream. Each piece
// begins where everything stored before it ends (see FileStream.h); one that did not would be a fault
// here, and fails the stream rather than put a byte in the wrong place.
bool TFileStream::WriteOutPiece(const char* Bytes, size_t Count, uint64_t At) noexcept {
    if (At != FWritten) {
        FLastError = EIO;
        return false;
    }
    // Its digest is taken by the digest thread, once it is stored.
    return WriteOut(Bytes, Count, /*DigestHere=*/false);
}

// On the writing thread, once the timer set for the gathered bytes has run out: they go to the back of
// the writing thread's own queue, behind every piece handed over before them, and the thread writes
// them next. Unless a write is under way, which holds the lock (it may be waiting for this very
// thread): they are looked at again shortly.
FileWriteBehind::StallResult TFileStream::HandOverStalled() noexcept {
    std::unique_lock lock(FLock, std::try_to_lock);
    if (!lock.owns_lock())
        return FileWriteBehind::StallResult::Busy;
    FStallArmed = false;
    // The writing thread has failed when this is refused, and a later WriteBuffer or Close says so.
    if (FHandle && !FGathered.empty())
        (void)FWriteBehind->SubmitFromStall(FGathered, FPlaced - FGathered.size());
    return FileWriteBehind::StallResult::Done;
}

// The first byte of a piece is gathered: the writing thread (started here) sets its timer for it.
void TFileStream::StartGathering() noexcept {
    if (!FStallArmed && !FWriteThrough.load() && WritesBehind()) {
        FStallArmed = true;
        FWriteBehind->Arm();
    }
}

// Writes out what is gathered after every piece handed to the writing thread; WaitLimit bounds the
// wait for those pieces, and past it nothing more is written (it would land before them).
bool TFileStream::FlushGathered(std::chrono::milliseconds WaitLimit) noexcept {
    if (FWriteBehind && !FWriteBehind->Drain(WaitLimit)) {
        FGathered.clear();
        return false;
    }
    if (FGathered.empty())
        return true;
    FStallArmed = false; // the timer was for these bytes
    const bool ok = WriteOut(FGathered.data(), FGathered.size());
    // What could not be stored is not in the stream either: what comes next is placed after what is.
    FPlaced -= FGathered.size() - FLastStored;
    FGathered.clear();
    return ok;
}

// A full piece: to the writing thread when the file can have one, else written at once.
bool TFileStream::HandOverGathered() noexcept {
    if (FGathered.empty())
        return true;
    if (FWriteThrough.load() || !WritesBehind())
        return FlushGathered();
    // The timer was for these bytes; the next piece sets it again from its own first byte.
    FStallArmed = false;
    if (FWriteBehind->Submit(FGathered, FPlaced - FGathered.size()))
        return true;
    FGathered.clear();
    return false;
}

// Whether the stream has its writing thread, started here with the first gathered byte.
bool TFileStream::WritesBehind() noexcept {
    if (!FWriteBehind && FMayWriteBehind) {
        try {
            FWriteBehind = std::make_unique<FileWriteBehind>(
                [this](const char* Bytes, size_t Count, uint64_t At) {
                    return WriteOutPiece(Bytes, Count, At);
                },
                WriteBehindDepth, [this] { return HandOverStalled(); },
                std::chrono::milliseconds(StallMilliseconds.load()),
                FDigest ? FileWriteBehind::Taken(
                              [this](const char* Bytes, size_t Count) { FDigest->Update(Bytes, Count); })
                        : FileWriteBehind::Taken());
        } catch (const std::exception&) {
            FMayWriteBehind = false; // no thread to be had: written here instead
        }
    }
    return FWriteBehind != nullptr;
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) noexcept {
    std::lock_guard lock(FLock);
    return WriteLocked(Buffer, Count);
}

int32_t TFileStream::WriteLocked(const void* Buffer, int32_t Count) noexcept {
    if (!FHandle || Count <= 0 || !Buffer || FLostGathered || !FlushGathered())
        return 0;
    WriteOut(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    FPlaced += FLastStored;
    return static_cast<int32_t>(FLastStored);
}

void TFileStream::WriteBuffer(const void* Buffer, int32_t Count) {
    if (Count == 0)
        return;
    std::lock_guard lock(FLock);
    if (FBufferSize == 0 || Count < 0 || !FHandle || !Buffer || FWriteThrough.load()) {
        if (WriteLocked(Buffer, Count) != Count)
            throw EWriteError("Stream write error");
        return;
    }
    auto bytes = static_cast<const char*>(Buffer);
    auto count = static_cast<size_t>(Count);
    // Whole pieces with nothing gathered before them go out as they are.
    if (FGathered.empty() && FPlaced % FBufferSize == 0 && count >= FBufferSize) {
        const size_t whole = count - count % FBufferSize;
        if (!FlushGathered())
            throw EWriteError("Stream write error");
        const bool stored = WriteOut(bytes, whole);
        FPlaced += FLastStored;
        if (!stored)
            throw EWriteError("Stream write error");
        bytes += whole;
        count -= whole;
    }
    // Every piece is filled to the byte, a block that does not fit split between two, so that every
    // write but the last starts and ends on a piece boundary of the file. With a piece of whole pages
    // the system then stores whole pages, at about two thirds of the cost of pieces that begin and
    // end inside one. A piece after one written out early (by its timer, or a Write) is cut short at
    // the next boundary.
    while (count > 0) {
        const size_t before = FGathered.size();
        const size_t full = FBufferSize - (FPlaced - before) % FBufferSize;
        const size_t take = std::min(count, full - before);
        FGathered.insert(FGathered.end(), bytes, bytes + take);
        FetchForWriting(FGathered, before, take);
        FPlaced += take;
        bytes += take;
        count -= take;
        if (before == 0)
            StartGathering();
        if (FGathered.size() == full && !HandOverGathered())
            throw EWriteError("Stream write error");
    }
}

void TFileStream::DigestWith(Sha256 Digest) {
    std::lock_guard lock(FLock);
    if (FWriteBehind || FPlaced > 0)
        throw std::logic_error("a stream's digest is asked for before its first write");
    if (DigestsOn.load())
        FDigest = std::make_unique<Sha256>(std::move(Digest));
}

std::string TFileStream::HexDigest() const {
    return FDigest ? FDigest->HexDigest() : std::string();
}

void TFileStream::Close() {
    std::unique_lock lock(FLock);
    if (!FHandle)
        return;
    const bool flushed = FlushGathered() && !FLostGathered;
    FWriteBehind.reset();
    ReleaseReserve();
    int error = 0;
    // Devices and pipes cannot be synced (EINVAL, EROFS); that is no failure of the data.
    if (::fsync(FHandle.get()) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    // The descriptor is gone after close, even when it reports EINTR: never retried.
    if (FHandle.Close() != 0 && error == 0 && errno != EINTR)
        error = errno;
    lock.unlock();
    if (!flushed)
        throw EWriteError("Stream write error");
    if (error != 0) {
        FLastError = error;
        throw EInOutError(SysErrorMessage(error));
    }
}

// The stream's hooks for the tests, declared in testing/FileStreamTesting.h (included above, so that a
// definition that does not match its declaration does not compile); only tests and the benchmark call
// them.
namespace FileStreamTesting {

void SetStallTime(std::chrono::milliseconds Time) noexcept {
    StallMilliseconds.store(Time.count());
}

void SetDigests(bool On) noexcept {
    DigestsOn.store(On);
}

} // namespace FileStreamTesting

void RenameFileReplacing(const std::string& OldName, const std::string& NewName) {
    if (std::rename(OldName.c_str(), NewName.c_str()) != 0)
        throw EInOutError(SysErrorMessage(errno));
    // The move is done; a folder that cannot be synced leaves it as durable as the system makes it.
    const UniqueFd folder(::open(FolderOf(NewName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
}
