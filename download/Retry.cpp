/*
 * Decides whether a failed transfer gets another attempt, works out the pause before it and sleeps
 * through that pause. Retryable sorts the failures; ServerWait reads a Retry-After value, whose
 * result Delay prefers to its own doubling waits; TWait::For then sleeps until the time is up or a
 * stop is seen. TDraws supplies the random numbers that spread the waits. The one state shared by
 * the whole program is the test hook, kept under HookLock.
 */
#include "download/Retry.h"

#include "platform/core/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace {

std::mutex HookLock;
RetryTesting::TWaitHook WaitHook;

// Returns a copy, so the hook runs without the lock and may be replaced meanwhile.
RetryTesting::TWaitHook CurrentHook() {
    std::lock_guard lock(HookLock);
    return WaitHook;
}

bool AllDigits(const std::string& S) {
    return !S.empty() && std::all_of(S.begin(), S.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An IMF-fixdate, the one form of date a server sends ("Sun, 06 Nov 1994 08:49:37 GMT"), as seconds
// since the epoch; none for anything else. Read without the locale, which names days and months in
// the user's language.
std::optional<std::time_t> HttpDate(const std::string& Value) {
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char day[4] = {}, month[4] = {}, zone[4] = {};
    int mday = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n adds nothing to the count of 8; it stores how far the reading got, which shows up text
    // after the zone.
    if (std::sscanf(Value.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", day, &mday, month,
                    &year, &hour, &minute, &second, zone, &used) != 8 ||
        static_cast<size_t>(used) != Value.size() || std::string_view(zone) != "GMT")
        return std::nullopt;
    const auto found = std::find_if(std::begin(Months), std::end(Months),
                                    [&](const char* m) { return std::string_view(m) == month; });
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (found == std::end(Months) || mday < 1 || mday > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = static_cast<int>(found - std::begin(Months));
    tm.tm_mday = mday;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

} // namespace

namespace Retry {

bool Retryable(const TTransferFailure& Why) noexcept {
    switch (Why.Kind) {
    case TFailureKind::CannotConnect:
    case TFailureKind::TimedOut:
    case TFailureKind::ConnectionBroken:
    case TFailureKind::ProxyTimedOut:
        return true;
    case TFailureKind::ReceivedFewer: // the connection ended before the file did
        return Why.Got < Why.Expected;
    case TFailureKind::HttpStatus:
        return Why.Status == 429 || (Why.Status >= 500 && Why.Status <= 599);
    // A kind not named above is final, so a new one gets no second attempt until it is listed.
    default:
        return false;
    }
}

std::optional<std::chrono::milliseconds> ServerWait(const std::string& RetryAfter, std::time_t Now) {
    const std::string value(TrimBlanks(RetryAfter));
    if (AllDigits(value)) {
        // Anything past a day is as good as the longest wait taken.
        const auto seconds = value.size() > 6 ? 86400 : std::stoll(value);
        return std::chrono::seconds(seconds);
    }
    const std::optional<std::time_t> when = HttpDate(value);
    if (!when)
        return std::nullopt;
    return std::chrono::seconds(std::max<std::time_t>(*when - Now, 0));
}

std::chrono::milliseconds Delay(int Failed, std::optional<std::chrono::milliseconds> Server, double Draw) {
    // Taken without spreading; a server wait of zero means an attempt at once.
    if (Server)
        return std::min<std::chrono::milliseconds>(*Server, LongestServerWait);
    // The third failure gives 2 doublings and a base of 4000 ms, which Draw spreads from 3200 to
    // 4800. The clamp also bounds the shift.
    const int doublings = std::clamp(Failed - 1, 0, DoublingsUntilLongest);
    const double base = 1000.0 * static_cast<double>(1 << doublings);
    const double spread = 0.8 + 0.4 * std::clamp(Draw, 0.0, 1.0);
    return std::chrono::milliseconds(static_cast<int64_t>(std::llround(base * spread)));
}

bool TWait::For(std::chrono::milliseconds Delay, const std::function<bool()>& Stopped) {
    if (const RetryTesting::TWaitHook hook = CurrentHook())
        return hook(Delay) && !Stopped();
    std::unique_lock lock(FLock);
    // wait_for returns what Stopped last said, hence the negation. Stopped runs with FLock held,
    // so it must not call Interrupt on this object, which would deadlock.
    return !FWake.wait_for(lock, Delay, Stopped);
}

void TWait::Interrupt() {
    // Taken so that the waiter is either before its look at the flag or already asleep.
    std::lock_guard lock(FLock);
    FWake.notify_all();
}

TDraws::TDraws() : FEngine(std::random_device{}()) {}

// Moves the engine on without a lock, so threads must not share one object.
double TDraws::Next() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(FEngine);
}

} // namespace Retry

namespace RetryTesting {
void SetWaitHook(TWaitHook Hook) {
    std::lock_guard lock(HookLock);
    WaitHook = std::move(Hook);
}
} // namespace RetryTesting
