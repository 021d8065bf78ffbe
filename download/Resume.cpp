/*
 * Stores what is needed to continue a broken download and judges whether a partial answer really
 * continues it. TResumeRecord::Write and Read are the two sides of one line-based text format and
 * put the same conditions on URL, validator and length. For the exchange, ValidatorOf picks the
 * text that RangeHeaders can later send in If-Range, and PartialAnswerFault holds the
 * Content-Range of an answer against the TResumePoint that was asked for. Answer headers are read
 * through HeaderValue, where a failed query looks the same as an absent header.
 */
#include "download/Resume.h"

#include "platform/core/SysUtils.h"
#include "platform/core/UniqueFd.h"

#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char RecordHeading[] = "tarvenox resume 1";
constexpr size_t RecordLimit = 64 * 1024;
constexpr uint32_t HeaderBufferSize = 1024;

// A plain decimal number of at most 64 bits.
bool ReadDecimal(std::string_view Text, uint64_t& Value) {
    // 20 digits are the length of the largest 64-bit number, 18446744073709551615.
    if (Text.empty() || Text.size() > 20)
        return false;
    Value = 0;
    for (const char c : Text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, as the product would wrap around. With Value at
        // 1844674407370955161, a digit of 5 still fits and a 6 is refused.
        if (Value > (UINT64_MAX - digit) / 10)
            return false;
        Value = Value * 10 + digit;
    }
    return true;
}

// Leaves Value untouched on failure, while the unsigned form may leave part of a number in it.
bool ReadDecimal(std::string_view Text, int64_t& Value) {
    uint64_t value = 0;
    if (!ReadDecimal(Text, value) || value > static_cast<uint64_t>(INT64_MAX))
        return false;
    Value = static_cast<int64_t>(value);
    return true;
}

// Syncing a file does not by itself make its name in the folder last through a crash. "a/b" syncs
// "a", "/b" syncs "/" and "b" syncs ".". A failure is not reported.
void SyncFolderOf(const std::string& Name) {
    const size_t slash = Name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Name.substr(0, slash);
    if (const UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); handle)
        ::fsync(handle.get());
}

// The value of the answer's header Name; empty when it has none.
std::string HeaderValue(HINTERNET Request, const char* Name) {
    std::vector<char> value(HeaderBufferSize);
    // The buffer works both ways: it carries the header's name in and its value out.
    std::snprintf(value.data(), value.size(), "%s", Name);
    uint32_t length = HeaderBufferSize;
    if (!HttpQueryInfoA(Request, HTTP_QUERY_CUSTOM, value.data(), &length, nullptr))
        return {};
    return value.data();
}

// The digits are checked first, so that no sign, blank or other notation gets in through
// TryStrToInt64. The "*" that may stand for an unknown total is refused too.
bool ParseOffset(std::string_view Text, int64_t& Value) {
    return !Text.empty() && Text.find_first_not_of("0123456789") == std::string_view::npos &&
           TryStrToInt64(std::string(Text), Value) && Value >= 0;
}

} // namespace

// A line feed would split a record line, and the validator also goes into a request header. The
// cast keeps bytes from 0x80 up, such as those of UTF-8, from counting as negative and so as
// control bytes.
bool TResumeRecord::Storable(const std::string& Text) noexcept {
    if (Text.empty())
        return false;
    for (const char c : Text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::optional<TResumeRecord> TResumeRecord::Read(const std::string& Name) {
    std::string text;
    {
        // O_NONBLOCK keeps the open from hanging on a named pipe, and O_NOFOLLOW refuses a link as
        // the last part of the name.
        const UniqueFd handle(
            ::open(Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!handle)
            return std::nullopt;
        struct stat st {};
        // Checked on the open handle, so it is about the very file that is read. For anything else
        // text stays empty, and the missing heading then makes the result none.
        if (::fstat(handle.get(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size <= static_cast<off_t>(RecordLimit)) {
            text.resize(static_cast<size_t>(st.st_size));
            const ssize_t n = ::read(handle.get(), text.data(), text.size());
            text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        }
    }

    TResumeRecord r;
    bool heading = false, url = false, validator = false, length = false, file = false, held = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return std::nullopt; // cut short
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const size_t space = line.find(' ');
        // Without a space the whole line is the key and the value is empty. After the heading the
        // lines may come in any order, and a repeated key counts with its last line, valid or not.
        const std::string_view key = line.substr(0, space);
        const std::string_view value = space == std::string_view::npos ? "" : line.substr(space + 1);
        if (!heading) {
            if (line != RecordHeading)
                return std::nullopt;
            heading = true;
        } else if (key == "url") {
            r.URL = value;
            url = Storable(r.URL);
        } else if (key == "validator") {
            r.Validator = value;
            validator = Storable(r.Validator);
        } else if (key == "length") {
            length = ReadDecimal(value, r.Length) && r.Length > 0;
        } else if (key == "file") {
            const size_t gap = value.find(' ');
            file = gap != std::string_view::npos && ReadDecimal(value.substr(0, gap), r.Device) &&
                   ReadDecimal(value.substr(gap + 1), r.Inode);
        } else if (key == "held") {
            held = value == "-" || ReadDecimal(value, r.Held);
            // Set again here because an earlier held line may have left a number.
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

bool TResumeRecord::Write(const std::string& Name) const noexcept {
    // Refused before the old record is removed, so a bad call leaves that one in place.
    if (!Storable(URL) || !Storable(Validator) || Length <= 0)
        return false;
    std::string text;
    try {
        const std::string held = Held < 0 ? "-" : std::to_string(static_cast<long long>(Held));
        text = Format("%s\nurl %s\nvalidator %s\nlength %lld\nfile %llu %llu\nheld %s\n", RecordHeading,
                      URL.c_str(), Validator.c_str(), static_cast<long long>(Length),
                      static_cast<unsigned long long>(Device), static_cast<unsigned long long>(Inode),
                      held.c_str());
    } catch (...) {
        return false;
    }
    ::unlink(Name.c_str());
    // O_EXCL makes the open fail if something has appeared under the name since the unlink, so the
    // text goes only into a file made here.
    UniqueFd handle(::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!handle)
        return false;
    // A short write counts as a failure, and so does an error that only the sync or the close
    // reports.
    const bool written =
        ::write(handle.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(handle.get()) == 0 && handle.Close() == 0;
    if (!written) {
        ::unlink(Name.c_str());
        return false;
    }
    SyncFolderOf(Name);
    return true;
}

namespace ResumeExchange {

// An Offset of 1000 gives "Range: bytes=1000-", open to the end. The last line has no line break
// of its own.
std::string RangeHeaders(const TResumePoint& From) {
    return Format("Range: bytes=%lld-\r\nIf-Range: %s", static_cast<long long>(From.Offset),
                  From.Validator.c_str());
}

std::string ValidatorOf(HINTERNET Request) {
    std::string validator = HeaderValue(Request, "ETag");
    // A weak tag starts with W/ rather than a quote, so it falls through to Last-Modified.
    if (validator.size() < 2 || validator.front() != '"' || validator.back() != '"')
        validator = HeaderValue(Request, "Last-Modified");
    return TResumeRecord::Storable(validator) ? validator : std::string();
}

TTransferFailure PartialAnswerFault(HINTERNET Request, const std::optional<TResumePoint>& Asked,
                                    bool HaveLength, int64_t Length) {
    TTransferFailure fault;
    fault.Detail = HeaderValue(Request, "Content-Range");
    const std::string& range = fault.Detail;
    // Copies fault as it stands, so Got and Expected must be set before the call. Detail already
    // holds the Content-Range for every failure.
    const auto failed = [&](TFailureKind Kind) {
        fault.Kind = Kind;
        return fault;
    };
    if (!Asked)
        return failed(TFailureKind::PartialAnswerToWholeRequest);
    // Asked before the range is parsed, since a multipart answer gives its ranges inside the
    // parts.
    if (LowerCase(HeaderValue(Request, "Content-Type")).rfind("multipart/byteranges", 0) == 0)
        return failed(TFailureKind::SeveralRanges);
    // "bytes FIRST-LAST/TOTAL"
    int64_t first = -1, last = -1, total = -1;
    // With 1000 of 5000 bytes kept, "bytes 1000-4999/5000" has its dash at 10 and its slash at 15,
    // which cuts out 1000, 4999 and 5000. A slash before the dash is refused, as the length
    // between them would wrap around.
    const size_t dash = range.find('-'), slash = range.find('/');
    if (range.rfind("bytes ", 0) != 0 || dash == std::string::npos || slash == std::string::npos ||
        slash < dash || !ParseOffset(std::string_view(range).substr(6, dash - 6), first) ||
        !ParseOffset(std::string_view(range).substr(dash + 1, slash - dash - 1), last) ||
        !ParseOffset(std::string_view(range).substr(slash + 1), total))
        return failed(TFailureKind::UnreadableRange);
    if (first != Asked->Offset) {
        fault.Got = first;
        fault.Expected = Asked->Offset;
        return failed(TFailureKind::RangeStartMoved);
    }
    if (total != Asked->Length) {
        fault.Got = total;
        fault.Expected = Asked->Length;
        return failed(TFailureKind::FileLengthChanged);
    }
    // In that example the answer must announce 5000 - 1000 = 4000 bytes; one without a length is
    // refused.
    if (last != total - 1 || !HaveLength || Length != total - first)
        return failed(TFailureKind::RangeLengthMismatch);
    return {};
}

} // namespace ResumeExchange
