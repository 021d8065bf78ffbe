#include "download/OutputFile.h"

#include "platform/core/Sha256.h"
#include "platform/core/SysUtils.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the output cannot be made or written: Kind, naming Path.
EOutputError Refusal(TFailureKind Kind, const std::string& Path, int Error = 0,
                     TFileType Type = TFileType::Other) {
    TTransferFailure failure;
    failure.Kind = Kind;
    failure.Path = Path;
    failure.SystemError = Error;
    failure.Target = Type;
    return EOutputError(std::move(failure));
}

EOutputError CannotCreate(const std::string& Name, int Error) {
    return Refusal(TFailureKind::CannotCreate, Name, Error);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a link leads to, or what stands at the temporary name, for a refusal.
TFileType FileTypeOf(mode_t Mode) {
    if (S_ISDIR(Mode))
        return TFileType::Folder;
    if (S_ISFIFO(Mode))
        return TFileType::Pipe;
    if (S_ISSOCK(Mode))
        return TFileType::Socket;
    return TFileType::Device;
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

namespace {

// FileName + Suffix, or, when that last component would pass NAME_MAX, a prefix of it, a digest of all
// of it and Suffix.
std::string ShortenedName(const std::string& FileName, std::string_view Suffix) {
    const std::string_view name = LastComponent(FileName);
    if (name.size() + Suffix.size() <= NAME_MAX)
        return FileName + std::string(Suffix);
    // Too long with the suffix: a prefix of the name, cut before a UTF-8 sequence rather than inside
    // one, then a digest of the whole name, so that two long names with one prefix still differ.
    constexpr size_t digestLength = 16;
    size_t keep = NAME_MAX - Suffix.size() - digestLength - 1;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::string shortened = FileName.substr(0, FileName.size() - name.size());
    shortened.append(name.substr(0, keep));
    shortened += Format("-%016llx", static_cast<unsigned long long>(Digest(name)));
    shortened += Suffix;
    return shortened;
}

constexpr char RecordSuffix[] = ".part.resume";

} // namespace

std::string TOutputFile::TemporaryName(const std::string& FileName) {
    return ShortenedName(FileName, PartSuffix);
}

std::string TOutputFile::RecordName(const std::string& FileName) {
    return ShortenedName(FileName, RecordSuffix);
}

TOutputFile::TOutputFile(const std::string& FileName) : FFileName(FileName) {
    if (FileName.empty())
        throw Refusal(TFailureKind::NoFileName, {});
    if (FileName.find('\0') != std::string::npos)
        throw Refusal(TFailureKind::FileNameHasNul, {});
    if (FileName.back() == '/')
        throw Refusal(TFailureKind::IsFolder, FileName);
    // Caught here, before the request: the temporary name would fit, but the move over this one cannot.
    if (LastComponent(FileName).size() > NAME_MAX)
        throw CannotCreate(FileName, ENAMETOOLONG);

    // A link is replaced like a file when it leads to one or nowhere. Anything else is written
    // directly only when named itself: a link planted where the file should go must not lead the
    // body onto a device or into a pipe. A block device is a disk, never an output.
    struct stat named {};
    if (::lstat(FileName.c_str(), &named) == 0) {
        struct stat target {};
        if (S_ISLNK(named.st_mode)) {
            if (::stat(FileName.c_str(), &target) == 0) {
                if (S_ISDIR(target.st_mode))
                    throw Refusal(TFailureKind::IsFolder, FileName);
                if (!S_ISREG(target.st_mode))
                    throw Refusal(TFailureKind::IsLink, FileName, 0, FileTypeOf(target.st_mode));
            }
        } else if (S_ISDIR(named.st_mode)) {
            throw Refusal(TFailureKind::IsFolder, FileName);
        } else if (S_ISBLK(named.st_mode)) {
            throw Refusal(TFailureKind::IsBlockDevice, FileName);
        } else {
            FDirect = !S_ISREG(named.st_mode);
        }
    }
    if (FDirect)
        OpenDirect(named);
    else
        ClaimTemporary();
}

void TOutputFile::OpenDirect(const struct stat& Named) {
    // Not blocking on a FIFO that has no reader: there is no stop check inside an open. Not following
    // a link either, should one have been put in its place since the check.
    FWrittenName = FFileName;
    FHandle.reset(::open(FFileName.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (!FHandle)
        throw EOutputError(TTransferFailure::WriteRefused(FFileName, errno));
    struct stat opened {};
    if (::fstat(FHandle.get(), &opened) != 0 || !SameFile(opened, Named) || S_ISREG(opened.st_mode) ||
        S_ISDIR(opened.st_mode) || S_ISBLK(opened.st_mode)) {
        FHandle.reset();
        throw Refusal(TFailureKind::ChangedWhileOpened, FFileName);
    }
    ::fcntl(FHandle.get(), F_SETFL, ::fcntl(FHandle.get(), F_GETFL) & ~O_NONBLOCK);
}

void TOutputFile::ClaimTemporary() {
    // Never through a link: a link planted at the temporary name must not lead the body elsewhere.
    FWrittenName = TemporaryName(FFileName);
    FRecordName = RecordName(FFileName);
    const char* part = FWrittenName.c_str();
    // Open for reading too: the bytes a resumed body keeps are read once for the file's digest.
    FHandle.reset(::open(part, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    const bool created = bool(FHandle);
    if (!created && errno == EEXIST)
        FHandle.reset(::open(part, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!FHandle) {
        // A socket planted there does not open (ENXIO): say what is in the way rather than the
        // system's words for that.
        const int error = errno;
        struct stat there {};
        if (::lstat(part, &there) == 0 && !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode) &&
            !S_ISDIR(there.st_mode))
            throw Refusal(TFailureKind::IsNotRegularFile, FWrittenName, 0, FileTypeOf(there.st_mode));
        throw CannotCreate(FWrittenName, error);
    }
    struct stat opened {};
    std::optional<EOutputError> refusal;
    if (::fstat(FHandle.get(), &opened) != 0)
        refusal = CannotCreate(FWrittenName, errno);
    else if (!S_ISREG(opened.st_mode))
        refusal = Refusal(TFailureKind::IsNotRegularFile, FWrittenName, 0, FileTypeOf(opened.st_mode));
    else if (opened.st_nlink != 1)
        refusal = Refusal(TFailureKind::HasAnotherName, FWrittenName);
    else if (::flock(FHandle.get(), LOCK_EX | LOCK_NB) != 0)
        refusal = errno == EWOULDBLOCK ? Refusal(TFailureKind::InUse, FWrittenName)
                                       : CannotCreate(FWrittenName, errno);
    if (!refusal) {
        // The name may have been taken over (removed, renamed) between the open and the lock.
        struct stat nowNamed {};
        if (::lstat(part, &nowNamed) != 0 || !SameFile(nowNamed, opened))
            refusal = Refusal(TFailureKind::InUse, FWrittenName);
    }
    if (refusal) {
        FHandle.reset();
        throw *refusal;
    }
    ::fcntl(FHandle.get(), F_SETFL, ::fcntl(FHandle.get(), F_GETFL) & ~O_NONBLOCK);
    FCreated = created;
    if (created)
        FClaim.emplace(FWrittenName);
}

TOutputFile::~TOutputFile() {
    if (FRecord && !FDone && FHandle)
        KeepRecordOfWhatIsHeld();
    FStream.reset();
    if (!FHandle)
        return;
    // Still under the lock, so no other transfer has begun with it.
    if (FCreated && !FDirect && NamesWrittenFile())
        RemoveRecord(); // one whose temporary file had gone
    FClaim.reset();
    FHandle.reset();
}

// A resumable body that ends here (a failure or a stop) keeps what reached the file: written out and
// synced before its record says how much that is, so the record never claims more.
void TOutputFile::KeepRecordOfWhatIsHeld() noexcept {
    if (FStream) {
        try {
            FStream->Close();
        } catch (...) {
            // What could not be written is not in the file, and the record takes its length.
        }
    }
    struct stat st {};
    if (::fsync(FHandle.get()) != 0 || ::fstat(FHandle.get(), &st) != 0 ||
        !WriteRecord(static_cast<int64_t>(st.st_size)))
        if (NamesWrittenFile())
            RemoveRecord();
}

std::optional<TResumePoint> TOutputFile::ResumePoint(const std::string& URL) {
    if (FDirect)
        return std::nullopt;
    const std::optional<TResumeRecord> record = TResumeRecord::Read(FRecordName);
    struct stat st {};
    const bool matches = record && !FCreated && ::fstat(FHandle.get(), &st) == 0 && record->URL == URL &&
                         record->Device == static_cast<uint64_t>(st.st_dev) &&
                         record->Inode == static_cast<uint64_t>(st.st_ino) && st.st_size > 0 &&
                         st.st_size < record->Length && (record->Held < 0 || st.st_size == record->Held);
    if (!matches) {
        RemoveRecord();
        return std::nullopt;
    }
    return TResumePoint{static_cast<int64_t>(st.st_size), record->Length, record->Validator};
}

void TOutputFile::Begin(size_t BufferSize, int64_t From, int64_t Length) {
    if (!FDirect) {
        // The old record goes before the bytes it describes change.
        RemoveRecord();
        if (::ftruncate(FHandle.get(), static_cast<off_t>(From)) != 0)
            RaiseWriteError(errno);
    }
    // The stream has a descriptor of its own, so the lock outlives its close until the move is done.
    UniqueFd handle(::fcntl(FHandle.get(), F_DUPFD_CLOEXEC, 0));
    if (!handle)
        RaiseWriteError(errno);
    // The stream writes from the descriptor's place, which the duplicate shares: From, also for a body
    // that begins again after an earlier one on the same output left it further on.
    if (!FDirect && ::lseek(handle.get(), static_cast<off_t>(From), SEEK_SET) < 0)
        RaiseWriteError(errno);
    // The digest of the whole file: the kept bytes read once here, the rest taken as it is stored.
    Sha256 digest;
    int error = 0;
    if (From > 0 && !digest.UpdateFromFile(FHandle.get(), static_cast<uint64_t>(From), error))
        RaiseWriteError(error);
    FStream.emplace(handle.release(), FWrittenName, BufferSize);
    FStream->DigestWith(std::move(digest));
    if (Length > 0)
        FStream->ReserveNoFurtherThan(static_cast<uint64_t>(Length));
    FCreated = false;
    FBegun = true;
    if (FClaim)
        FClaim->Keep();
}

void TOutputFile::KeepForResume(const std::string& URL, const std::string& Validator, int64_t Length) {
    if (FDirect || !FBegun || Length <= 0 || !TResumeRecord::Storable(URL) ||
        !TResumeRecord::Storable(Validator))
        return;
    FRecord = TResumeRecord{URL, Validator, Length};
    if (!WriteRecord(-1))
        FRecord.reset();
}

void TOutputFile::Forget() noexcept {
    if (FDirect || !FHandle)
        return;
    FStream.reset();
    FRecord.reset();
    FDone = true;
    // Still under the lock: the name is this output's, unless its folder has gone meanwhile.
    if (NamesWrittenFile()) {
        RemoveRecord();
        ::unlink(FWrittenName.c_str());
    }
    FCreated = false;
    if (FClaim)
        FClaim->Keep();
}

bool TOutputFile::NamesWrittenFile() const noexcept {
    struct stat named {
    }, opened{};
    return ::lstat(FWrittenName.c_str(), &named) == 0 && ::fstat(FHandle.get(), &opened) == 0 &&
           SameFile(named, opened);
}

bool TOutputFile::WriteRecord(int64_t Held) noexcept {
    struct stat st {};
    // A record beside a name that no longer leads to this file would describe nothing there.
    if (!FRecord || ::fstat(FHandle.get(), &st) != 0 || !NamesWrittenFile())
        return false;
    FRecord->Held = Held;
    FRecord->Device = static_cast<uint64_t>(st.st_dev);
    FRecord->Inode = static_cast<uint64_t>(st.st_ino);
    return FRecord->Write(FRecordName);
}

void TOutputFile::RemoveRecord() noexcept {
    if (!FRecordName.empty())
        ::unlink(FRecordName.c_str());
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
        ::fchmod(FHandle.get(), replaced.st_mode & 0777);
    try {
        RenameFileReplacing(FWrittenName, FFileName);
    } catch (const EInOutError& e) {
        // errno still holds the rename's code: nothing on the way here sets it.
        const int error = errno;
        TTransferFailure failure;
        failure.Kind = TFailureKind::CannotReplace;
        failure.Path = FFileName;
        failure.SystemError = error;
        failure.Detail = e.Message();
        throw EOutputError(std::move(failure));
    }
    FDone = true;
    RemoveRecord();
}

void TOutputFile::RaiseWriteError(int Error) const {
    throw EOutputError(TTransferFailure::WriteRefused(FWrittenName, Error != 0 ? Error : EIO));
}
