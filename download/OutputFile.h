#pragma once
// The output of one file-mode transfer: FileName checked before anything goes on the wire, the body
// written to its temporary file (FileName + ".part", see TemporaryName) under an exclusive lock, and the
// complete body moved over FileName.
// A character device or a pipe named by FileName itself (/dev/null, a FIFO) is written directly and
// never replaced; a block device, or a link to anything but a regular file, is refused.

#include "platform/core/FileClaim.h"
#include "platform/core/FileStream.h"

#include <cstdint>
#include <optional>
#include <string>

// Why the output cannot be made or written, in plain words naming the file.
class EOutputError : public Exception {
public:
    using Exception::Exception;
};

class TOutputFile {
public:
    // Checks FileName and claims its temporary file: opened without following a link, locked against
    // every other transfer to the same name, not yet emptied. Raises EOutputError when FileName is
    // empty, holds a NUL byte, names a folder or a block device, is a link to anything but a regular
    // file, has a last component longer than NAME_MAX, or when the temporary file cannot be made or is
    // in use.
    explicit TOutputFile(const std::string& FileName);
    // Removes a temporary file it made for a body that never began; a begun one stays for a resume.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // FileName + ".part", or, when that last component would pass NAME_MAX, a prefix of it, a digest of
    // all of it and ".part" (within NAME_MAX): the same for every transfer to FileName.
    static std::string TemporaryName(const std::string& FileName);

    // Empties the temporary file for a new body, gathered in pieces of BufferSize.
    void Begin(size_t BufferSize);
    // Stores Count bytes of the body; raises EOutputError.
    void Write(const char* Bytes, uint32_t Count);
    // Writes out and syncs the body; raises EOutputError.
    void Finish();
    // Moves the finished body over FileName, with the permission bits of the file it replaces; raises
    // EOutputError, leaving FileName as it was. Nothing to move for a device or a pipe.
    void Install();

private:
    [[noreturn]] void RaiseWriteError(int Error) const;

    std::string FFileName;
    std::string FWrittenName; // the temporary file, or FileName itself for a device or a pipe
    bool FDirect = false;
    int FHandle = -1;                 // holds the lock until the output is done with
    std::optional<TFileClaim> FClaim; // a temporary file made here, until its body begins
    std::optional<TFileStream> FStream;
};
