#pragma once
// The bytes of a transfer as they come, for the tests of a speed limit: each count of the bytes so far
// with the time it was made, on a clock that starts with the meter; and what they add up to per second.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tvtest {

class RateMeter {
public:
    using Clock = std::chrono::steady_clock;

    RateMeter() : FStart(Clock::now()) {}
    // The clock starts again, with no counts.
    void Restart() {
        FStart = Clock::now();
        FCounts.clear();
    }
    // Total: the bytes that have come so far.
    void Count(int64_t Total) { FCounts.push_back({Clock::now() - FStart, Total}); }

    // From the start to the last count; 0 without one.
    double Seconds() const {
        return FCounts.empty() ? 0.0 : std::chrono::duration<double>(FCounts.back().At).count();
    }
    // The bytes that came in each whole second of the clock, [0 s, 1 s), [1 s, 2 s), ..., up to the
    // one of the last count: a count's growth over the one before belongs to the second it was made in.
    std::vector<int64_t> PerSecond() const {
        std::vector<int64_t> seconds;
        int64_t before = 0;
        for (const Sample& s : FCounts) {
            const auto second =
                static_cast<size_t>(std::chrono::duration_cast<std::chrono::seconds>(s.At).count());
            if (seconds.size() <= second)
                seconds.resize(second + 1, 0);
            seconds[second] += s.Total - before;
            before = s.Total;
        }
        return seconds;
    }
    // The most bytes in one of the whole seconds from second From on; 0 when there is none.
    int64_t MostInASecond(size_t From) const {
        int64_t most = 0;
        const std::vector<int64_t> seconds = PerSecond();
        for (size_t i = From; i < seconds.size(); ++i)
            most = seconds[i] > most ? seconds[i] : most;
        return most;
    }
    // "3.96 s; per second: 2228224 2097152 ..." for the test's output.
    std::string Figures() const {
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.3f s", Seconds());
        std::string text = std::string(duration) + "; bytes per second:";
        for (const int64_t bytes : PerSecond())
            text += " " + std::to_string(bytes);
        return text;
    }

private:
    struct Sample {
        Clock::duration At;
        int64_t Total;
    };
    Clock::time_point FStart;
    std::vector<Sample> FCounts;
};

} // namespace tvtest
