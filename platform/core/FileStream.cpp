#include "platform/core/FileStream.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr uint64_t WriteBackStep = 4 * 1024 * 1024;
}

TFileStream::TFileStream(const std::string& FileName, size_t BufferSize)
    : FFileName(FileName), FBufferSize(BufferSize) {
    FHandle = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) {
        const int error = errno;
        throw EFCreateError(
            Format("Cannot create file \"%s\". %s", FileName.c_str(), SysErrorMessage(error).c_str()), error);
    }
    FGathered.reserve(FBufferSize);
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) {
        FlushGathered();
        ::close(FHandle);
    }
}

// Stores Count bytes, retrying partial writes; false when fewer could be stored.
bool TFileStream::WriteOut(const char* Bytes, size_t Count) noexcept {
    size_t stored = 0;
    while (stored < Count) {
        const ssize_t n = ::write(FHandle, Bytes + stored, Count - stored);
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
    // Start the disk writing in the background as the data comes, so that the sync on Close has
    // little left to wait for.
    if (FWritten - FWriteBackFrom >= WriteBackStep) {
        ::sync_file_range(FHandle, static_cast<off_t>(FWriteBackFrom),
                          static_cast<off_t>(FWritten - FWriteBackFrom), SYNC_FILE_RANGE_WRITE);
        FWriteBackFrom = FWritten;
    }
    return stored == Count;
}

bool TFileStream::FlushGathered() noexcept {
    if (FGathered.empty())
        return true;
    const bool ok = WriteOut(FGathered.data(), FGathered.size());
    FGathered.clear();
    return ok;
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) noexcept {
    if (FHandle < 0 || Count <= 0 || !Buffer || !FlushGathered())
        return 0;
    WriteOut(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    return static_cast<int32_t>(FLastStored);
}

void TFileStream::WriteBuffer(const void* Buffer, int32_t Count) {
    if (Count == 0)
        return;
    if (FBufferSize == 0 || Count < 0 || FHandle < 0 || !Buffer) {
        if (Write(Buffer, Count) != Count)
            throw EWriteError("Stream write error");
        return;
    }
    const auto bytes = static_cast<const char*>(Buffer);
    const auto count = static_cast<size_t>(Count);
    if (FGathered.size() + count > FBufferSize && !FlushGathered())
        throw EWriteError("Stream write error");
    if (count >= FBufferSize) {
        if (!WriteOut(bytes, count))
            throw EWriteError("Stream write error");
        return;
    }
    FGathered.insert(FGathered.end(), bytes, bytes + count);
}

void TFileStream::Close() {
    if (FHandle < 0)
        return;
    const bool flushed = FlushGathered();
    const int handle = FHandle;
    FHandle = -1;
    int error = 0;
    // Devices and pipes cannot be synced (EINVAL, EROFS); that is no failure of the data.
    if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    // The descriptor is gone after close, even when it reports EINTR: never retried.
    if (::close(handle) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (!flushed)
        throw EWriteError("Stream write error");
    if (error != 0) {
        FLastError = error;
        throw EInOutError(SysErrorMessage(error));
    }
}

void RenameFileReplacing(const std::string& OldName, const std::string& NewName) {
    if (std::rename(OldName.c_str(), NewName.c_str()) != 0)
        throw EInOutError(SysErrorMessage(errno));
}
