/*
 * Asks the system for free and used disk space, reporting failure by return value.
 */
#include "platform/core/DiskSpace.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>

bool FreeBytesAt(const std::string& Path, uint64_t& Bytes, int& Error) noexcept {
    struct statvfs st {};
    if (::statvfs(Path.c_str(), &st) != 0) {
        Error = errno;
        return false;
    }
    Bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
    Error = 0;
    return true;
}

uint64_t AllocatedBytesOf(const std::string& Path) noexcept {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link gives 0, as a folder does.
    if (::lstat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_blocks < 0)
        return 0;
    return static_cast<uint64_t>(st.st_blocks) * 512;
}
