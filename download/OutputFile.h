#pragma once
// The output of one file-mode transfer: FileName checked before anything goes on the wire, the body
// written to its temporary file (FileName + ".part", see TemporaryName) under an exclusive lock, and the
// complete body moved over FileName.
// A character device or a pipe named by FileName itself (/dev/null, a FIFO) is written directly and
// never replaced; a block device, or a link to anything but a regular file, is refused.
//
// A resumable body has a record beside its temporary file (RecordName: the temporary name with
// ".resume" after it, shortened like it; its content is TResumeRecord's). It is written and synced
// only under the temporary file's lock, and only while the temporary name still names the file this
// output writes (a folder removed and made again while the body came gets no record of a file that
// is no longer in it); it is removed when the body is moved into place, when a new body begins and
// when the temporary file is forgotten.

#include "download/Resume.h"
#include "download/TransferFailure.h"
#include "platform/core/FileClaim.h"
#include "platform/core/FileStream.h"
#include "platform/core/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>

// Why the output cannot be made or written, in plain words naming the file, and as a value.
class EOutputError : public Exception {
public:
    explicit EOutputError(TTransferFailure Why) : Exception(Why.EnglishText()), Failure(std::move(Why)) {}
    TTransferFailure Failure;
};

class TOutputFile {
public:
    // Checks FileName and claims its temporary file: opened without following a link, locked against
    // every other transfer to the same name, not yet emptied. Raises EOutputError when FileName is
    // empty, holds a NUL byte, names a folder or a block device, is a link to anything but a regular
    // file, has a last component longer than NAME_MAX, or when the temporary file cannot be made, is
    // not a regular file (a pipe, a socket, a device planted at its name) or is in use.
    explicit TOutputFile(const std::string& FileName);
    // Removes a temporary file it made for a body that never began; a begun one stays for a resume.
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // FileName + ".part", or, when that last component would pass NAME_MAX, a prefix of it, a digest of
    // all of it and ".part" (within NAME_MAX): the same for every transfer to FileName.
    static std::string TemporaryName(const std::string& FileName);
    // The resume record of the temporary file: TemporaryName + ".resume", shortened in the same way
    // when that would pass NAME_MAX.
    static std::string RecordName(const std::string& FileName);

    // Where a body kept for URL goes on from: set when the temporary file was there before, holds
    // bytes but fewer than the full length, and its record (TResumeRecord::Read) names URL, a validator
    // and a length and matches the file (same inode, and the length it left, when it left one: a killed
    // process did not). Otherwise the record, if any, is removed and a new body starts from byte 0.
    std::optional<TResumePoint> ResumePoint(const std::string& URL);

    // Starts the body, gathered in pieces of BufferSize: at From, keeping the bytes before it (a
    // resumed body), or from an emptied temporary file. Any resume record is removed first: until
    // KeepForResume writes a new one, the file is not resumable. Length, when more than 0, is the
    // file's full length: no disk space is taken ahead past it.
    void Begin(size_t BufferSize, int64_t From = 0, int64_t Length = 0);
    // Makes the begun body resumable: writes its record now, and again with the bytes the file holds
    // when the output goes without Install (a failure or a stop): the bytes are written out and synced
    // before the record that counts them is made, so a record never claims more than the disk holds.
    // Does nothing for a device or a pipe, without a validator or a length, or for a URL or validator
    // that a record cannot hold (TResumeRecord::Storable).
    void KeepForResume(const std::string& URL, const std::string& Validator, int64_t Length);
    // Removes the temporary file and its record, so that the next transfer starts over.
    void Forget() noexcept;
    // Whether the output is FileName itself, a device or a pipe, with no temporary file.
    bool Direct() const noexcept { return FDirect; }
    // Whether the begun body has a record, so that what it holds is continued by the next transfer.
    bool Resumable() const noexcept { return FRecord.has_value(); }
    // Removes the record only: the kept bytes are not to be continued.
    void ForgetRecord() noexcept { RemoveRecord(); }
    // Stores Count bytes of the body; raises EOutputError.
    void Write(const char* Bytes, uint32_t Count);
    // Writes out and syncs the body; raises EOutputError.
    void Finish();
    // After Finish: the SHA-256 of the whole file, the bytes kept before a resumed body included, in
    // lowercase hex; taken as the bytes were written (the kept ones read once, when the body began).
    std::string HexDigest() const { return FStream ? FStream->HexDigest() : std::string(); }
    // Moves the finished body over FileName, with the permission bits of the file it replaces; raises
    // EOutputError, leaving FileName as it was. Nothing to move for a device or a pipe.
    void Install();

private:
    void OpenDirect(const struct stat& Named);
    void ClaimTemporary();
    [[noreturn]] void RaiseWriteError(int Error) const;
    bool NamesWrittenFile() const noexcept;
    bool WriteRecord(int64_t Held) noexcept;
    void KeepRecordOfWhatIsHeld() noexcept;
    void RemoveRecord() noexcept;

    std::string FFileName;
    std::string FWrittenName; // the temporary file, or FileName itself for a device or a pipe
    bool FDirect = false;
    bool FCreated = false;
    UniqueFd FHandle; // holds the lock until the output is done with
    bool FBegun = false;
    bool FDone = false;               // moved into place, or forgotten
    std::optional<TFileClaim> FClaim; // a temporary file made here, until its body begins
    std::string FRecordName;
    std::optional<TResumeRecord> FRecord; // set while the body is resumable
    std::optional<TFileStream> FStream;
};
