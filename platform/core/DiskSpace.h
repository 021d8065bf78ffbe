#pragma once
// How much room a file system has left, for a writer that wants to know before it begins.

#include <cstdint>
#include <string>

// The bytes an unprivileged program may still write on the file system that holds Path (any file or
// folder on it): statvfs's f_bavail blocks of f_frsize bytes. False, with Error set to the system's
// error code, when it cannot be asked (Path does not exist, or the file system does not say).
bool FreeBytesAt(const std::string& Path, uint64_t& Bytes, int& Error) noexcept;

// The disk space Path's own blocks take (st_blocks of 512 bytes), space taken ahead of its end
// included; 0 when it is not there. What removing or emptying it would give back.
uint64_t AllocatedBytesOf(const std::string& Path) noexcept;
