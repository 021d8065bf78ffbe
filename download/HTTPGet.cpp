#include "download/HTTPGet.h"

#include "download/OutputFile.h"
#include "download/PublishedDigest.h"
#include "download/Resume.h"
#include "platform/core/DiskSpace.h"
#include "platform/core/Messages.h"
#include "platform/core/ProgressQueue.h"
#include "platform/core/SysUtils.h"
#include "platform/core/internet/Internet.h"

#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t HeaderBufferSize = 1024;
constexpr uint32_t ReadBufferSize = 1025;
// The body's small chunks go to the disk in pieces of this size: one system call per chunk costs more
// than the rest of the transfer. The pieces are written behind the worker's back, one hand-over to the
// writing thread each.
constexpr size_t FileBufferSize = 256 * 1024;
constexpr char FormContentType[] = "Content-Type: application/x-www-form-urlencoded";
static_assert(sizeof(FormContentType) - 1 == 47);

const char* TextOrNull(const std::string& s) {
    return s.empty() ? nullptr : s.c_str();
}

// A 64-bit figure for a 32-bit event: saturated at both ends, so that a negative length stays negative.
int32_t SaturatedToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

constexpr char StoppedText[] = "stopped";

TTransferFailure FailureOf(TFailureKind Kind) {
    TTransferFailure failure;
    failure.Kind = Kind;
    return failure;
}

// Which of the worker's own settings the internet client refused for holding a line break (it checks
// them in this order, and every call after the refused one fails on the missing handle); None if none.
TFailureKind RefusedSetting(const THTTPGetThread& Worker) {
    const auto hasLineBreak = [](const std::string& s) {
        return s.find_first_of("\r\n") != std::string::npos;
    };
    if (hasLineBreak(Worker.Agent))
        return TFailureKind::AgentHasLineBreak;
    if (hasLineBreak(Worker.UserName))
        return TFailureKind::UserNameHasLineBreak;
    if (hasLineBreak(Worker.Referer))
        return TFailureKind::RefererHasLineBreak;
    if (hasLineBreak(Worker.AcceptTypes))
        return TFailureKind::AcceptTypesHaveLineBreak;
    return TFailureKind::None;
}

// What the internet client's last failing call had to say beyond its code; empty when nothing.
std::string LastResponseInfo() {
    uint32_t error = 0, length = 0;
    if (InternetGetLastResponseInfoA(&error, nullptr, &length) ||
        InternetGetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    std::string text(length, '\0');
    if (!InternetGetLastResponseInfoA(&error, text.data(), &length))
        return {};
    text.resize(length);
    return text;
}

// Why a body broke off, from the error of its last read.
TTransferFailure BrokenBody(uint32_t Error, const std::string& Host) {
    TTransferFailure failure =
        FailureOf(Error == ERROR_INTERNET_TIMEOUT ? TFailureKind::TimedOut : TFailureKind::ConnectionBroken);
    failure.Host = Host;
    return failure;
}

// Why a request got no answer, from the code its send left and what the client said beside it (libcurl's
// words for a certificate or a tunnel, which name the fault more exactly than a code can; the proxy it
// could not reach). Host is the host with its port when the address gave one.
TTransferFailure SendFailure(uint32_t Error, const std::string& Detail, const std::string& Host,
                             const THTTPGetThread& Worker) {
    if (Error == ERROR_INTERNET_INVALID_HEADER || Error == ERROR_INVALID_HANDLE)
        if (const TFailureKind refused = RefusedSetting(Worker); refused != TFailureKind::None)
            return FailureOf(refused);
    if (Host.empty())
        return FailureOf(TFailureKind::NoHost);
    TTransferFailure failure;
    failure.Host = Host;
    failure.Detail = Detail;
    // "proxy NAME:PORT" beside a name that does not resolve or a connection refused: the proxy's.
    const bool atProxy = Detail == "proxy" || Detail.rfind("proxy ", 0) == 0;
    switch (Error) {
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        failure.Kind = TFailureKind::CertificateDate;
        break;
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        failure.Kind = TFailureKind::CertificateName;
        break;
    case ERROR_INTERNET_INVALID_CA:
        failure.Kind = TFailureKind::CertificateIssuer;
        break;
    case ERROR_INTERNET_SECURE_FAILURE:
        failure.Kind = TFailureKind::SecureFailure;
        break;
    case ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR:
        failure.Kind = TFailureKind::RedirectToPlainHttp;
        break;
    case ERROR_INTERNET_PROXY_SERVER_UNREACHABLE:
        failure.Kind = TFailureKind::ProxyRefusedTunnel;
        break;
    // A failure at the proxy names it ("proxy HOST:PORT"), not the server behind it.
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT:
    case ERROR_INTERNET_TIMEOUT:
        if (atProxy) {
            failure.Kind = Error == ERROR_INTERNET_NAME_NOT_RESOLVED ? TFailureKind::CannotResolveProxy
                           : Error == ERROR_INTERNET_CANNOT_CONNECT  ? TFailureKind::CannotConnectToProxy
                                                                     : TFailureKind::ProxyTimedOut;
            failure.Host = Detail.size() > 6 ? Detail.substr(6) : std::string();
        } else {
            failure.Kind = Error == ERROR_INTERNET_NAME_NOT_RESOLVED ? TFailureKind::CannotResolveHost
                           : Error == ERROR_INTERNET_CANNOT_CONNECT  ? TFailureKind::CannotConnect
                                                                     : TFailureKind::TimedOut;
        }
        failure.Detail.clear();
        break;
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
        failure.Kind = TFailureKind::InvalidAnswer;
        break;
    case ERROR_HTTP_HEADER_TOO_LONG:
        failure.Kind = TFailureKind::HeaderTooLong;
        failure.Expected = INTERNET_MAX_HEADER_LINE;
        break;
    case ERROR_INTERNET_OPERATION_CANCELLED:
        return FailureOf(TFailureKind::Stopped);
    default:
        failure.Kind = TFailureKind::ConnectionBroken;
        break;
    }
    return failure;
}

// "HTTP 404 Not Found" for a final status outside the 2xx class; no failure for a success.
TTransferFailure ResponseFailure(HINTERNET Request) {
    char status[16] = {};
    uint32_t length = sizeof status;
    uint32_t index = 0;
    int32_t code = 0;
    if (!HttpQueryInfoA(Request, HTTP_QUERY_STATUS_CODE, status, &length, &index) ||
        !TryStrToInt(status, code))
        return FailureOf(TFailureKind::NoStatus);
    if (code >= 200 && code <= 299)
        return {};
    TTransferFailure failure = FailureOf(TFailureKind::HttpStatus);
    failure.Status = code;
    std::vector<char> reason(HeaderBufferSize);
    length = HeaderBufferSize;
    index = 0;
    if (HttpQueryInfoA(Request, HTTP_QUERY_STATUS_TEXT, reason.data(), &length, &index) && length > 0)
        failure.StatusText = reason.data();
    return failure;
}

// A body that did not make the file: Received bytes of Length, or without a length.
TTransferFailure Received(int64_t Received, bool HaveLength, int64_t Length) {
    TTransferFailure failure =
        FailureOf(HaveLength ? TFailureKind::ReceivedFewer : TFailureKind::ReceivedWithoutLength);
    failure.Got = Received;
    failure.Expected = HaveLength ? Length : 0;
    return failure;
}

int StatusCode(HINTERNET Request) {
    char status[16] = {};
    uint32_t length = sizeof status;
    int32_t code = 0;
    return HttpQueryInfoA(Request, HTTP_QUERY_STATUS_CODE, status, &length, nullptr) &&
                   TryStrToInt(status, code)
               ? code
               : 0;
}

bool StartsWithNoCase(const std::string& S, std::string_view Prefix) {
    return S.size() >= Prefix.size() && SameText(std::string_view(S).substr(0, Prefix.size()), Prefix);
}

// "name:port" becomes the name and the port, for a port of at most five digits from 1 to 65535 (none
// at all: the default); a name holding another ':' is left whole unless it is a bracketed IPv6
// address. Anything else stays as it is, and fails as a host that cannot be resolved.
void SplitPort(std::string& Host, uint16_t& Port) {
    const size_t colon = Host.rfind(':');
    if (colon == std::string::npos || colon == 0 || Host.size() - colon - 1 > 5)
        return;
    const std::string_view name(Host.data(), colon);
    if (name.find(':') != std::string_view::npos && !(name.front() == '[' && name.back() == ']'))
        return;
    uint32_t value = 0;
    for (const char c : std::string_view(Host).substr(colon + 1)) {
        if (c < '0' || c > '9')
            return;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 65535 || (value == 0 && colon + 1 < Host.size()))
        return;
    if (value != 0)
        Port = static_cast<uint16_t>(value);
    Host.erase(colon);
}

// The host as a reason names it: with its port when that is not the scheme's default.
std::string HostForReasons(const std::string& Host, uint16_t Port, bool Secure) {
    const uint16_t standard = Secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    return Port == standard || Host.empty() ? Host : Host + ":" + std::to_string(Port);
}

// The value of the answer's header Name, however long, or none when it has none.
std::optional<std::string> HeaderOf(HINTERNET Request, const char* Name) {
    std::vector<char> value(HeaderBufferSize);
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::snprintf(value.data(), value.size(), "%s", Name);
        uint32_t length = static_cast<uint32_t>(value.size());
        if (HttpQueryInfoA(Request, HTTP_QUERY_CUSTOM, value.data(), &length, nullptr))
            return std::string(value.data(), length);
        if (InternetGetLastError() != ERROR_INSUFFICIENT_BUFFER || length < value.size())
            return std::nullopt;
        value.resize(length + 1);
    }
    return std::nullopt;
}

// The SHA-256 the answer publishes for the file (see PublishedDigest).
std::optional<TPublishedDigest> PublishedSha256(HINTERNET Request, int Status) {
    const std::optional<std::string> repr = HeaderOf(Request, "Repr-Digest");
    const std::optional<std::string> digest = HeaderOf(Request, "Digest");
    return PublishedDigest::Choose(repr ? &*repr : nullptr, digest ? &*digest : nullptr, Status);
}

// A file whose SHA-256 is Got against the one Expected of it (Source: the header that published it,
// empty for the caller's); no failure when they are the same.
TTransferFailure DigestFault(const std::string& Got, const std::string& Expected, const std::string& Source) {
    if (Got == Expected)
        return {};
    TTransferFailure failure = FailureOf(TFailureKind::DigestMismatch);
    failure.GotSha256 = Got;
    failure.ExpectedSha256 = Expected;
    failure.Detail = Source;
    return failure;
}

// Whether the file system of the temporary file Part has room for the Needed bytes still to come.
// Emptying a part that is not continued gives its blocks back (Reclaimable), so they count as free.
// No failure when it has the room or cannot say.
TTransferFailure RoomFault(const std::string& Part, int64_t Needed, uint64_t Reclaimable) {
    uint64_t free = 0;
    int error = 0;
    if (Needed <= 0 || !FreeBytesAt(Part, free, error))
        return {};
    const uint64_t available = free + Reclaimable;
    if (available >= static_cast<uint64_t>(Needed))
        return {};
    TTransferFailure failure = FailureOf(TFailureKind::NotEnoughRoom);
    failure.Path = Part;
    failure.Got = static_cast<int64_t>(std::min<uint64_t>(available, std::numeric_limits<int64_t>::max()));
    failure.Expected = Needed;
    return failure;
}

// Writing to a pipe whose reader has gone fails with EPIPE instead of ending the process.
void BlockBrokenPipeSignal() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

} // namespace

// --- THTTPGetThread ---------------------------------------------------------------------------------

THTTPGetThread::THTTPGetThread(std::string aAcceptTypes, std::string aAgent, std::string aURL,
                               std::string aFileName, std::string aUserName, std::string aPassword,
                               std::string aPostQuery, std::string aReferer, bool aBinaryData, bool aUseCache,
                               TOnProgressEvent aProgress, bool aToFile)
    : TThread(true) {
    FreeOnTerminate = true;
    AcceptTypes = std::move(aAcceptTypes);
    Agent = std::move(aAgent);
    URL = std::move(aURL);
    FileName = std::move(aFileName);
    UserName = std::move(aUserName);
    Password = std::move(aPassword);
    PostQuery = std::move(aPostQuery);
    Referer = std::move(aReferer);
    BinaryData = aBinaryData;
    UseCache = aUseCache;
    OnProgress = std::move(aProgress);
    WriteToFile = aToFile;
}

void THTTPGetThread::SplitUrl(const std::string& URL, std::string& Host, std::string& Object, uint16_t& Port,
                              bool& Secure) {
    Secure = StartsWithNoCase(URL, "https://");
    Port = Secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (Secure) {
        const size_t slash = URL.find('/', 8);
        Host = URL.substr(8, slash == std::string::npos ? std::string::npos : slash - 8);
        Object = slash == std::string::npos ? "/" : URL.substr(slash);
    } else {
        std::string work = URL;
        // The scheme test looks anywhere and ignores case; the cut always takes the first 7 characters.
        if (LowerCase(work).find("http://") != std::string::npos)
            work.erase(0, 7);
        const size_t slash = work.find('/');
        if (slash == std::string::npos) {
            Host.clear();
            Object = work;
        } else {
            Host = work.substr(0, slash);
            Object = work.substr(slash);
        }
        // Only an address that is an http one has a port to give.
        if (!StartsWithNoCase(URL, "http://"))
            return;
    }
    SplitPort(Host, Port);
}

void THTTPGetThread::Fail(TTransferFailure Why) {
    Succeeded = false;
    if (Why.Kind == TFailureKind::Stopped) {
        Why.Got = TotalBytes;
        Why.Expected = ContentLength;
    }
    // The bytes stay for the next transfer when the body had a record and holds some, but not all, of
    // the file; not after a fault of the output itself, which may have kept fewer.
    const bool outputFault = Why.Kind >= TFailureKind::NoFileName && Why.Kind <= TFailureKind::CannotReplace;
    Why.Kept = FResumable && !outputFault && TotalBytes > 0 && TotalBytes < ContentLength;
    // A reason may quote the server (a reason phrase, a length) or the caller (a host, a file name);
    // whoever prints it line by line must not be handed a line break or a terminal control from them.
    Failure = Why.Escaped();
    ErrorText = Failure.EnglishText();
}

// The working storage of one transfer. Its owners release it on every way out, in the reverse order
// of the members: the progress queue first (once it is closed, no record is delivered), then the output
// file (a temporary file made for a body that never began goes with it), the header buffer, and the
// request, connection and session handles.
struct THTTPGetThread::Transfer {
    std::string Host, Object;
    uint16_t Port = INTERNET_DEFAULT_HTTP_PORT;
    bool Secure = false;
    bool Post = false;
    TInternetHandle Session, Connection, Request;
    std::optional<TResumePoint> Asked; // the rest of a kept body, when the request asks for it
    bool Sent = false;
    uint32_t SendError = 0;
    uint32_t ReadError = 0; // the error of the read that ended the body; 0 for a clean end
    std::string SendErrorDetail;
    std::unique_ptr<char[]> HeaderBuffer;
    bool HaveLength = false;
    std::optional<TOutputFile> File;
    int64_t KeptBytes = 0;
    std::string Validator;                     // what a resumable body's record names
    std::optional<TPublishedDigest> Published; // the SHA-256 the answer gives for the file
    bool BodyBegun = false;
    std::optional<TProgressQueue> Progress; // one for all attempts
};

void THTTPGetThread::Execute() {
    NameThreadForDebugging("http get");
    BlockBrokenPipeSignal();
    try {
        Transfer t;
        // 1. Split the address into host, object path, port and scheme.
        SplitUrl(URL, t.Host, t.Object, t.Port, t.Secure);

        // 2. Stop here if asked, before anything is opened.
        if (Terminated())
            return Fail(FailureOf(TFailureKind::Stopped));

        // 3. Claim the output; then steps 3 to 11 make one attempt, and a failure that may pass is
        // followed by another, after a wait, while attempts are left.
        ClaimOutput(t);
        for (int failed = 0;; ++failed) {
            TTransferFailure outcome = Attempt(t);
            if (!outcome.Failed())
                break;
            if (failed == Retries || !Retry::Retryable(outcome) || (t.Post && t.Sent))
                return Fail(std::move(outcome));
            if (!WaitToRetry(t, failed + 1, outcome))
                return Fail(FailureOf(TFailureKind::Stopped));
            NextAttempt(t);
        }
        Succeeded = true;
        // 12. The progress queue, the output, the header buffer and the internet handles are released
        // by their owners.
    } catch (const EOutputError& e) {
        Fail(e.Failure);
    } catch (const std::exception& e) {
        // An exception the progress handler raised on the UI thread, or one from below.
        TTransferFailure raised = FailureOf(TFailureKind::Raised);
        raised.Detail = e.what();
        Fail(std::move(raised));
    } catch (...) {
        Fail(FailureOf(TFailureKind::Unknown));
    }
}

// One attempt at the transfer: its outcome, None for a success.
TTransferFailure THTTPGetThread::Attempt(Transfer& t) {
    // 3. Open the session, connect, make the request and send it.
    SendRequest(t);

    // 4. Stop here if asked, before reading the length.
    if (Terminated())
        return FailureOf(TFailureKind::Stopped);

    // 5. Read the advertised length, if the answer has one.
    ReadLength(t);

    // 6. Stop here if asked, before the body.
    if (Terminated())
        return FailureOf(TFailureKind::Stopped);

    // 7. An answer with no body to take fails before anything is written: none at all, one that is
    // not a success, or a binary one without a length.
    if (TTransferFailure fault = AnswerFault(t); fault.Failed())
        return fault;

    // 8. Convert the length, and see where the body starts.
    if (TTransferFailure fault = TakeLength(t); fault.Failed())
        return fault;

    // 9. Start the body in the temporary file, or the text.
    BeginBody(t);

    // 10. Read the body chunk by chunk, storing each and queueing its progress; stop here if asked,
    // before each read.
    if (!ReadBody(t))
        return FailureOf(TFailureKind::Stopped);

    // 11. The outcome, once the UI thread has replayed every record: by the length rule, the file
    // then moved over the target.
    if (!AwaitProgress(t))
        return FailureOf(TFailureKind::Stopped);
    return Conclude(t);
}

void THTTPGetThread::StopWaiting() {
    FRetryWait.Interrupt();
    std::lock_guard lock(FStopLock);
    if (FClosable != nullptr)
        InternetCloseHandle(FClosable);
    FClosable = nullptr;
}

// Names a request that a stop may close while it lives (or until Release). A stop that came before is
// taken at once.
class THTTPGetThread::TClosable {
public:
    TClosable(THTTPGetThread& Worker, HINTERNET Request) : FWorker(Worker) {
        std::lock_guard lock(FWorker.FStopLock);
        FWorker.FClosable = Request;
        FHeld = true;
        if (FWorker.Terminated())
            InternetCloseHandle(Request);
    }
    ~TClosable() { Release(); }
    TClosable(const TClosable&) = delete;
    TClosable& operator=(const TClosable&) = delete;
    void Release() {
        if (!FHeld)
            return;
        std::lock_guard lock(FWorker.FStopLock);
        FWorker.FClosable = nullptr;
        FHeld = false;
    }

private:
    THTTPGetThread& FWorker;
    bool FHeld = false;
};

// Tells the handler what comes, then waits: the server's Retry-After for a 429 or 5xx that names one,
// else the next step of the back-off. False when a stop request ended the wait.
bool THTTPGetThread::WaitToRetry(Transfer& t, int Failed, const TTransferFailure& Why) {
    std::optional<std::chrono::milliseconds> server;
    if (Why.Kind == TFailureKind::HttpStatus && t.Request) {
        char value[256] = "Retry-After";
        uint32_t length = sizeof value;
        if (HttpQueryInfoA(t.Request.get(), HTTP_QUERY_CUSTOM, value, &length, nullptr))
            server = Retry::ServerWait(value, std::time(nullptr));
    }
    TRetryNotice notice;
    notice.Attempt = Failed;
    notice.Retries = Retries;
    notice.Wait = Retry::Delay(Failed, server, FRetryDraws.Next());
    notice.Why = Why.Escaped();
    if (OnRetry.Assigned() && !Terminated())
        Synchronize([&] {
            if (!FProgressDetached.load() && !Terminated())
                OnRetry(this, notice);
        });
    return !Terminated() && FRetryWait.For(notice.Wait, [this] { return Terminated(); });
}

// Sets up the next attempt: the request, its answer and the figures of its body begin anew. When the
// last attempt began a body that had a validator and a length, the next asks for the rest of it; when
// it began none, the next asks for what the first did.
void THTTPGetThread::NextAttempt(Transfer& t) {
    if (t.BodyBegun) {
        t.Asked.reset();
        if (WriteToFile && !t.Post && t.HaveLength && TotalBytes > 0 && TotalBytes < ContentLength &&
            TResumeRecord::Storable(t.Validator))
            t.Asked = TResumePoint{TotalBytes, ContentLength, t.Validator};
    }
    FBodyRequest.store(nullptr);
    t.Request.reset();
    t.Connection.reset();
    t.Session.reset();
    t.Sent = false;
    t.SendError = 0;
    t.ReadError = 0;
    t.SendErrorDetail.clear();
    t.HaveLength = false;
    t.KeptBytes = 0;
    t.Validator.clear();
    t.BodyBegun = false;
    // What a failure before the next body counts: the bytes kept for it.
    TotalBytes = t.Asked ? t.Asked->Offset : 0;
    ContentLength = t.Asked ? t.Asked->Length : 0;
}

// Checks the output and claims its temporary file before anything goes on the wire: a bad name, a
// folder or a name another transfer is writing fails here and sends no request. A GET that may resume
// looks for kept bytes to go on from (the record's checks are the output's, see ResumePoint).
void THTTPGetThread::ClaimOutput(Transfer& t) {
    t.Post = !PostQuery.empty();
    if (!WriteToFile)
        return;
    t.File.emplace(FileName);
    if (Resume && !t.Post)
        t.Asked = t.File->ResumePoint(URL);
}

// The exchange of step 3. A request for the rest of a kept body that the server finds no part of its
// file (416) forgets the record and goes once more, without a range.
void THTTPGetThread::SendRequest(Transfer& t) {
    t.Session.reset(InternetOpenA(TextOrNull(Agent), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    t.Connection.reset(InternetConnectA(t.Session.get(), t.Host.c_str(), t.Port, UserName.c_str(),
                                        Password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
    const uint32_t flags = (UseCache ? 0 : INTERNET_FLAG_RELOAD) | (t.Secure ? INTERNET_FLAG_SECURE : 0);
    const std::string acceptEntry = "Accept: " + AcceptTypes;
    const char* acceptTypes[] = {acceptEntry.c_str(), nullptr};
    const auto send = [&] {
        t.Request.reset(HttpOpenRequestA(t.Connection.get(), t.Post ? "POST" : "GET", t.Object.c_str(),
                                         "HTTP/1.0", Referer.c_str(), acceptTypes, flags, 0));
        if (MaxBytesPerSecond > 0) {
            const auto rate = static_cast<uint64_t>(MaxBytesPerSecond);
            InternetSetOptionA(t.Request.get(), INTERNET_OPTION_MAX_RECV_SPEED, &rate, sizeof rate);
        }
        // A stop from here on closes the request, and the send gives up at once.
        const TClosable sending(*this, t.Request.get());
        if (t.Post)
            return HttpSendRequestA(t.Request.get(), FormContentType, sizeof(FormContentType) - 1,
                                    PostQuery.data(), static_cast<uint32_t>(PostQuery.size()));
        const std::string range = t.Asked ? ResumeExchange::RangeHeaders(*t.Asked) : std::string();
        return HttpSendRequestA(t.Request.get(), range.c_str(), static_cast<uint32_t>(range.size()), nullptr,
                                0);
    };
    t.Sent = send();
    if (t.Sent && t.Asked && !Terminated() && StatusCode(t.Request.get()) == 416) {
        t.Asked.reset();
        t.File->ForgetRecord();
        t.Sent = send();
    }
    if (!t.Sent) {
        t.SendError = InternetGetLastError();
        t.SendErrorDetail = LastResponseInfo();
    }
}

void THTTPGetThread::ReadLength(Transfer& t) {
    t.HeaderBuffer = std::make_unique<char[]>(HeaderBufferSize);
    uint32_t headerLength = HeaderBufferSize;
    uint32_t headerIndex = 0;
    t.HaveLength = HttpQueryInfoA(t.Request.get(), HTTP_QUERY_CONTENT_LENGTH, t.HeaderBuffer.get(),
                                  &headerLength, &headerIndex);
    Succeeded = t.HaveLength;
}

TTransferFailure THTTPGetThread::AnswerFault(const Transfer& t) const {
    if (!t.Sent)
        return SendFailure(t.SendError, t.SendErrorDetail, HostForReasons(t.Host, t.Port, t.Secure), *this);
    // An error page, a redirect that was not followed.
    if (TTransferFailure status = ResponseFailure(t.Request.get()); status.Failed())
        return status;
    if (!t.HaveLength && BinaryData)
        return FailureOf(TFailureKind::NoLength);
    return {};
}

// A length that does not convert fails before the temporary file is touched. A partial answer goes on
// from the kept bytes, with the file's full length, when it is the rest that was asked for; any other
// fails (a resumed one forgetting the kept bytes, so that the next transfer starts over). Any other
// success starts over, and names its own validator.
TTransferFailure THTTPGetThread::TakeLength(Transfer& t) {
    if (t.HaveLength && !TryStrToInt64(t.HeaderBuffer.get(), ContentLength)) {
        TTransferFailure invalid = FailureOf(TFailureKind::InvalidLength);
        invalid.Detail = t.HeaderBuffer.get();
        return invalid;
    }
    if (StatusCode(t.Request.get()) == 206) {
        if (TTransferFailure fault =
                ResumeExchange::PartialAnswerFault(t.Request.get(), t.Asked, t.HaveLength, ContentLength);
            fault.Failed()) {
            if (t.Asked)
                t.File->Forget();
            return fault;
        }
        t.KeptBytes = t.Asked->Offset;
        t.Validator = t.Asked->Validator;
        ContentLength = t.Asked->Length;
    } else if (WriteToFile) {
        t.Validator = ResumeExchange::ValidatorOf(t.Request.get());
    }
    if (!WriteToFile)
        return {};
    if (!ExpectedSha256.empty() && !PublishedDigest::IsHexSha256(ExpectedSha256)) {
        TTransferFailure invalid = FailureOf(TFailureKind::InvalidExpectedSha256);
        invalid.Detail = ExpectedSha256;
        return invalid;
    }
    t.Published = PublishedSha256(t.Request.get(), StatusCode(t.Request.get()));
    return RoomForBody(t);
}

// The room check before the body: only what is still to come is needed (the bytes kept already lie on
// the disk), and a part that starts over gives back what it held. Without a length, or for a device or
// a pipe, nothing is checked. A resumed body that cannot fit keeps its bytes and their record.
TTransferFailure THTTPGetThread::RoomForBody(Transfer& t) {
    if (!t.HaveLength || t.File->Direct())
        return {};
    const std::string part = PartFileName(FileName);
    const uint64_t reclaimable = t.KeptBytes == 0 ? AllocatedBytesOf(part) : 0;
    TTransferFailure fault = RoomFault(part, ContentLength - t.KeptBytes, reclaimable);
    if (fault.Failed() && t.KeptBytes > 0) {
        TotalBytes = t.KeptBytes;
        // Kept with a record only when Resume made one; an attempt's own going on makes none.
        FResumable = Resume;
    }
    return fault;
}

// Empties the temporary file (or keeps its bytes for a resumed body) and records what it continues, or
// empties the text.
void THTTPGetThread::BeginBody(Transfer& t) {
    TotalBytes = t.KeptBytes;
    t.BodyBegun = true;
    if (!WriteToFile) {
        TextResult.clear();
        return;
    }
    t.File->Begin(FileBufferSize, t.KeptBytes, t.HaveLength ? ContentLength : 0);
    if (Resume && t.HaveLength && !t.Post) // a POST's answer is no file to continue
        t.File->KeepForResume(URL, t.Validator, ContentLength);
    FResumable = t.File->Resumable();
}

// The UI thread replays the queued records while the next chunks are read. Once a handler has
// cancelled or raised, the next chunk is not stored. False when a stop request ended the body.
bool THTTPGetThread::ReadBody(Transfer& t) {
    if (!t.Progress && (OnProgress.Assigned() || OnProgress64.Assigned()))
        t.Progress.emplace(
            [this](const TProgressRecord& r) {
                if (FProgressDetached.load())
                    return;
                if (OnProgress.Assigned())
                    OnProgress(r.Sender, SaturatedToInt32(r.TotalSize), SaturatedToInt32(r.Readed));
                if (OnProgress64.Assigned())
                    OnProgress64(r.Sender, r.TotalSize, r.Readed);
            },
            [this] { return Terminated(); },
            // The transfer has failed whatever a read still brings: one waiting for bytes gives up.
            [this] { InternetCloseHandle(FBodyRequest.load()); });
    FBodyRequest.store(t.Request.get());
    // While bytes of the length must still come, a stop closes a read that waits for them; the read
    // that may end the body is left to end (see CancelDownload).
    std::optional<TClosable> waitingForMore;
    if (t.HaveLength && TotalBytes < ContentLength)
        waitingForMore.emplace(*this, t.Request.get());
    std::vector<char> ReadBuffer(ReadBufferSize);
    for (;;) {
        if (Terminated())
            return false;
        if (!InternetReadFile(t.Request.get(), ReadBuffer.data(), ReadBufferSize, &ChunkBytes)) {
            if (Terminated() && waitingForMore)
                return false; // closed for the stop
            t.ReadError = InternetGetLastError();
            return true;
        }
        if (waitingForMore && TotalBytes + ChunkBytes >= ContentLength)
            waitingForMore.reset();
        if (ChunkBytes == 0 || (t.Progress && t.Progress->Ended()))
            return true;
        if (WriteToFile)
            t.File->Write(ReadBuffer.data(), ChunkBytes);
        else
            TextResult.append(ReadBuffer.data(), ChunkBytes);
        TotalBytes += ChunkBytes;
        if (t.Progress && !t.Progress->Push({this, ContentLength, TotalBytes}))
            return true;
    }
}

// Waits until the UI thread has replayed every record: a cancel made in any progress handler wins (false),
// and an exception raised by one fails the transfer.
bool THTTPGetThread::AwaitProgress(Transfer& t) {
    if (!t.Progress)
        return true;
    t.Progress->Drain();
    if (const std::exception_ptr error = t.Progress->Error())
        std::rethrow_exception(error);
    return !t.Progress->Ended();
}

// The length rule: the bytes of the file there are against its full length. From here a cancel no
// longer counts, so a success always goes on to replace the file, in one step. The reason when it fails.
// A body whose last read failed (a reset, a cut, a bad chunk, a time-out) is broken, however much of
// it came: only a clean end may end a body without a length, an empty one too; one with a length is
// whole when all of it came before the failure.
TTransferFailure THTTPGetThread::Conclude(Transfer& t) {
    const bool broken = t.ReadError != 0 && !(t.HaveLength && ContentLength == TotalBytes);
    const bool complete = !broken && (WriteToFile ? ContentLength == TotalBytes : TotalBytes != 0);
    if (complete)
        FCommitted.store(true);
    if (WriteToFile)
        t.File->Finish();
    if (broken && !(WriteToFile && t.HaveLength))
        return BrokenBody(t.ReadError, HostForReasons(t.Host, t.Port, t.Secure));
    if (!complete)
        return WriteToFile ? Received(TotalBytes, t.HaveLength, ContentLength)
                           : FailureOf(TFailureKind::ReceivedNoBody);
    if (WriteToFile) {
        if (TTransferFailure fault = CheckDigest(t); fault.Failed())
            return fault;
        Validator = t.Validator;
        t.File->Install();
    }
    return {};
}

// The finished file against the SHA-256 the answer published and the one the caller expects (both,
// when both are given). One that is not what it should be is forgotten, its record too: its bytes
// cannot be continued into the right file. FileName stays as it was.
TTransferFailure THTTPGetThread::CheckDigest(Transfer& t) {
    const std::string got = t.File->HexDigest();
    TTransferFailure fault;
    if (t.Published)
        fault = DigestFault(got, t.Published->Sha256, t.Published->Source);
    if (!fault.Failed() && !ExpectedSha256.empty())
        fault = DigestFault(got, PublishedDigest::LowerHex(ExpectedSha256), {});
    if (fault.Failed()) {
        t.File->Forget();
        return fault;
    }
    Sha256 = got;
    return {};
}

// --- THTTPGet -------------------------------------------------------------------------------------

THTTPGet::THTTPGet(TComponent* AOwner) : TComponent(AOwner) {
    InternetInitialize(); // libcurl set up here, on the creating thread, not first on a worker
    AcceptTypes = "*/*";
    Agent = "Brixwell HTTPGet";
}

THTTPGet::~THTTPGet() {
    CancelDownload();
    if (Worker != nullptr) {
        // The progress handler belongs to our owner, which is going too.
        Worker->DetachProgress();
        // Last: once no handler is attached the worker may delete itself at any moment.
        Worker->SetOnTerminate(TNotifyEvent());
        Worker = nullptr;
    }
}

void THTTPGet::DownloadToFile() {
    if (Worker != nullptr)
        return;
    // The wait runs the UI thread's message loop; without one it would never see the end.
    if (WaitThread && (QCoreApplication::instance() == nullptr || !TThread::IsMainThread()))
        throw Exception("THTTPGet: waiting mode needs the application object and its UI thread");

    auto worker =
        std::make_unique<THTTPGetThread>(AcceptTypes, Agent, URL, FileName, UserName, Password, PostQuery,
                                         Referer, BinaryData, UseCache, OnProgress, true);
    worker->OnProgress64 = OnProgress64;
    worker->Resume = Resume;
    worker->ExpectedSha256 = ExpectedSha256;
    worker->Retries = std::max(Retries, 0);
    worker->OnRetry = OnRetry;
    worker->MaxBytesPerSecond = MaxBytesPerSecond;
    worker->SetOnTerminate(TNotifyEvent(this, &THTTPGet::TransferFinished));
    FErrorText.clear();
    FFailure = TTransferFailure();
    FSha256.clear();
    FValidator.clear();
    // A worker that cannot start is destroyed here and the component stays idle.
    worker->Start();
    Worker = worker.release();

    if (!WaitThread)
        return;
    while (Worker != nullptr)
        Messages::WaitAndProcessMessages();
}

void THTTPGet::CancelDownload() {
    if (Worker == nullptr)
        return;
    // The worker fails at its next stop check, and the UI thread replays no further progress. One that
    // comes after the last progress record, during the read that ends the body, or later, is
    // overridden by the outcome: the worker alone writes it, so a replaced file is a success.
    Worker->Terminate();
    Worker->StopWaiting();
}

void THTTPGet::TransferFinished(TObject* /*Sender*/) {
    // The component is idle again after the event, even when its handler raises.
    struct IdleAfterwards {
        THTTPGetThread*& worker;
        ~IdleAfterwards() { worker = nullptr; }
    } idleAfterwards{Worker};

    if (Worker->Succeeded) {
        if (Worker->WriteToFile) {
            FSha256 = Worker->Sha256;
            FValidator = Worker->Validator;
            if (OnDoneFile.Assigned())
                OnDoneFile(this, Worker->FileName, SaturatedToInt32(Worker->ContentLength));
            if (OnDoneFile64.Assigned())
                OnDoneFile64(this, Worker->FileName, Worker->ContentLength);
        } else if (OnDoneString.Assigned()) {
            OnDoneString(this, Worker->TextResult);
        }
    } else {
        // A worker stopped before its body ran has left no reason.
        FErrorText = Worker->ErrorText.empty() ? StoppedText : Worker->ErrorText;
        FFailure = Worker->ErrorText.empty() ? FailureOf(TFailureKind::Stopped) : Worker->Failure;
        if (OnError.Assigned())
            OnError(this);
    }
}
