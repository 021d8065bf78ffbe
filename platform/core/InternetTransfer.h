#pragma once
// One HTTP request driven through libcurl's multi interface on the caller's thread: sending it,
// waiting for the final response's head, and handing out the body in the caller's pieces from a
// bounded buffer of its own.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <curl/curl.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace InternetImpl {

// Copies of everything the request needs, taken when it is opened.
struct TransferSettings {
    std::optional<std::string> agent;
    std::string host;
    uint16_t port = 80;
    std::string user;
    std::string password;
    std::string verb;
    std::string object;
    std::string referrer;
    std::string accept; // joined value; empty: no Accept header at all
    bool reload = false;
    uint32_t connectTimeoutMs = 30000;
    uint32_t receiveTimeoutMs = 60000;
};

struct TransferStats {
    size_t bufferHighWater = 0; // most body bytes held at once in the buffer
    size_t pauses = 0;          // times the transfer was paused because the buffer held a read's worth
};

// The final response's head.
struct ResponseHead {
    int status = 0;
    std::string reason;                       // the status line's reason phrase, as sent
    std::optional<std::string> contentLength; // the value as queried
};

// Waits, at most Limit, until no transfer holds libcurl handles; false when one still does.
bool WaitForNoTransfers(std::chrono::milliseconds Limit);

class Transfer {
public:
    explicit Transfer(TransferSettings Settings);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // False when libcurl could not make its handles.
    bool usable() const { return multi_ && easy_; }
    // Sends the request with the extra header lines and body and waits for the final response's
    // head. 0, or the error code of the failure. Closed is polled while waiting.
    uint32_t send(const std::vector<std::string>& ExtraHeaders, std::string Body,
                  const std::atomic<bool>& Closed);
    // Up to ToRead body bytes into Out; Got = 0 at the end of the body. 0, or the error code of the
    // failure (reported only once the bytes in hand are out).
    uint32_t read(char* Out, uint32_t ToRead, uint32_t& Got, const std::atomic<bool>& Closed);
    const ResponseHead& head() const { return head_; }
    TransferStats stats() const { return stats_; }
    // Safe from any thread: makes a wait in send or read return at once.
    void wake();

private:
    static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User);
    static size_t OnBody(char* Data, size_t Size, size_t Count, void* User);
    static int OnConnected(void* User, char* ConnPrimaryIp, char* ConnLocalIp, int ConnPrimaryPort,
                           int ConnLocalPort);
    size_t header(std::string_view Line);
    size_t body(const char* Data, size_t Len);
    bool setUp(const std::vector<std::string>& ExtraHeaders);
    std::vector<std::string> headerValues(const char* Name) const;
    void drive(bool Wait);
    // Waits (bounded) for libcurl's next piece of work; true when the stall limit has passed.
    bool waitStalled();
    void unpause();
    size_t available() const { return buffer_.size() - readPos_; }

    struct EasyDeleter {
        void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
    };
    struct MultiDeleter {
        void operator()(CURLM* h) const noexcept { curl_multi_cleanup(h); }
    };
    struct SlistDeleter {
        void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
    };

    TransferSettings settings_;
    std::string url_;
    std::string body_;
    // Destroyed after the easy handle that points into them (members go in reverse order).
    std::unique_ptr<curl_slist, SlistDeleter> headerList_;
    // Both made before the transfer is handed out and never replaced, so wake() needs no lock.
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    bool attached_ = false;

    // The header block being received; reset at every status line.
    bool inBlock_ = false;
    std::string blockReason_;
    int redirectsFollowed_ = 0;

    bool finalSeen_ = false;
    bool framingBroken_ = false; // the final head's Content-Length values conflict
    ResponseHead head_;
    std::optional<uint64_t> bodyLimit_;

    // Body bytes received and not yet read: buffer_[readPos_, buffer_.size()).
    std::vector<char> buffer_;
    size_t readPos_ = 0;
    uint64_t received_ = 0;
    size_t readWorth_ = 1; // the last ToRead: the buffer takes no new piece while it holds this much
    bool paused_ = false;

    // The stall limit: no byte for receiveTimeoutMs since the later of the last byte, the connection
    // being made and the start of the waiting call. Off until a connection is made.
    using Clock = std::chrono::steady_clock;
    bool connected_ = false;
    Clock::time_point lastByte_{};

    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    bool ended_ = false;     // the whole body has been read
    uint32_t readError_ = 0; // set: every later read fails with it

    TransferStats stats_;
};

} // namespace InternetImpl
