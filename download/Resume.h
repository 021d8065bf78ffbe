#pragma once
// Going on with a broken download: the record kept beside its temporary file, and the exchange that asks
// the server for the rest only.
//
// The exchange. A GET that finds bytes kept for its URL, with a record that matches them, sends
// "Range: bytes=K-" and "If-Range: V" (RangeHeaders), K the bytes kept and V the record's validator.
// The server's answer decides (PartialAnswerFault):
// - 206 with one range from K to the end of a file of the recorded length: the rest is appended;
// - 200: the file changed, or the server takes no ranges; the body starts over;
// - 416: the kept bytes are no part of the server's file; one new request, without a range, starts over;
// - any other 206, and any 206 to a request that asked for no range at all: the transfer fails with the
//   reason, and two versions of a file are never spliced.
//
// The record. A few lines of text: a heading, then "url", "validator", "length", "file" (the temporary
// file's device and inode) and "held" (the bytes the temporary file held when its transfer ended; "-"
// while it runs, so that the bytes a killed process left can be continued). A file of its own rather
// than an extended attribute, which not every file system keeps, and rather than a trailer in the
// temporary file, which a killed process could not have written. A record whose URL or validator holds
// a control byte is no record: it could only make a request that the internet client refuses.

#include "download/TransferFailure.h"
#include "platform/core/internet/Internet.h"

#include <cstdint>
#include <optional>
#include <string>

// Where a kept body goes on from: the bytes the temporary file holds, the full length and the validator
// (a strong ETag, else Last-Modified) of the answer that started it.
struct TResumePoint {
    int64_t Offset = 0;
    int64_t Length = 0;
    std::string Validator;
};

// What a resume record says.
struct TResumeRecord {
    std::string URL, Validator;
    int64_t Length = 0;
    int64_t Held = -1; // -1: "-", the body was still being written
    uint64_t Device = 0, Inode = 0;

    // Reads and checks the record at Name; none when it is absent, not a regular file, not whole, or
    // not a record (an unknown line, a number that does not read, a URL or validator that is empty or
    // holds a control byte).
    static std::optional<TResumeRecord> Read(const std::string& Name);
    // Makes the record anew at Name, never through whatever was planted there (a link, a hard link),
    // and syncs it and its folder; false when it cannot (what it made is then removed).
    bool Write(const std::string& Name) const noexcept;
    // Whether Text can stand in a record: not empty, and no byte below 0x20 nor 0x7F.
    static bool Storable(const std::string& Text) noexcept;
};

namespace ResumeExchange {

// The header lines that ask for the rest of a kept body.
std::string RangeHeaders(const TResumePoint& From);

// What a resumed transfer may send back in If-Range: a strong ETag (a weak one never matches a range),
// else Last-Modified; empty when the answer has neither, or when what it has cannot be recorded.
std::string ValidatorOf(HINTERNET Request);

// Why a 206 answer cannot be taken; no failure when it can. Asked is the range the request asked for (none:
// the whole file, and then no 206 can be taken); the answer must be one range from there to the end of
// a file of the recorded length, and its length must be that range's.
TTransferFailure PartialAnswerFault(HINTERNET Request, const std::optional<TResumePoint>& Asked,
                                    bool HaveLength, int64_t Length);

} // namespace ResumeExchange
