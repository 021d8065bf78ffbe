#pragma once
// One HTTP request driven through libcurl's multi interface. Once sent, a receiving thread of the
// transfer's own runs libcurl: it takes the response head and receives the body ahead of the reader
// into a bounded ring, waiting inside libcurl's callback while the ring is full; the calling threads
// only wait for the head and take the body out in their pieces.
//
// The body runs to the connection's end; a Content-Length only says how much of it must come. Past
// that length the receiving thread goes on, so that bytes past it reach the reader too, but a server
// that keeps the connection open after a complete body (a kept-alive HTTP/1.1 answer, a proxy) ends
// it as soon as nothing more comes for EndGrace.

#include "platform/core/internet/InternetRing.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace InternetImpl {

// Copies of everything the request needs, taken when it is opened.
struct TransferSettings {
    std::optional<std::string> agent;
    std::string host;
    uint16_t port = 80;
    bool secure = false; // https
    std::string user;
    std::string password;
    std::string verb;
    std::string object;
    std::string referrer;
    std::string accept; // joined value; empty: no Accept header at all
    bool reload = false;
    uint32_t connectTimeoutMs = 30000;
    uint32_t receiveTimeoutMs = 60000;
    uint64_t maxRecvSpeed = 0; // body bytes a second; 0: no limit
};

struct TransferStats {
    size_t bufferHighWater = 0; // most body bytes held at once in the ring
    size_t pauses = 0;          // times the receiving thread waited because the ring was full
};

// The final response's head.
struct ResponseHead {
    int status = 0;
    std::string reason;                       // the status line's reason phrase, as sent
    std::optional<std::string> contentLength; // the value as queried
    // Every header line as name and value (blanks trimmed), in order; for the queries by name.
    std::vector<std::pair<std::string, std::string>> fields;
};

// Waits, at most Limit, until no transfer holds libcurl handles; false when one still does.
bool WaitForNoTransfers(std::chrono::milliseconds Limit);

class Transfer {
public:
    static constexpr size_t RingCapacity = 1024 * 1024;
    // libcurl's own buffer, the most one receive call may take. A receiving thread that finds the
    // ring full waits until it has room for its whole piece (a larger one: for this much at a time),
    // so that it is not woken for every few bytes read; at most a quarter of the ring, so that most
    // of the ring is still received ahead.
    static constexpr long ReceiveBufferSize = 256 * 1024;
    static_assert(ReceiveBufferSize <= static_cast<long>(RingCapacity / 4));
    static constexpr size_t ReaderWakeBytes = 64 * 1024;
    // A closing server's end is seen at once; this is only the wait on one that keeps the connection.
    static constexpr std::chrono::milliseconds EndGrace{1000};
    // Under a speed limit, how much of the time a piece came late by (this thread woke late, or the
    // sender was slow) the next pieces may make up, so that the average stays at the limit and not
    // below it: a sixteenth of a second, as much as a piece takes at the limit.
    static constexpr std::chrono::milliseconds LimitCatchUp{62};

    explicit Transfer(TransferSettings Settings);
    ~Transfer(); // stops and joins the receiving thread
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // False when libcurl could not make its handles.
    bool usable() const { return multi_ && easy_; }
    // Before the send only: the receive speed limit, in body bytes a second (0: none).
    void setMaxRecvSpeed(uint64_t BytesPerSecond) { settings_.maxRecvSpeed = BytesPerSecond; }
    // Sends the request with the extra header lines and body and waits for the final response's
    // head. 0, or the error code of the failure. Called once.
    uint32_t send(const std::vector<std::string>& ExtraHeaders, std::string Body);
    // After a failed send: what it has to say beyond its code (libcurl's words, or the Location of a
    // refused redirect); empty when nothing.
    const std::string& failureText() const { return failureText_; }
    // ToRead body bytes into Out, fewer only at the end of the body; Got = 0 at the end. 0, or the
    // error code of the failure (reported only once the bytes in hand are out): a connection broken
    // off or a body shorter than its length.
    uint32_t read(char* Out, uint32_t ToRead, uint32_t& Got);
    // The head; valid once send has succeeded.
    const ResponseHead& head() const { return head_; }
    TransferStats stats() const;
    // Safe from any thread: ends the transfer; a send or read waiting returns cancelled.
    void cancel();

private:
    static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User);
    static size_t OnBody(char* Data, size_t Size, size_t Count, void* User);
    static int OnConnected(void* User, char* ConnPrimaryIp, char* ConnLocalIp, int ConnPrimaryPort,
                           int ConnLocalPort);
    bool setUp(const std::vector<std::string>& ExtraHeaders);
    void receive(); // the receiving thread
    size_t header(std::string_view Line);
    size_t body(const char* Data, size_t Len);
    std::vector<std::string> headerValues(const char* Name) const;
    // Once the head is in: at least the advertised length has been received.
    bool lengthReceived() const { return bodyLimit_ && ring_.putTotal() >= *bodyLimit_; }
    std::vector<std::pair<std::string, std::string>> headerFields() const;
    // The receiving thread: waits until the ring has room for Wanted bytes; false when cancelled.
    bool waitForRoom(size_t Wanted);
    // The receiving thread, under a speed limit: waits until heldUntil_; false when cancelled.
    bool waitForLimit();
    // The reader: wakes the receiving thread once the ring has the room it waits for.
    void wakeReceiverIfRoom();
    // The reader: waits briefly, without sleeping, for bytes in the ring; false when none came.
    bool spinForBytes() const;
    void wakeReader();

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
    char errorBuffer_[CURL_ERROR_SIZE] = {}; // libcurl's words for a failure, written by it
    std::string failureText_;
    // Destroyed after the easy handle that points into them (members go in reverse order).
    std::unique_ptr<curl_slist, SlistDeleter> headerList_;
    // Made before the transfer is handed out and never replaced. After send has started the
    // receiving thread, only that thread touches them (curl_multi_wakeup aside).
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    bool attached_ = false;

    // The receiving thread's own.
    bool inBlock_ = false;  // inside a head; reset at every status line
    bool takeBody_ = false; // the final head is in and the response has a body
    std::string blockReason_;
    int redirectsFollowed_ = 0;
    // The stall limit. Up to the end of the final head it counts from the connection being made, just
    // before the request goes out: the whole head has receiveTimeoutMs, however its bytes trickle in.
    // In the body it counts from the last body byte, the end of the head or the ring having room
    // again, and under a speed limit not before heldUntil_. Off until a connection is made.
    using Clock = std::chrono::steady_clock;
    bool connected_ = false;
    Clock::time_point lastByte_{};
    // Under a speed limit: when the bytes received so far would be in at exactly the limit, each piece
    // taking its share of time from the end of the last piece's share, or from LimitCatchUp before
    // its arrival, whichever is later. The receiving thread holds libcurl until then (waitForLimit),
    // and libcurl's own limit, an average over a window that begins before the first piece it counts,
    // ends no more than LimitCatchUp later; until then a silence is the limit's and no stall of the
    // sender's.
    Clock::time_point heldUntil_{};

    // The body, between the receiving thread and the reader, without a lock.
    ByteRing ring_{RingCapacity};
    alignas(64) std::atomic<size_t> roomWanted_{0}; // the receiving thread waits for this room
    std::atomic<bool> readerWaiting_{false};        // the reader waits on changed_ for body bytes
    alignas(64) std::atomic<size_t> highWater_{0};  // the receiving thread's, for the stats
    std::atomic<size_t> pauses_{0};

    // Shared between the receiving thread and the callers, under mutex_. The head's fields are
    // written once, before finalSeen_, and only read after it.
    mutable std::mutex mutex_;
    std::condition_variable changed_; // the head, body bytes or room in the ring, the end, a cancel
    bool finalSeen_ = false;
    bool framingBroken_ = false;           // the final head's Content-Length values conflict
    std::optional<std::string> downgrade_; // the Location of a refused redirect from https to http
    ResponseHead head_;
    std::optional<uint64_t> bodyLimit_;
    bool noBody_ = false; // HEAD, 204, 304: nothing after the head is read
    bool done_ = false;   // libcurl has finished (result_), or the stall limit ended it
    CURLcode result_ = CURLE_OK;
    bool cancelled_ = false;

    // The callers' own (serialised by the request's call lock).
    bool ended_ = false;     // the whole body has been read, or there is none
    uint32_t readError_ = 0; // set: every later read fails with it

    std::thread receiver_; // joined by the destructor, before any member goes
};

} // namespace InternetImpl
