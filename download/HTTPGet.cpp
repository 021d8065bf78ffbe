#include "download/HTTPGet.h"

#include "download/OutputFile.h"
#include "platform/core/Internet.h"
#include "platform/core/Messages.h"
#include "platform/core/SysUtils.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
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

// Why a request got no answer, from the code its send left.
std::string SendFailureText(uint32_t Error, const std::string& Host, const THTTPGetThread& Worker) {
    if (Error == ERROR_INTERNET_INVALID_HEADER || Error == ERROR_INVALID_HANDLE)
        if (std::string refused = RefusedSettingText(Worker); !refused.empty())
            return refused;
    if (Host.empty())
        return "no host in the address";
    switch (Error) {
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

void THTTPGetThread::SplitUrl(const std::string& URL, std::string& Host, std::string& Object) {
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
}

void THTTPGetThread::NotifyProgress() {
    // The figures go by value: the UI thread then reads nothing that this thread is writing.
    Synchronize([this, length = ContentLength, readed = TotalBytes] {
        if (FProgressDetached.load())
            return;
        if (OnProgress.Assigned())
            OnProgress(this, SaturatedToInt32(length), SaturatedToInt32(readed));
        if (OnProgress64.Assigned())
            OnProgress64(this, length, readed);
    });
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
    // connection and session.
    TInternetHandle session, connection, request;
    std::unique_ptr<char[]> headerBuffer;
    std::optional<TOutputFile> file;
    BlockBrokenPipeSignal();
    try {
        // 1. Split the address into host and object path.
        std::string host, object;
        SplitUrl(URL, host, object);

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
        connection.reset(InternetConnectA(session.get(), host.c_str(), INTERNET_DEFAULT_HTTP_PORT,
                                          UserName.c_str(), Password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
        const uint32_t cacheFlags = UseCache ? 0 : INTERNET_FLAG_RELOAD;
        const std::string acceptEntry = "Accept: " + AcceptTypes;
        const char* acceptTypes[] = {acceptEntry.c_str(), nullptr};
        const auto send = [&] {
            request.reset(HttpOpenRequestA(connection.get(), post ? "POST" : "GET", object.c_str(),
                                           "HTTP/1.0", Referer.c_str(), acceptTypes, cacheFlags, 0));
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
            return Fail(SendFailureText(sendError, host, *this));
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

        // 12. Read the body chunk by chunk, storing each and reporting progress after it; stop here
        // if asked, before each read.
        std::vector<char> ReadBuffer(ReadBufferSize);
        for (;;) {
            if (Terminated())
                return Fail(StoppedText);
            if (!InternetReadFile(request.get(), ReadBuffer.data(), ReadBufferSize, &ChunkBytes) ||
                ChunkBytes == 0)
                break;
            if (WriteToFile)
                file->Write(ReadBuffer.data(), ChunkBytes);
            else
                TextResult.append(ReadBuffer.data(), ChunkBytes);
            TotalBytes += ChunkBytes;
            if (OnProgress.Assigned() || OnProgress64.Assigned())
                NotifyProgress();
        }

        // 13. Decide the outcome by the length rule (the bytes of the file there are against its full
        // length), once the read that ends the body has returned: a cancel from now on no longer
        // counts, so a success always goes on to replace the file.
        const bool complete = WriteToFile ? ContentLength == TotalBytes : TotalBytes != 0;
        if (complete)
            FCommitted.store(true);
        if (WriteToFile)
            file->Finish();
        if (!complete)
            return Fail(WriteToFile ? ReceivedText(TotalBytes, haveLength, ContentLength)
                                    : "received no body");

        // 14. Move the complete file over the target in one step.
        if (WriteToFile)
            file->Install();
        Succeeded = true;
        // 15. The output, the header buffer and the internet handles are released by their owners.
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
    // The worker fails at its next stop check. One that comes during the read that ends the body, or
    // later, is overridden by the outcome: the worker alone writes it, so a replaced file is a success.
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
