#include "platform/core/internet/InternetTransfer.h"

#include "platform/core/CpuRelax.h"
#include "platform/core/SysUtils.h"
#include "platform/core/internet/Internet.h"
#include "platform/core/internet/InternetChecks.h"
#include "platform/core/internet/InternetCurlErrors.h"
#include "platform/core/internet/InternetProxy.h"
#include "platform/core/internet/InternetResponse.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>

namespace InternetImpl {

namespace {

// Counts the transfers alive, so that the end of the process can wait for the last one to let go of
// libcurl. Never destroyed: a transfer may end while the process exits.
class LiveCount {
public:
    void up() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void down() {
        std::lock_guard lock(mutex_);
        if (--count_ == 0)
            zero_.notify_all();
    }
    bool waitForZero(std::chrono::milliseconds Limit) {
        std::unique_lock lock(mutex_);
        return zero_.wait_for(lock, Limit, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable zero_;
    size_t count_ = 0;
};

LiveCount& Live() {
    static LiveCount& l = *new LiveCount;
    return l;
}

} // namespace

bool WaitForNoTransfers(std::chrono::milliseconds Limit) {
    return Live().waitForZero(Limit);
}

Transfer::Transfer(TransferSettings Settings)
    : settings_(std::move(Settings)), multi_(curl_multi_init()), easy_(curl_easy_init()) {
    Live().up();
}

Transfer::~Transfer() {
    if (receiver_.joinable()) {
        cancel();
        receiver_.join();
    }
    if (attached_)
        curl_multi_remove_handle(multi_.get(), easy_.get());
    easy_.reset();
    multi_.reset();
    Live().down();
}

void Transfer::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
    curl_multi_wakeup(multi_.get());
}

TransferStats Transfer::stats() const {
    return {highWater_.load(), pauses_.load()};
}

// No exception may unwind through libcurl: one (out of memory) ends the transfer as a failure instead.
size_t Transfer::OnHeader(char* Data, size_t Size, size_t Count, void* User) {
    try {
        return static_cast<Transfer*>(User)->header(std::string_view(Data, Size * Count));
    } catch (...) {
        return 0;
    }
}

size_t Transfer::OnBody(char* Data, size_t Size, size_t Count, void* User) {
    try {
        return static_cast<Transfer*>(User)->body(Data, Size * Count);
    } catch (...) {
        return 0;
    }
}

// Called for every connection libcurl makes (the first, and one per redirect), before it sends.
int Transfer::OnConnected(void* User, char*, char*, int, int) {
    auto& t = *static_cast<Transfer*>(User);
    t.connected_ = true;
    t.lastByte_ = Clock::now();
    return CURL_PREREQFUNC_OK;
}

std::vector<std::string> Transfer::headerValues(const char* Name) const {
    std::vector<std::string> values;
    curl_header* h = nullptr;
    if (curl_easy_header(easy_.get(), Name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK)
        return values;
    const size_t amount = h->amount;
    for (size_t i = 0; i < amount; ++i) {
        if (i > 0 && curl_easy_header(easy_.get(), Name, i, CURLH_HEADER, -1, &h) != CURLHE_OK)
            break;
        // libcurl 7.88 leaves the CR of an empty value in it.
        std::string_view v(h->value);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n'))
            v.remove_suffix(1);
        values.emplace_back(TrimBlanks(v));
    }
    return values;
}

std::vector<std::pair<std::string, std::string>> Transfer::headerFields() const {
    std::vector<std::pair<std::string, std::string>> fields;
    for (curl_header* h = nullptr; (h = curl_easy_nextheader(easy_.get(), CURLH_HEADER, -1, h)) != nullptr;) {
        std::string_view v(h->value);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n'))
            v.remove_suffix(1);
        fields.emplace_back(h->name, TrimBlanks(v));
    }
    return fields;
}

// Header lines do not move the stall clock: the whole head has the one limit, from the request sent.
size_t Transfer::header(std::string_view Line) {
    const size_t len = Line.size();
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r'))
        Line.remove_suffix(1);

    if (IsStatusLine(Line)) {
        // A response after the one taken as final: libcurl followed a redirect we thought it would
        // not. Its bytes must not pass for the body we announced, so end the transfer.
        if (finalSeen_)
            return 0;
        inBlock_ = true;
        blockReason_ = ReasonPhrase(Line);
        return len;
    }
    if (!inBlock_ || !Line.empty())
        return len;

    // The end of a head: libcurl has its status and its header lines by now.
    inBlock_ = false;
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    const int status = static_cast<int>(code);
    if (status / 100 == 1)
        return len;
    // libcurl goes on to the Location itself (and sends us nothing of this response's body), but
    // only for an http or https one and only up to the redirect limit; past it, this response is the
    // answer. One from https to http is refused: the transfer ends here.
    const std::vector<std::string> locations = headerValues("Location");
    const std::optional<std::string> location =
        locations.empty() ? std::nullopt : std::optional<std::string>(locations.front()); // libcurl's
    const char* scheme = nullptr; // of this response's connection
    curl_easy_getinfo(easy_.get(), CURLINFO_SCHEME, &scheme);
    const bool secure = scheme && SameText(scheme, "https");
    if (IsDowngrade(status, location, secure)) {
        std::lock_guard lock(mutex_);
        downgrade_ = location;
        return 0;
    }
    if (IsFollowedRedirect(status, location, redirectsFollowed_, secure)) {
        ++redirectsFollowed_;
        return len;
    }
    BodyLength length = BodyLengthOf(headerValues("Content-Length"), settings_.verb, status);
    std::vector<std::pair<std::string, std::string>> fields = headerFields();
    {
        std::lock_guard lock(mutex_);
        finalSeen_ = true;
        framingBroken_ = length.conflict;
        head_.status = status;
        head_.reason = blockReason_;
        head_.contentLength = std::move(length.text);
        head_.fields = std::move(fields);
        bodyLimit_ = length.limit;
        noBody_ = length.none;
    }
    takeBody_ = !length.none;
    lastByte_ = Clock::now(); // the body's gaps count from the end of the head
    changed_.notify_all();
    return framingBroken_ ? 0 : len;
}

size_t Transfer::body(const char* Data, size_t Len) {
    const Clock::time_point now = Clock::now();
    // libcurl's limit counts every body byte it reads, dropped ones too.
    const uint64_t limit = settings_.maxRecvSpeed;
    if (limit)
        heldUntil_ = std::max(heldUntil_, now - LimitCatchUp) +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                         static_cast<double>(Len) / static_cast<double>(limit)));
    // Before the final head (a followed redirect's body), or a response without a body: dropped, and
    // still inside the head's limit. Everything else is body, past the advertised length too; the
    // caller judges the length.
    if (!takeBody_)
        return Len;
    lastByte_ = now;
    const size_t take = Len;
    // A full ring holds this thread here, inside libcurl, until the reader has made room; pausing
    // libcurl instead would have it copy the piece into a block of its own and offer it again. A piece
    // of up to ReceiveBufferSize waits for room for all of it, so that the reader wakes this thread
    // once per piece; a larger one goes in by that much at a time.
    for (size_t put = 0; put < take;) {
        const size_t wanted = std::min(take - put, static_cast<size_t>(ReceiveBufferSize));
        if (ring_.room() < wanted && !waitForRoom(wanted))
            return 0; // cancelled: libcurl ends the transfer
        const size_t n = std::min(take - put, ring_.room());
        ring_.put(Data + put, n);
        put += n;
        highWater_.store(std::max(highWater_.load(std::memory_order_relaxed), ring_.size()),
                         std::memory_order_relaxed);
        // A waiting reader is woken for a good share of bytes, not for every piece; the rest of the
        // time it is woken when this thread runs out of work (see receive).
        if (readerWaiting_ && ring_.size() >= ReaderWakeBytes)
            wakeReader();
    }
    if (limit && !waitForLimit())
        return 0; // cancelled
    return Len;
}

// libcurl 7.88 looks at its limit only between its rounds, and one round reads what the socket holds,
// many pieces: a fast server's body would come in bursts of megabytes. Held here after each piece
// until its time at the limit is up, libcurl reads the next one no sooner, and no second carries more
// than the limit, a piece and what LimitCatchUp makes up.
bool Transfer::waitForLimit() {
    if (readerWaiting_ && ring_.size() > 0)
        wakeReader(); // the piece is the reader's while this thread waits
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, heldUntil_, [&] { return cancelled_; });
    return !cancelled_;
}

bool Transfer::waitForRoom(size_t Wanted) {
    ++pauses_;
    if (readerWaiting_)
        wakeReader();
    std::unique_lock lock(mutex_);
    // Published before the look at the ring: a reader that takes bytes after it sees the wish.
    roomWanted_ = Wanted;
    changed_.wait(lock, [&] { return cancelled_ || ring_.room() >= Wanted; });
    roomWanted_ = 0;
    // Time spent waiting for the reader is no stall of the sender's.
    lastByte_ = Clock::now();
    return !cancelled_;
}

void Transfer::receive() {
    pthread_setname_np(pthread_self(), "http receive");
    using std::chrono::milliseconds;
    const milliseconds limit(settings_.receiveTimeoutMs);
    auto finish = [this](CURLcode Result) {
        // Once the advertised length is in, a connection that breaks off has only ended the body;
        // only bytes lost here (a failed write) still fail it.
        if (lengthReceived() && Result != CURLE_WRITE_ERROR && Result != CURLE_OUT_OF_MEMORY)
            Result = CURLE_OK;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_)
                return; // ended by the cancel, whatever libcurl made of it: the callers see that
            done_ = true;
            result_ = Result;
        }
        changed_.notify_all();
    };
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (cancelled_ || framingBroken_ || noBody_)
                return;
        }
        int running = 0;
        if (curl_multi_perform(multi_.get(), &running) != CURLM_OK)
            return finish(CURLE_FAILED_INIT);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_.get(), &left))
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy_.get())
                return finish(m->data.result);
        int waitMs = 1000;
        if (connected_) {
            // Past the advertised length, a short silence ends the body, complete.
            const milliseconds quiet = lengthReceived() ? std::min(limit, EndGrace) : limit;
            // Negative while the speed limit holds libcurl back.
            const auto since =
                std::chrono::duration_cast<milliseconds>(Clock::now() - std::max(lastByte_, heldUntil_));
            if (since >= quiet)
                return finish(CURLE_OPERATION_TIMEDOUT);
            waitMs = static_cast<int>(std::min<int64_t>(waitMs, (quiet - since).count()));
        }
        if (readerWaiting_ && ring_.size() > 0)
            wakeReader();
        curl_multi_poll(multi_.get(), nullptr, 0, waitMs, nullptr);
    }
}

// The reader is between finding the ring empty and its wait, or in it: the lock orders this after.
void Transfer::wakeReader() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

uint32_t Transfer::send(const std::vector<std::string>& ExtraHeaders, std::string Body) {
    body_ = std::move(Body);
    if (!IsPlainHostName(settings_.host))
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    if (!setUp(ExtraHeaders))
        return ERROR_NOT_ENOUGH_MEMORY;
    try {
        receiver_ = std::thread([this] { receive(); });
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return finalSeen_ || done_ || cancelled_; });
    if (framingBroken_)
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    if (finalSeen_) {
        ended_ = noBody_; // nothing to read at all
        return 0;
    }
    if (cancelled_)
        return ERROR_INTERNET_OPERATION_CANCELLED;
    if (downgrade_) {
        failureText_ = *downgrade_;
        return ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
    }
    if (result_ == CURLE_OK)
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    // The receiving thread has finished with the handle (done_ is set under the lock, last).
    failureText_ = errorBuffer_;
    long verifyResult = 0, proxyVerifyResult = 0, connectCode = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    curl_easy_getinfo(easy_.get(), CURLINFO_PROXY_SSL_VERIFYRESULT, &proxyVerifyResult);
    curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
    const uint32_t error = SendError(result_, verifyResult, connectCode);
    // A time-out before any connection was made is the connect time-out (through a proxy: of the
    // connection to it, its TLS or its tunnel); once one is, it is the server's silence.
    const bool connectTimeout = error == ERROR_INTERNET_TIMEOUT && !connected_;
    if (error != ERROR_INTERNET_CANNOT_CONNECT && error != ERROR_INTERNET_NAME_NOT_RESOLVED &&
        !connectTimeout &&
        !(result_ == CURLE_PEER_FAILED_VERIFICATION && verifyResult == 0 && proxyVerifyResult != 0))
        return error;
    // Which end it failed at: when libcurl chose a proxy for the address it was at (the last
    // redirect's), it connected to that proxy and never to the server itself.
    const char* at = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &at);
    const std::string proxy = at ? ProxyForUrl(at) : std::string();
    const std::string named = proxy.empty() ? std::string("proxy") : "proxy " + proxy;
    if (result_ == CURLE_PEER_FAILED_VERIFICATION) {
        // The proxy's certificate: the code for its fault, and the proxy named before libcurl's words.
        failureText_ = named + ": " + failureText_;
        return SendError(result_, proxyVerifyResult, connectCode);
    }
    const bool atProxy = result_ == CURLE_COULDNT_RESOLVE_PROXY ||
                         ((result_ == CURLE_COULDNT_CONNECT || connectTimeout) && !proxy.empty());
    failureText_ = atProxy ? named : std::string(); // the server's own failure needs no words
    return error;
}

void Transfer::wakeReceiverIfRoom() {
    const size_t wanted = roomWanted_.load();
    if (wanted != 0 && ring_.room() >= wanted && roomWanted_.exchange(0) != 0) {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
}

// A reader that outruns the receiving thread would otherwise sleep and be woken for every piece;
// with one processor only, spinning would keep the receiving thread from running. The processors are
// those the process may run on (taskset's), not all the machine has; counted once.
bool Transfer::spinForBytes() const {
    static const bool severalProcessors = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        return sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1;
    }();
    if (!severalProcessors)
        return false;
    for (int i = 0; i < 256; ++i) {
        if (ring_.size() > 0)
            return true;
        CpuRelax();
    }
    return false;
}

uint32_t Transfer::read(char* Out, uint32_t ToRead, uint32_t& Got) {
    Got = 0;
    if (readError_)
        return readError_;
    if (ended_ || ToRead == 0)
        return 0;
    for (;;) {
        Got += static_cast<uint32_t>(ring_.take(Out + Got, ToRead - Got));
        wakeReceiverIfRoom();
        if (Got == ToRead)
            return 0;
        // The ring is empty: wait for bytes or the end.
        if (spinForBytes())
            continue;
        std::unique_lock lock(mutex_);
        readerWaiting_ = true;
        if (ring_.size() == 0) {
            if (done_) {
                readerWaiting_ = false;
                if (result_ == CURLE_OK && (!bodyLimit_ || ring_.putTotal() >= *bodyLimit_)) {
                    ended_ = true;
                    return 0;
                }
                // Short of the advertised length, or broken off: fail once the bytes in hand are out.
                readError_ = result_ == CURLE_OK ? ERROR_INTERNET_CONNECTION_ABORTED : ReadError(result_);
                return Got > 0 ? 0 : readError_;
            }
            if (cancelled_) {
                readerWaiting_ = false;
                readError_ = ERROR_INTERNET_OPERATION_CANCELLED;
                return Got > 0 ? 0 : readError_;
            }
            changed_.wait(lock);
        }
        readerWaiting_ = false;
    }
}

} // namespace InternetImpl
