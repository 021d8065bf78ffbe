#include "download/HTTPGet.h"

#include "platform/core/FileStream.h"
#include "platform/core/Internet.h"
#include "platform/core/Messages.h"
#include "platform/core/SysUtils.h"

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr uint32_t HeaderBufferSize = 1024;
constexpr uint32_t ReadBufferSize = 1025;
// The body's small chunks go to the disk in pieces of this size: one system call per chunk costs more
// than the rest of the transfer.
constexpr size_t FileBufferSize = 64 * 1024;
constexpr char FormContentType[] = "Content-Type: application/x-www-form-urlencoded";
static_assert(sizeof(FormContentType) - 1 == 47);

const char* TextOrNull(const std::string& s) {
    return s.empty() ? nullptr : s.c_str();
}

// True for a final status of the 2xx class, read from the status text the request left.
bool ResponseIsSuccess(HINTERNET Request) {
    char status[16] = {};
    uint32_t length = sizeof status;
    uint32_t index = 0;
    if (!HttpQueryInfoA(Request, HTTP_QUERY_STATUS_CODE, status, &length, &index))
        return false;
    int32_t code = 0;
    return TryStrToInt(status, code) && code >= 200 && code <= 299;
}

int32_t SaturatedToInt32(int64_t value) {
    return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(value);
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
    Synchronize([this] {
        if (!FProgressDetached.load())
            OnProgress(this, ContentLength, SaturatedToInt32(TotalBytes));
    });
}

void THTTPGetThread::Execute() {
    // Released by their owners on every exit, in the reverse order: the output file, the header
    // buffer, then request, connection and session.
    TInternetHandle session, connection, request;
    std::unique_ptr<char[]> headerBuffer;
    std::optional<TFileStream> file;
    try {
        // 1. Split the address.
        std::string host, object;
        SplitUrl(URL, host, object);

        // 2. Nothing is open yet.
        if (Terminated()) {
            Succeeded = false;
            return;
        }

        // 3. Session, connection, request; send it.
        session.reset(InternetOpenA(TextOrNull(Agent), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        connection.reset(InternetConnectA(session.get(), host.c_str(), INTERNET_DEFAULT_HTTP_PORT,
                                          UserName.c_str(), Password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
        const bool post = !PostQuery.empty();
        const uint32_t cacheFlags = UseCache ? 0 : INTERNET_FLAG_RELOAD;
        const std::string acceptEntry = "Accept: " + AcceptTypes;
        const char* acceptTypes[] = {acceptEntry.c_str(), nullptr};
        request.reset(HttpOpenRequestA(connection.get(), post ? "POST" : "GET", object.c_str(), "HTTP/1.0",
                                       Referer.c_str(), acceptTypes, cacheFlags, 0));
        if (post)
            HttpSendRequestA(request.get(), FormContentType, sizeof(FormContentType) - 1, PostQuery.data(),
                             static_cast<uint32_t>(PostQuery.size()));
        else
            HttpSendRequestA(request.get(), "", 0, nullptr, 0);

        // 4.
        if (Terminated()) {
            Succeeded = false;
            return;
        }

        // 5. The advertised length.
        headerBuffer = std::make_unique<char[]>(HeaderBufferSize);
        uint32_t headerLength = HeaderBufferSize;
        uint32_t headerIndex = 0;
        Succeeded = HttpQueryInfoA(request.get(), HTTP_QUERY_CONTENT_LENGTH, headerBuffer.get(),
                                   &headerLength, &headerIndex);
        const bool haveLength = Succeeded;

        // 6.
        if (Terminated()) {
            Succeeded = false;
            return;
        }

        // No answer at all, or an answer that is not a success (an error page, a redirect we did not
        // follow): nothing is written, the transfer has failed.
        if (!ResponseIsSuccess(request.get())) {
            Succeeded = false;
            return;
        }

        // 7. Without a length a binary body is not read.
        if (!haveLength && BinaryData)
            return;

        // 8. A length that does not convert raises, before any file exists.
        if (haveLength)
            ContentLength = StrToInt(headerBuffer.get());

        // 9. The body goes to a file beside the target until it has all come.
        TotalBytes = 0;
        if (WriteToFile)
            file.emplace(PartFileName(FileName), FileBufferSize);
        else
            TextResult.clear();

        // 10. The body, chunk by chunk.
        std::vector<char> ReadBuffer(ReadBufferSize);
        for (;;) {
            if (Terminated()) {
                Succeeded = false;
                return;
            }
            if (!InternetReadFile(request.get(), ReadBuffer.data(), ReadBufferSize, &ChunkBytes) ||
                ChunkBytes == 0)
                break;
            if (WriteToFile)
                file->WriteBuffer(ReadBuffer.data(), static_cast<int32_t>(ChunkBytes));
            else
                TextResult.append(ReadBuffer.data(), ChunkBytes);
            TotalBytes += ChunkBytes;
            if (OnProgress.Assigned())
                NotifyProgress();
        }

        // 11. The outcome; a complete file replaces the target in one step.
        if (WriteToFile) {
            Succeeded = ContentLength == TotalBytes;
            file->Close();
            file.reset();
            if (Succeeded)
                RenameFileReplacing(PartFileName(FileName), FileName);
        } else {
            Succeeded = TotalBytes != 0;
        }
        // 12. The header buffer and the internet handles go with their owners.
    } catch (...) {
        // Whatever went wrong, the transfer has failed; what was taken is released by its owner.
        Succeeded = false;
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

    auto worker =
        std::make_unique<THTTPGetThread>(AcceptTypes, Agent, URL, FileName, UserName, Password, PostQuery,
                                         Referer, BinaryData, UseCache, OnProgress, true);
    worker->SetOnTerminate(TNotifyEvent(this, &THTTPGet::TransferFinished));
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
    Worker->Terminate();
    Worker->Succeeded = false;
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
                OnDoneFile(this, Worker->FileName, Worker->ContentLength);
        } else if (OnDoneString.Assigned()) {
            OnDoneString(this, Worker->TextResult);
        }
    } else if (OnError.Assigned()) {
        OnError(this);
    }
}
