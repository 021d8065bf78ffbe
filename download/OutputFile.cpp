#include "download/OutputFile.h"

#include "platform/core/SysUtils.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string CannotCreate(const std::string& Name, int Error) {
    return "cannot create " + Name + ": " + SysErrorMessage(Error);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a link leads to, for a refusal; Mode is neither a regular file nor a folder.
const char* LinkTargetKind(mode_t Mode) {
    if (S_ISFIFO(Mode))
        return "a pipe";
    if (S_ISSOCK(Mode))
        return "a socket";
    return "a device";
}

// 64-bit FNV-1a: stable from run to run and from build to build, which is all a temporary name needs.
uint64_t Digest(std::string_view Bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : Bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

constexpr char PartSuffix[] = ".part";
constexpr size_t PartSuffixLength = sizeof PartSuffix - 1;

std::string_view LastComponent(const std::string& FileName) {
    const size_t slash = FileName.rfind('/');
    return slash == std::string::npos ? std::string_view(FileName)
                                      : std::string_view(FileName).substr(slash + 1);
}

} // namespace

std::string TOutputFile::TemporaryName(const std::string& FileName) {
    const std::string_view name = LastComponent(FileName);
    if (name.size() + PartSuffixLength <= NAME_MAX)
        return FileName + PartSuffix;
    // Too long with the suffix: a prefix of the name, cut before a UTF-8 sequence rather than inside
    // one, then a digest of the whole name, so that two long names with one prefix still differ.
    constexpr size_t digestLength = 16;
    size_t keep = NAME_MAX - PartSuffixLength - digestLength - 1;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::string part = FileName.substr(0, FileName.size() - name.size());
    part.append(name.substr(0, keep));
    part += Format("-%016llx", static_cast<unsigned long long>(Digest(name)));
    part += PartSuffix;
    return part;
}

TOutputFile::TOutputFile(const std::string& FileName) : FFileName(FileName) {
    if (FileName.empty())
        throw EOutputError("no file name");
    if (FileName.find('\0') != std::string::npos)
        throw EOutputError("the file name holds a NUL byte");
    if (FileName.back() == '/')
        throw EOutputError(FileName + " is a folder");
    // Caught here, before the request: the temporary name would fit, but the move over this one cannot.
    if (LastComponent(FileName).size() > NAME_MAX)
        throw EOutputError(CannotCreate(FileName, ENAMETOOLONG));

    // A link is replaced like a file when it leads to one or nowhere. Anything else is written
    // directly only when named itself: a link planted where the file should go must not lead the
    // body onto a device or into a pipe. A block device is a disk, never an output.
    struct stat named {};
    if (::lstat(FileName.c_str(), &named) == 0) {
        struct stat target {};
        if (S_ISLNK(named.st_mode)) {
            if (::stat(FileName.c_str(), &target) == 0) {
                if (S_ISDIR(target.st_mode))
                    throw EOutputError(FileName + " is a folder");
                if (!S_ISREG(target.st_mode))
                    throw EOutputError(FileName + " is a link to " + LinkTargetKind(target.st_mode));
            }
        } else if (S_ISDIR(named.st_mode)) {
            throw EOutputError(FileName + " is a folder");
        } else if (S_ISBLK(named.st_mode)) {
            throw EOutputError(FileName + " is a block device");
        } else {
            FDirect = !S_ISREG(named.st_mode);
        }
    }

    if (FDirect) {
        // Not blocking on a FIFO that has no reader: there is no stop check inside an open. Not
        // following a link either, should one have been put in its place since the check.
        FWrittenName = FileName;
        FHandle = ::open(FileName.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (FHandle < 0)
            throw EOutputError("cannot write " + FileName + ": " + SysErrorMessage(errno));
        struct stat opened {};
        if (::fstat(FHandle, &opened) != 0 || !SameFile(opened, named) || S_ISREG(opened.st_mode) ||
            S_ISDIR(opened.st_mode) || S_ISBLK(opened.st_mode)) {
            ::close(FHandle);
            throw EOutputError(FileName + " changed while it was opened");
        }
        ::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK);
        return;
    }

    // Never through a link: a link planted at the temporary name must not lead the body elsewhere.
    FWrittenName = TemporaryName(FileName);
    const char* part = FWrittenName.c_str();
    FHandle = ::open(part, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const bool created = FHandle >= 0;
    if (!created && errno == EEXIST)
        FHandle = ::open(part, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (FHandle < 0)
        throw EOutputError(CannotCreate(FWrittenName, errno));
    struct stat opened {};
    std::string refusal;
    if (::fstat(FHandle, &opened) != 0)
        refusal = CannotCreate(FWrittenName, errno);
    else if (!S_ISREG(opened.st_mode))
        refusal = FWrittenName + " is not a regular file";
    else if (opened.st_nlink != 1)
        refusal = FWrittenName + " has another name (a hard link)";
    else if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0)
        refusal = errno == EWOULDBLOCK ? FWrittenName + " is in use by another download"
                                       : CannotCreate(FWrittenName, errno);
    if (refusal.empty()) {
        // The name may have been taken over (removed, renamed) between the open and the lock.
        struct stat nowNamed {};
        if (::lstat(part, &nowNamed) != 0 || !SameFile(nowNamed, opened))
            refusal = FWrittenName + " is in use by another download";
    }
    if (!refusal.empty()) {
        ::close(FHandle);
        throw EOutputError(refusal);
    }
    ::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK);
    if (created)
        FClaim.emplace(FWrittenName);
}

TOutputFile::~TOutputFile() {
    FStream.reset();
    if (FHandle < 0)
        return;
    // Still under the lock, so no other transfer has begun with it.
    FClaim.reset();
    ::close(FHandle);
}

void TOutputFile::Begin(size_t BufferSize) {
    if (!FDirect && ::ftruncate(FHandle, 0) != 0)
        RaiseWriteError(errno);
    // The stream has a descriptor of its own, so the lock outlives its close until the move is done.
    const int handle = ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0);
    if (handle < 0)
        RaiseWriteError(errno);
    FStream.emplace(handle, FWrittenName, BufferSize);
    if (FClaim)
        FClaim->Keep();
}

void TOutputFile::Write(const char* Bytes, uint32_t Count) {
    try {
        FStream->WriteBuffer(Bytes, static_cast<int32_t>(Count));
    } catch (const EWriteError&) {
        RaiseWriteError(FStream->LastError());
    }
}

void TOutputFile::Finish() {
    try {
        FStream->Close();
    } catch (const Exception&) {
        RaiseWriteError(FStream->LastError());
    }
}

void TOutputFile::Install() {
    if (FDirect)
        return;
    // As a save over an existing file keeps it: its read, write and execute bits, nothing more.
    struct stat replaced {};
    if (::stat(FFileName.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        ::fchmod(FHandle, replaced.st_mode & 0777);
    try {
        RenameFileReplacing(FWrittenName, FFileName);
    } catch (const EInOutError& e) {
        throw EOutputError("cannot replace " + FFileName + ": " + e.Message());
    }
}

void TOutputFile::RaiseWriteError(int Error) const {
    throw EOutputError("cannot write " + FWrittenName + ": " + SysErrorMessage(Error != 0 ? Error : EIO));
}
