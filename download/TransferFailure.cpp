/*
 * Words a transfer's failure in English and builds or cleans such values. EnglishText picks a
 * sentence by Kind and reads just the figures that kind uses, so whoever makes a failure fills
 * those in and may leave the rest at their defaults. Text figures go into the sentence as they
 * stand; where they may hold control bytes, call Escaped first and EnglishText on its result.
 * WriteRefused sets the error number that EnglishText later turns into the system's message.
 */
#include "download/TransferFailure.h"

#include "platform/core/SysUtils.h"

#include <cerrno>

namespace {

std::string Number(int64_t Value) {
    return std::to_string(static_cast<long long>(Value));
}

// libcurl's words where it gave them, else the code's own.
std::string DetailOr(const std::string& Detail, const char* Otherwise) {
    return Detail.empty() ? std::string(Otherwise) : Detail;
}

// ": detail", or nothing.
std::string Appended(const std::string& Detail) {
    return Detail.empty() ? std::string() : ": " + Detail;
}

// Other shares the words of Device, so IsNotRegularFile tests for Other before it calls this.
const char* FileTypeText(TFileType Type) {
    switch (Type) {
    case TFileType::Folder:
        return "a folder";
    case TFileType::Pipe:
        return "a pipe";
    case TFileType::Socket:
        return "a socket";
    case TFileType::Device:
    case TFileType::Other:
        break;
    }
    return "a device";
}

} // namespace

std::string TTransferFailure::EnglishText() const {
    const std::string& H = Host;
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind added without a sentence. Kinds that leave the switch end in the general word at the
    // bottom.
    switch (Kind) {
    case TFailureKind::None:
        return {};
    case TFailureKind::Stopped:
        return "stopped";
    case TFailureKind::AgentHasLineBreak:
        return "the user agent holds a line break";
    case TFailureKind::UserNameHasLineBreak:
        return "the user name holds a line break";
    case TFailureKind::RefererHasLineBreak:
        return "the referer holds a line break";
    case TFailureKind::AcceptTypesHaveLineBreak:
        return "the accepted types hold a line break";
    case TFailureKind::NoHost:
        return "no host in the address";
    case TFailureKind::CannotResolveHost:
        return "cannot resolve host " + H;
    case TFailureKind::CannotConnect:
        return "cannot connect to " + H;
    case TFailureKind::CannotResolveProxy:
        // The space belongs to the optional name: an empty Host gives "cannot resolve proxy", and
        // "cache:3128" gives "cannot resolve proxy cache:3128".
        return "cannot resolve proxy" + (H.empty() ? "" : " " + H);
    case TFailureKind::CannotConnectToProxy:
        return "cannot connect to proxy" + (H.empty() ? "" : " " + H);
    case TFailureKind::ProxyTimedOut:
        // Here the space follows the name, since more words come after it: "no answer from proxy
        // in time" without a Host, "no answer from proxy cache:3128 in time" with one.
        return "no answer from proxy " + (H.empty() ? "" : H + " ") + "in time";
    case TFailureKind::ProxyRefusedTunnel:
        return "the proxy opened no connection to " + H + Appended(Detail);
    case TFailureKind::TimedOut:
        return "no answer from " + H + " in time";
    case TFailureKind::InvalidAnswer:
        return "no valid answer from " + H;
    case TFailureKind::HeaderTooLong:
        return "a header line longer than " + Number(Expected) + " bytes";
    case TFailureKind::ConnectionBroken:
        return "connection to " + H + " broken";
    case TFailureKind::CertificateDate:
        // The certificate kinds put a reason after the colon even when Detail is empty, whereas
        // SecureFailure then drops the colon as well.
        return "certificate of " + H + " refused: " + DetailOr(Detail, "expired or not valid yet");
    case TFailureKind::CertificateName:
        return "certificate of " + H + " refused: " + DetailOr(Detail, "made out for another name");
    case TFailureKind::CertificateIssuer:
        return "certificate of " + H + " refused: " + DetailOr(Detail, "from an unknown issuer");
    case TFailureKind::SecureFailure:
        return "no secure connection to " + H + Appended(Detail);
    case TFailureKind::RedirectToPlainHttp:
        return "refused a redirect from https to http" + (Detail.empty() ? "" : " (" + Detail + ")");
    case TFailureKind::NoStatus:
        return "no status in the answer";
    case TFailureKind::HttpStatus:
        // HTTP/2 and later send no reason phrase, so StatusText may well be empty: 404 then gives
        // "HTTP 404" with no space at its end.
        return "HTTP " + std::to_string(Status) + (StatusText.empty() ? "" : " " + StatusText);
    case TFailureKind::NoLength:
        return "the server gave no length";
    case TFailureKind::InvalidLength:
        return "invalid length \"" + Detail + "\"";
    case TFailureKind::ReceivedFewer:
        return "received " + Number(Got) + " of " + Number(Expected) + " bytes";
    case TFailureKind::ReceivedWithoutLength:
        return "received " + Number(Got) + " bytes without a length";
    case TFailureKind::ReceivedNoBody:
        return "received no body";
    case TFailureKind::PartialAnswerToWholeRequest:
        return "a partial answer (\"" + Detail + "\") to a request for the whole file";
    case TFailureKind::SeveralRanges:
        return "the server answered with several ranges";
    case TFailureKind::UnreadableRange:
        return "a partial answer with the range \"" + Detail + "\"";
    case TFailureKind::RangeStartMoved:
        // Got is the server's figure and Expected the local one: a range from 0 against 4096 kept
        // bytes reads "starts at 0, not at 4096".
        return "the server's range starts at " + Number(Got) + ", not at " + Number(Expected);
    case TFailureKind::FileLengthChanged:
        return "the server's file is " + Number(Got) + " bytes long, not " + Number(Expected);
    case TFailureKind::RangeLengthMismatch:
        return "the server's range \"" + Detail + "\" does not match its length";
    case TFailureKind::DigestMismatch:
        // Detail tells whose digest was not met: empty ends the sentence in "as expected", while a
        // header name such as Repr-Digest ends it in "as the server's Repr-Digest says".
        return "the file's SHA-256 is " + GotSha256 + ", not " + ExpectedSha256 +
               (Detail.empty() ? " as expected" : " as the server's " + Detail + " says");
    case TFailureKind::InvalidExpectedSha256:
        return "the expected SHA-256 \"" + Detail + "\" is not 64 hex digits";
    case TFailureKind::NoFileName:
        return "no file name";
    case TFailureKind::FileNameHasNul:
        return "the file name holds a NUL byte";
    case TFailureKind::IsFolder:
        return Path + " is a folder";
    case TFailureKind::IsLink:
        return Path + " is a link to " + FileTypeText(Target);
    case TFailureKind::IsNotRegularFile:
        return Target == TFileType::Other ? Path + " is not a regular file"
                                          : Path + " is " + FileTypeText(Target) + ", not a regular file";
    case TFailureKind::IsBlockDevice:
        return Path + " is a block device";
    case TFailureKind::ChangedWhileOpened:
        return Path + " changed while it was opened";
    case TFailureKind::HasAnotherName:
        return Path + " has another name (a hard link)";
    case TFailureKind::InUse:
        return Path + " is in use by another download";
    case TFailureKind::CannotCreate:
        return "cannot create " + Path + ": " + SysErrorMessage(SystemError);
    // Both kinds share one sentence, because the system's message for SystemError already tells a
    // full disk from other causes.
    case TFailureKind::CannotWrite:
    case TFailureKind::DiskFull:
        return "cannot write " + Path + ": " + SysErrorMessage(SystemError);
    case TFailureKind::CannotReplace:
        // Detail wins over SystemError, which is turned into words only when Detail is empty.
        return "cannot replace " + Path + ": " + (Detail.empty() ? SysErrorMessage(SystemError) : Detail);
    case TFailureKind::NotEnoughRoom:
        // Expected comes before Got here, the reverse of ReceivedFewer: 500 and 200 read "500
        // bytes to come, 200 free".
        return "not enough room for " + Path + ": " + Number(Expected) + " bytes to come, " + Number(Got) +
               " free";
    case TFailureKind::Raised:
        // The sentence is Detail alone, so ask Failed(), not whether the text is empty, to learn
        // if a transfer failed.
        return Detail;
    case TFailureKind::Unknown:
        break;
    }
    return "failed";
}

// Works on a copy, so the original keeps the raw Path, which is still the one to use for reaching
// the file.
TTransferFailure TTransferFailure::Escaped() const {
    TTransferFailure escaped = *this;
    // The list holds pointers so that the loop rewrites the copy's own fields. A text field added
    // to the struct must be added here too, or it passes through unescaped.
    for (std::string* text : {&escaped.Host, &escaped.StatusText, &escaped.Path, &escaped.Detail,
                              &escaped.GotSha256, &escaped.ExpectedSha256})
        *text = EscapeControlBytes(*text);
    return escaped;
}

TTransferFailure TTransferFailure::WriteRefused(std::string Path, int Error) {
    TTransferFailure failure;
    // EDQUOT counts as a full disk: the user's quota is used up, even if the disk itself has room.
    failure.Kind = Error == ENOSPC || Error == EDQUOT ? TFailureKind::DiskFull : TFailureKind::CannotWrite;
    failure.Path = std::move(Path);
    failure.SystemError = Error;
    return failure;
}
