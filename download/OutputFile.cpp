#include "download/OutputFile.h"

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
constexpr char RecordHeading[] = "tarvenox resume 1";
constexpr size_t RecordLimit = 64 * 1024;

// A plain decimal number of at most 64 bits.
bool ReadDecimal(std::string_view Text, uint64_t& Value) {
    if (Text.empty() || Text.size() > 20)
        return false;
    Value = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (Value > (UINT64_MAX - digit) / 10)
            return false;
        Value = Value * 10 + digit;
    }
    return true;
}

bool ReadDecimal(std::string_view Text, int64_t& Value) {
    uint64_t value = 0;
    if (!ReadDecimal(Text, value) || value > static_cast<uint64_t>(INT64_MAX))
        return false;
    Value = static_cast<int64_t>(value);
    return true;
}

// What a record says; Held is -1 while its body was being written.
struct Record {
    std::string URL, Validator;
    int64_t Length = 0, Held = -1;
    uint64_t Device = 0, Inode = 0;
};

// Reads and checks the record at Name; none when it is absent, not a regular file, or not one.
std::optional<Record> ReadRecord(const std::string& Name) {
    const int handle = ::open(Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return std::nullopt;
    std::string text;
    struct stat st {};
    if (::fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(RecordLimit)) {
        text.resize(static_cast<size_t>(st.st_size));
        const ssize_t n = ::read(handle, text.data(), text.size());
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(handle);

    Record r;
    bool heading = false, url = false, validator = false, length = false, file = false, held = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return std::nullopt; // cut short
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value = space == std::string_view::npos ? "" : line.substr(space + 1);
        if (!heading) {
            if (line != RecordHeading)
                return std::nullopt;
            heading = true;
        } else if (key == "url") {
            r.URL = value;
            url = true;
        } else if (key == "validator") {
            r.Validator = value;
            validator = !value.empty();
        } else if (key == "length") {
            length = ReadDecimal(value, r.Length) && r.Length > 0;
        } else if (key == "file") {
            const size_t gap = value.find(' ');
            file = gap != std::string_view::npos && ReadDecimal(value.substr(0, gap), r.Device) &&
                   ReadDecimal(value.substr(gap + 1), r.Inode);
        } else if (key == "held") {
            held = value == "-" || ReadDecimal(value, r.Held);
            if (value == "-")
                r.Held = -1;
        } else {
            return std::nullopt;
        }
    }
    if (!(heading && url && validator && length && file && held))
        return std::nullopt;
    return r;
}

void SyncFolderOf(const std::string& Name) {
    const size_t slash = Name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Name.substr(0, slash);
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        ::fsync(handle);
        ::close(handle);
    }
}

} // namespace

std::string TOutputFile::TemporaryName(const std::string& FileName) {
    return ShortenedName(FileName, PartSuffix);
}

std::string TOutputFile::RecordName(const std::string& FileName) {
    return ShortenedName(FileName, RecordSuffix);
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
    FRecordName = RecordName(FileName);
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
    FCreated = created;
    if (created)
        FClaim.emplace(FWrittenName);
}

TOutputFile::~TOutputFile() {
    // A resumable body that ends here (a failure or a stop) keeps what reached the file: written out
    // and synced before its record says how much that is, so the record never claims more.
    if (!FResumeURL.empty() && !FDone && FHandle >= 0) {
        if (FStream) {
            try {
                FStream->Close();
            } catch (...) {
                // What could not be written is not in the file, and the record takes its length.
            }
        }
        struct stat st {};
        if (::fsync(FHandle) != 0 || ::fstat(FHandle, &st) != 0 ||
            !WriteRecord(std::to_string(static_cast<long long>(st.st_size)).c_str()))
            RemoveRecord();
    }
    FStream.reset();
    if (FHandle < 0)
        return;
    // Still under the lock, so no other transfer has begun with it.
    if (FCreated && !FDirect)
        RemoveRecord(); // one whose temporary file had gone
    FClaim.reset();
    ::close(FHandle);
}

std::optional<TResumePoint> TOutputFile::ResumePoint(const std::string& URL) {
    if (FDirect)
        return std::nullopt;
    const std::optional<Record> record = ReadRecord(FRecordName);
    struct stat st {};
    const bool matches = record && !FCreated && ::fstat(FHandle, &st) == 0 && record->URL == URL &&
                         record->Device == static_cast<uint64_t>(st.st_dev) &&
                         record->Inode == static_cast<uint64_t>(st.st_ino) && st.st_size > 0 &&
                         st.st_size < record->Length && (record->Held < 0 || st.st_size == record->Held);
    if (!matches) {
        RemoveRecord();
        return std::nullopt;
    }
    return TResumePoint{static_cast<int64_t>(st.st_size), record->Length, record->Validator};
}

void TOutputFile::Begin(size_t BufferSize, int64_t From) {
    if (!FDirect) {
        // The old record goes before the bytes it describes change.
        RemoveRecord();
        if (::ftruncate(FHandle, static_cast<off_t>(From)) != 0)
            RaiseWriteError(errno);
    }
    // The stream has a descriptor of its own, so the lock outlives its close until the move is done.
    const int handle = ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0);
    if (handle < 0)
        RaiseWriteError(errno);
    // The stream writes from the descriptor's place, which the duplicate shares.
    if (From > 0 && ::lseek(handle, static_cast<off_t>(From), SEEK_SET) < 0) {
        const int error = errno;
        ::close(handle);
        RaiseWriteError(error);
    }
    FStream.emplace(handle, FWrittenName, BufferSize);
    FCreated = false;
    FBegun = true;
    if (FClaim)
        FClaim->Keep();
}

void TOutputFile::KeepForResume(const std::string& URL, const std::string& Validator, int64_t Length) {
    const auto hasLineBreak = [](const std::string& s) {
        return s.find_first_of("\r\n") != std::string::npos;
    };
    if (FDirect || !FBegun || URL.empty() || Validator.empty() || Length <= 0 || hasLineBreak(URL) ||
        hasLineBreak(Validator))
        return;
    FResumeURL = URL;
    FResumeValidator = Validator;
    FResumeLength = Length;
    if (!WriteRecord("-"))
        FResumeURL.clear();
}

void TOutputFile::Forget() noexcept {
    if (FDirect || FHandle < 0)
        return;
    FStream.reset();
    FResumeURL.clear();
    FDone = true;
    RemoveRecord();
    // Still under the lock: the name is this output's.
    ::unlink(FWrittenName.c_str());
    FCreated = false;
    if (FClaim)
        FClaim->Keep();
}

bool TOutputFile::WriteRecord(const char* Held) noexcept {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0)
        return false;
    std::string text;
    try {
        text = Format("%s\nurl %s\nvalidator %s\nlength %lld\nfile %llu %llu\nheld %s\n", RecordHeading,
                      FResumeURL.c_str(), FResumeValidator.c_str(), static_cast<long long>(FResumeLength),
                      static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      Held);
    } catch (...) {
        return false;
    }
    // Made anew, never written through whatever was planted at the name (a link, a hard link).
    RemoveRecord();
    const int handle =
        ::open(FRecordName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (handle < 0)
        return false;
    const bool written = ::write(handle, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                         ::fsync(handle) == 0;
    ::close(handle);
    if (!written) {
        RemoveRecord();
        return false;
    }
    SyncFolderOf(FRecordName);
    return true;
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
        ::fchmod(FHandle, replaced.st_mode & 0777);
    try {
        RenameFileReplacing(FWrittenName, FFileName);
    } catch (const EInOutError& e) {
        throw EOutputError("cannot replace " + FFileName + ": " + e.Message());
    }
    FDone = true;
    RemoveRecord();
}

void TOutputFile::RaiseWriteError(int Error) const {
    throw EOutputError("cannot write " + FWrittenName + ": " + SysErrorMessage(Error != 0 ? Error : EIO));
}
