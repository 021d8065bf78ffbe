/*
 * Writes a file straight through a descriptor, with no buffer between. The constructor creates or
 * empties the file, and Close syncs it and throws on failure. The destructor neither syncs nor
 * reports an error, so call Close first to learn of one.
 */
#include "platform/FileStream.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

TFileStream::TFileStream(const std::string& FileName) : FFileName(FileName) {
    FHandle = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
        throw EFCreateError(
            Format("Cannot create file \"%s\". %s", FileName.c_str(), SysErrorMessage(errno).c_str()));
}

TFileStream::~TFileStream() {
    if (FHandle >= 0)
        ::close(FHandle);
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) noexcept {
    if (FHandle < 0 || Count <= 0 || !Buffer)
        return 0;
    const char* bytes = static_cast<const char*>(Buffer);
    size_t stored = 0;
    const size_t wanted = static_cast<size_t>(Count);
    while (stored < wanted) {
        // A short write goes on from the first byte not stored: with 10 wanted and 6 taken, the
        // next call asks for 4.
        const ssize_t n = ::write(FHandle, bytes + stored, wanted - stored);
        if (n > 0)
            stored += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return static_cast<int32_t>(stored);
}

void TFileStream::WriteBuffer(const void* Buffer, int32_t Count) {
    // A negative Count throws too, since Write returns 0 for it.
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError("Stream write error");
}

void TFileStream::Close() {
    if (FHandle < 0)
        return;
    const int handle = FHandle;
    // Cleared before anything can fail, so the destructor does not close the same descriptor
    // number again.
    FHandle = -1;
    int error = 0;
    // Devices and pipes cannot be synced (EINVAL, EROFS); that is no failure of the data.
    if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    // The descriptor is gone after close, even when it reports EINTR: never retried.
    if (::close(handle) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw EInOutError(SysErrorMessage(error));
}

void RenameFileReplacing(const std::string& OldName, const std::string& NewName) {
    // Works only within one file system; across two, rename fails and this throws.
    if (std::rename(OldName.c_str(), NewName.c_str()) != 0)
        throw EInOutError(SysErrorMessage(errno));
}
