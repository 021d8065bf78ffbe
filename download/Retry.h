#pragma once
// Another attempt after a failure that may pass: which failures are worth one, how long to wait before
// it, and the wait itself, which a stop request ends at once.
//
// Worth another attempt: a connection that was refused, broke off, reset or went silent past the stall
// limit (a body cut short included), a proxy that did not answer in time, and an answer of 429 or 5xx.
// Never: a certificate or TLS refused, any other status, a name that does not resolve, a partial answer
// that does not fit the bytes kept, any fault of the output (a full disk), a stop, an exception a
// handler raised.
//
// The waits before the attempts that follow the first: 1, 2, 4, 8, 16 s and 16 s from then on, each
// drawn within 20 % of its value so that clients that failed together do not come back together; or
// the answer's Retry-After, in seconds or as a date, at most 60 s.

#include "download/TransferFailure.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace Retry {

constexpr std::chrono::seconds LongestServerWait{60};
constexpr int DoublingsUntilLongest = 4; // 1 s doubled four times: 16 s

bool Retryable(const TTransferFailure& Why) noexcept;

// Retry-After's value (delay-seconds, or an HTTP date as IMF-fixdate) as a wait from Now; a date that
// has passed is none at all. Empty when it does not read.
std::optional<std::chrono::milliseconds> ServerWait(const std::string& RetryAfter, std::time_t Now);

// The wait before the attempt after the Failed-th failure (1 for the first), the server's when it
// named one (at most LongestServerWait); Draw is a number in [0, 1) that spreads the wait over
// ±20 % of its value.
std::chrono::milliseconds Delay(int Failed, std::optional<std::chrono::milliseconds> Server, double Draw);

// A wait between attempts that a stop ends at once. One waiter, any number of threads that stop it.
class TWait {
public:
    // Sleeps for Delay, unless Stopped holds or comes to hold first (as Interrupt says); false then.
    bool For(std::chrono::milliseconds Delay, const std::function<bool()>& Stopped);
    // After the stop flag has been set: wakes a waiting For so that it sees it.
    void Interrupt();

private:
    std::mutex FLock;
    std::condition_variable FWake;
};

// Numbers in [0, 1) for Delay, drawn anew for each worker.
class TDraws {
public:
    TDraws();
    double Next();

private:
    std::minstd_rand FEngine;
};

} // namespace Retry

namespace RetryTesting {
// Replaces the clock the waits are measured on: the hook is called with each wait instead of sleeping
// it, and answers whether the wait ran to its end (false: as if stopped). Null: the real clock.
using TWaitHook = std::function<bool(std::chrono::milliseconds Delay)>;
void SetWaitHook(TWaitHook Hook);
} // namespace RetryTesting
