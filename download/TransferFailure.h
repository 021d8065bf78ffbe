#pragma once
// Why a transfer ended without its file, as a value: what kind of failure it was and the figures that
// name it (the host, the status, the bytes got and expected, the file, the system's error code,
// libcurl's words). The English reason is made from it (EnglishText); a window words it in its own
// language from the same figures and never reads the English sentence back.

#include <cstdint>
#include <string>

enum class TFailureKind : uint8_t {
    None, // no failure

    // A stop the user asked for (CancelDownload, the component's end), or a read given up for it.
    Stopped,

    // The worker's own settings, refused by the internet client for holding a line break.
    AgentHasLineBreak,
    UserNameHasLineBreak,
    RefererHasLineBreak,
    AcceptTypesHaveLineBreak,

    // Reaching the server: Host is the host, with its port when that is not the scheme's default.
    NoHost,               // the address names none
    CannotResolveHost,    // its name is not known
    CannotConnect,        // it took no connection
    CannotResolveProxy,   // Host: the proxy, "NAME:PORT" (empty: not known which)
    CannotConnectToProxy, // Host: the proxy, "NAME:PORT" (empty: not known which)
    ProxyTimedOut,        // Host: the proxy, "NAME:PORT" (empty: not known which)
    ProxyRefusedTunnel,   // the proxy opened no connection to Host; Detail: libcurl's words
    TimedOut,             // no answer in time
    InvalidAnswer,        // what came back is no HTTP answer
    HeaderTooLong,        // Expected: the longest header line taken, in bytes
    ConnectionBroken,     // the connection failed any other way

    // TLS. Detail: libcurl's words for it, which name the fault more exactly when it has them.
    CertificateDate,     // expired or not valid yet
    CertificateName,     // made out for another name
    CertificateIssuer,   // from an issuer the CA bundle does not hold
    SecureFailure,       // any other failure of TLS
    RedirectToPlainHttp, // from https to http; Detail: where to
    // The answer.
    NoStatus,              // no status code in it
    HttpStatus,            // a final status outside the 2xx class: Status, StatusText (as sent, maybe empty)
    NoLength,              // a binary body without a length
    InvalidLength,         // Detail: the length as sent
    ReceivedFewer,         // Got of Expected bytes of the file, then the end of the body
    ReceivedWithoutLength, // Got bytes, the answer had no length
    ReceivedNoBody,        // a text-mode transfer that got nothing

    // A partial answer to a resumed request that cannot go on from the kept bytes. Detail: the
    // answer's Content-Range as sent.
    PartialAnswerToWholeRequest, // a range came for a request that asked for none
    SeveralRanges,               // several ranges in one answer
    UnreadableRange,             // a Content-Range that does not read
    RangeStartMoved,             // Got: where the range starts; Expected: the bytes kept
    FileLengthChanged,           // Got: the server's length now; Expected: the recorded one
    RangeLengthMismatch,         // the range and the answer's length disagree

    // The file against the SHA-256 it must have (the server's published one, the caller's expected
    // one): GotSha256 is the file's, ExpectedSha256 the other, both lowercase hex; Detail: the header
    // that published it, empty for the caller's. The file is not put in place and its part is gone.
    DigestMismatch,
    InvalidExpectedSha256, // the caller's expected SHA-256 is not 64 hex digits; Detail: it as given

    // The output. Path: the file named (the temporary file where that is the one in the way).
    NoFileName,
    FileNameHasNul,
    IsFolder,
    IsLink,           // Path is a link to Target's kind of file
    IsNotRegularFile, // the temporary file is Target's kind of file (Other: not said which)
    IsBlockDevice,
    ChangedWhileOpened,
    HasAnotherName, // a hard link
    InUse,          // another transfer to the same name holds it
    CannotCreate,   // SystemError
    CannotWrite,    // SystemError
    DiskFull,       // a write refused for want of space (ENOSPC, EDQUOT); SystemError
    CannotReplace,  // the move over Path failed; Detail: the system's words, SystemError
    // The file system of Path (the temporary file) has Got bytes free for the Expected still to come;
    // nothing was written.
    NotEnoughRoom,

    // Anything else that ended the transfer: an exception a progress handler raised (Detail: its
    // message), or one with no message.
    Raised,
    Unknown,
};

// The last kind, for whoever goes through them all.
constexpr TFailureKind LastFailureKind = TFailureKind::Unknown;

// What a file in the way is, where a failure says so.
enum class TFileType : uint8_t { Other, Folder, Pipe, Socket, Device };

struct TTransferFailure {
    TFailureKind Kind = TFailureKind::None;
    std::string Host;
    int Status = 0;
    std::string StatusText;
    int64_t Got = 0;
    int64_t Expected = 0;
    std::string Path;
    TFileType Target = TFileType::Other;
    int SystemError = 0;
    std::string Detail;
    // DigestMismatch: the SHA-256 the file has and the one it should have had, in lowercase hex.
    std::string GotSha256;
    std::string ExpectedSha256;
    // The bytes received so far stay in the temporary file with a record, and the next download of the
    // same address to the same file goes on from them.
    bool Kept = false;

    bool Failed() const noexcept { return Kind != TFailureKind::None; }

    // The reason in plain English, as the component's ErrorText gives it: "HTTP 404 Not Found",
    // "received 5 of 10 bytes", "cannot write /tmp/a.zip.part: No space left on device", "stopped".
    // Empty for None.
    std::string EnglishText() const;

    // The same failure with every text figure's line breaks and terminal controls written out as
    // escapes, for figures that come from a server or a caller.
    TTransferFailure Escaped() const;

    // A write to Path refused with the system's Error: DiskFull for want of space, else CannotWrite.
    static TTransferFailure WriteRefused(std::string Path, int Error);
};
