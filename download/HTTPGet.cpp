#include "download/HTTPGet.h"

#include "download/OutputFile.h"
#include "platform/core/Messages.h"
#include "platform/core/ProgressQueue.h"
#include "platform/core/SysUtils.h"
#include "platform/core/internet/Internet.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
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

int32_t SaturatedToInt32(int64_t value) {
    return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(value);
}

constexpr char StoppedText[] = "stopped";

// Which of the worker's own settings the internet client refused for holding a line break (it checks
// them in this order, and every call after the refused one fails on the missing handle); empty if none.
std::string RefusedSettingText(const THTTPGetThread& Worker) {
    const auto hasLineBreak = [](const std::string& s) {
        return s.find_first_of("\r\n") != std::string::npos;
    };
    if (hasLineBreak(Worker.Agent))
        return "the user agent holds a line break";
    if (hasLineBreak(Worker.UserName))
        return "the user name holds a line break";
    if (hasLineBreak(Worker.Referer))
        return "the referer holds a line break";
    if (hasLineBreak(Worker.AcceptTypes))
        return "the accepted types hold a line break";
    return {};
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

// Why a request got no answer, from the code its send left and what the client said beside it.
// Host is the host with its port when the address gave one.
std::string SendFailureText(uint32_t Error, const std::string& Detail, const std::string& Host,
                            const THTTPGetThread& Worker) {
    if (Error == ERROR_INTERNET_INVALID_HEADER || Error == ERROR_INVALID_HANDLE)
        if (std::string refused = RefusedSettingText(Worker); !refused.empty())
            return refused;
    if (Host.empty())
        return "no host in the address";
    // libcurl's own words name what was wrong with a certificate more exactly than a code can.
    const auto detailOr = [&](const char* Otherwise) {
        return Detail.empty() ? std::string(Otherwise) : Detail;
    };
    const std::string detail = Detail.empty() ? std::string() : ": " + Detail;
    switch (Error) {
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        return "certificate of " + Host + " refused: " + detailOr("expired or not valid yet");
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        return "certificate of " + Host + " refused: " + detailOr("made out for another name");
    case ERROR_INTERNET_INVALID_CA:
        return "certificate of " + Host + " refused: " + detailOr("from an unknown issuer");
    case ERROR_INTERNET_SECURE_FAILURE:
        return "no secure connection to " + Host + detail;
    case ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR:
        return "refused a redirect from https to http" + (Detail.empty() ? "" : " (" + Detail + ")");
    case ERROR_INTERNET_PROXY_SERVER_UNREACHABLE:
        return "the proxy opened no connection to " + Host + detail;
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return "cannot resolve host " + Host;
    case ERROR_INTERNET_CANNOT_CONNECT:
        return "cannot connect to " + Host;
    case ERROR_INTERNET_TIMEOUT:
        return "no answer from " + Host + " in time";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
        return "no valid answer from " + Host;
    case ERROR_HTTP_HEADER_TOO_LONG:
        return Format("a header line longer than %u bytes", INTERNET_MAX_HEADER_LINE);
    case ERROR_INTERNET_OPERATION_CANCELLED:
        return StoppedText;
    default:
        return "connection to " + Host + " broken";
    }
}

// "HTTP 404 Not Found" for a final status outside the 2xx class; empty for a success.
std::string ResponseFailureText(HINTERNET Request) {
    char status[16] = {};
    uint32_t length = sizeof status;
    uint32_t index = 0;
    if (!HttpQueryInfoA(Request, HTTP_QUERY_STATUS_CODE, status, &length, &index))
        return "no status in the answer";
    int32_t code = 0;
    if (TryStrToInt(status, code) && code >= 200 && code <= 299)
        return {};
    std::string text = std::string("HTTP ") + status;
    std::vector<char> reason(HeaderBufferSize);
    length = HeaderBufferSize;
    index = 0;
    if (HttpQueryInfoA(Request, HTTP_QUERY_STATUS_TEXT, reason.data(), &length, &index) && length > 0)
        text += std::string(" ") + reason.data();
    return text;
}

std::string ReceivedText(int64_t Received, bool HaveLength, int64_t Length) {
    if (!HaveLength)
        return Format("received %lld bytes without a length", static_cast<long long>(Received));
    return Format("received %lld of %lld bytes", static_cast<long long>(Received),
                  static_cast<long long>(Length));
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

// The value of the answer's header Name; empty when it has none.
std::string HeaderValue(HINTERNET Request, const char* Name) {
    std::vector<char> value(HeaderBufferSize);
    std::snprintf(value.data(), value.size(), "%s", Name);
    uint32_t length = HeaderBufferSize;
    if (!HttpQueryInfoA(Request, HTTP_QUERY_CUSTOM, value.data(), &length, nullptr))
        return {};
    return value.data();
}

// What a resumed transfer may send back to If-Range: a strong ETag (a weak one never matches a
// range), else Last-Modified; empty when the answer has neither.
std::string ValidatorOf(HINTERNET Request) {
    const std::string tag = HeaderValue(Request, "ETag");
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
        return tag;
    return HeaderValue(Request, "Last-Modified");
}

// The header lines that ask for the rest of a kept body.
std::string RangeHeaders(const TResumePoint& From) {
    return Format("Range: bytes=%lld-\r\nIf-Range: %s", static_cast<long long>(From.Offset),
                  From.Validator.c_str());
}

bool ParseOffset(std::string_view Text, int64_t& Value) {
    return !Text.empty() && Text.find_first_not_of("0123456789") == std::string_view::npos &&
           TryStrToInt64(std::string(Text), Value) && Value >= 0;
}

// Why a 206 answer to a resumed request cannot continue the kept body: it must be one range, from the
// kept bytes to the end of a file of the recorded length, and its length must be that range's. Empty
// when it can.
std::string PartialAnswerFault(HINTERNET Request, const TResumePoint& From, bool HaveLength, int64_t Length) {
    if (LowerCase(HeaderValue(Request, "Content-Type")).rfind("multipart/byteranges", 0) == 0)
        return "the server answered with several ranges";
    const std::string range = HeaderValue(Request, "Content-Range");
    // "bytes FIRST-LAST/TOTAL"
    int64_t first = -1, last = -1, total = -1;
    const size_t dash = range.find('-'), slash = range.find('/');
    if (range.rfind("bytes ", 0) != 0 || dash == std::string::npos || slash == std::string::npos ||
        slash < dash || !ParseOffset(std::string_view(range).substr(6, dash - 6), first) ||
        !ParseOffset(std::string_view(range).substr(dash + 1, slash - dash - 1), last) ||
        !ParseOffset(std::string_view(range).substr(slash + 1), total))
        return Format("a partial answer with the range \"%s\"", range.c_str());
    if (first != From.Offset)
        return Format("the server's range starts at %lld, not at %lld", static_cast<long long>(first),
                      static_cast<long long>(From.Offset));
    if (total != From.Length)
        return Format("the server's file is %lld bytes long, not %lld", static_cast<long long>(total),
                      static_cast<long long>(From.Length));
    if (last != total - 1 || !HaveLength || Length != total - first)
        return Format("the server's range \"%s\" does not match its length", range.c_str());
    return {};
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

void THTTPGetThread::Fail(std::string Reason) {
    Succeeded = false;
    // A reason may quote the server (a reason phrase, a length) or the caller (a host, a file name);
    // whoever prints it line by line must not be handed a line break or a terminal control from them.
    ErrorText = EscapeControlBytes(Reason);
}

void THTTPGetThread::Execute() {
    // Released by their owners on every exit, in the reverse order: the output file (a temporary
    // file made for a body that never began goes with it), the header buffer, then request,
    // connection and session. The progress queue of step 12 goes before them all: once it is closed,
    // no record is delivered.
    TInternetHandle session, connection, request;
    std::unique_ptr<char[]> headerBuffer;
    std::optional<TOutputFile> file;
    NameThreadForDebugging("http get");
    BlockBrokenPipeSignal();
    try {
        // 1. Split the address into host, object path, port and scheme.
        std::string host, object;
        uint16_t port = INTERNET_DEFAULT_HTTP_PORT;
        bool secure = false;
        SplitUrl(URL, host, object, port, secure);

        // 2. Stop here if asked, before anything is opened.
        if (Terminated())
            return Fail(StoppedText);

        // 3. Check the output and claim its temporary file, before anything goes on the wire: a bad
        // name, a folder or a name another transfer is writing fails here and sends no request.
        if (WriteToFile)
            file.emplace(FileName);

        // 4. Open the session, connect, make the request and send it; a GET that resumes a kept body
        // asks for the rest of it only (the record's checks are the output's, see ResumePoint).
        const bool post = !PostQuery.empty();
        std::optional<TResumePoint> resume;
        if (WriteToFile && Resume && !post)
            resume = file->ResumePoint(URL);
        session.reset(InternetOpenA(TextOrNull(Agent), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        connection.reset(InternetConnectA(session.get(), host.c_str(), port, UserName.c_str(),
                                          Password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
        const uint32_t requestFlags =
            (UseCache ? 0 : INTERNET_FLAG_RELOAD) | (secure ? INTERNET_FLAG_SECURE : 0);
        const std::string acceptEntry = "Accept: " + AcceptTypes;
        const char* acceptTypes[] = {acceptEntry.c_str(), nullptr};
        const auto send = [&] {
            request.reset(HttpOpenRequestA(connection.get(), post ? "POST" : "GET", object.c_str(),
                                           "HTTP/1.0", Referer.c_str(), acceptTypes, requestFlags, 0));
            const std::string range = resume ? RangeHeaders(*resume) : std::string();
            return post ? HttpSendRequestA(request.get(), FormContentType, sizeof(FormContentType) - 1,
                                           PostQuery.data(), static_cast<uint32_t>(PostQuery.size()))
                        : HttpSendRequestA(request.get(), range.c_str(), static_cast<uint32_t>(range.size()),
                                           nullptr, 0);
        };
        bool sent = send();
        // 4a. The kept bytes are no part of the file the server has (416): the record goes and one new
        // request, without a range, starts over.
        if (sent && resume && !Terminated() && StatusCode(request.get()) == 416) {
            resume.reset();
            file->ForgetRecord();
            sent = send();
        }
        const uint32_t sendError = sent ? 0 : InternetGetLastError();
        const std::string sendErrorDetail = sent ? std::string() : LastResponseInfo();

        // 5. Stop here if asked, before reading the length.
        if (Terminated())
            return Fail(StoppedText);

        // 6. Read the advertised length, if the answer has one.
        headerBuffer = std::make_unique<char[]>(HeaderBufferSize);
        uint32_t headerLength = HeaderBufferSize;
        uint32_t headerIndex = 0;
        Succeeded = HttpQueryInfoA(request.get(), HTTP_QUERY_CONTENT_LENGTH, headerBuffer.get(),
                                   &headerLength, &headerIndex);
        const bool haveLength = Succeeded;

        // 7. Stop here if asked, before the body.
        if (Terminated())
            return Fail(StoppedText);

        // 8. No answer at all, or an answer that is not a success (an error page, a redirect we did
        // not follow): nothing is written, the transfer has failed.
        if (!sent)
            return Fail(
                SendFailureText(sendError, sendErrorDetail, HostForReasons(host, port, secure), *this));
        if (const std::string status = ResponseFailureText(request.get()); !status.empty())
            return Fail(status);

        // 9. Without a length a binary body is not read.
        if (!haveLength && BinaryData)
            return Fail("the server gave no length");

        // 10. Convert the length; one that does not convert fails before the temporary file is touched.
        if (haveLength && !TryStrToInt64(headerBuffer.get(), ContentLength))
            return Fail(Format("invalid length \"%s\"", headerBuffer.get()));

        // 10a. A resumed request answered with the rest of the recorded file goes on from the kept
        // bytes, with the file's full length; any other partial answer forgets them. Any other
        // success starts over.
        int64_t keptBytes = 0;
        std::string validator = resume ? resume->Validator : std::string();
        if (resume && StatusCode(request.get()) == 206) {
            if (std::string fault = PartialAnswerFault(request.get(), *resume, haveLength, ContentLength);
                !fault.empty()) {
                file->Forget();
                return Fail(std::move(fault));
            }
            keptBytes = resume->Offset;
            ContentLength = resume->Length;
        } else if (WriteToFile && Resume) {
            validator = ValidatorOf(request.get());
        }

        // 11. Start the body: empty the temporary file (or keep its bytes for a resumed body, and
        // record what it continues), or the text.
        TotalBytes = keptBytes;
        if (WriteToFile) {
            file->Begin(FileBufferSize, keptBytes);
            if (Resume && haveLength && !post) // a POST's answer is no file to continue
                file->KeepForResume(URL, validator, ContentLength);
        } else {
            TextResult.clear();
        }

        // 12. Read the body chunk by chunk, storing each and queueing its progress for the UI thread,
        // which replays it while the next chunks are read; stop here if asked, before each read. Once a
        // handler has cancelled or raised, the next chunk is not stored.
        std::optional<TProgressQueue> progress;
        if (OnProgress.Assigned() || OnProgress64.Assigned())
            progress.emplace(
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
        FBodyRequest.store(request.get());
        std::vector<char> ReadBuffer(ReadBufferSize);
        for (;;) {
            if (Terminated())
                return Fail(StoppedText);
            if (!InternetReadFile(request.get(), ReadBuffer.data(), ReadBufferSize, &ChunkBytes) ||
                ChunkBytes == 0 || (progress && progress->Ended()))
                break;
            if (WriteToFile)
                file->Write(ReadBuffer.data(), ChunkBytes);
            else
                TextResult.append(ReadBuffer.data(), ChunkBytes);
            TotalBytes += ChunkBytes;
            if (progress && !progress->Push({this, ContentLength, TotalBytes}))
                break;
        }

        // 13. Wait until the UI thread has replayed every record: a cancel made in any progress handler
        // wins, and an exception raised by one fails the transfer.
        if (progress) {
            progress->Drain();
            if (const std::exception_ptr error = progress->Error())
                std::rethrow_exception(error);
            if (progress->Ended())
                return Fail(StoppedText);
        }

        // 14. Decide the outcome by the length rule (the bytes of the file there are against its full
        // length): a cancel from now on no longer counts, so a success always goes on to replace the
        // file.
        const bool complete = WriteToFile ? ContentLength == TotalBytes : TotalBytes != 0;
        if (complete)
            FCommitted.store(true);
        if (WriteToFile)
            file->Finish();
        if (!complete)
            return Fail(WriteToFile ? ReceivedText(TotalBytes, haveLength, ContentLength)
                                    : "received no body");

        // 15. Move the complete file over the target in one step.
        if (WriteToFile)
            file->Install();
        Succeeded = true;
        // 16. The output, the header buffer and the internet handles are released by their owners.
    } catch (const Exception& e) {
        // The output's reason, or an exception the progress handler raised on the UI thread.
        Fail(e.Message());
    } catch (const std::exception& e) {
        Fail(e.what());
    } catch (...) {
        Fail("failed");
    }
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
    worker->SetOnTerminate(TNotifyEvent(this, &THTTPGet::TransferFinished));
    FErrorText.clear();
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
}

void THTTPGet::TransferFinished(TObject* /*Sender*/) {
    // The component is idle again after the event, even when its handler raises.
    struct IdleAfterwards {
        THTTPGetThread*& worker;
        ~IdleAfterwards() { worker = nullptr; }
    } idleAfterwards{Worker};

    if (Worker->Succeeded) {
        if (Worker->WriteToFile) {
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
        if (OnError.Assigned())
            OnError(this);
    }
}
