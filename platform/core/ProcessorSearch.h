#pragma once
// Where a caller runs decides what a hand-over to the UI thread costs. On a virtual machine the
// processors it offers sit on the host's cores as the host placed them, and the host moves them about:
// a round trip between the UI thread's processor and one of the others takes 0.1-0.2 us, from another
// 0.4-0.8 us, which does not share a cache with it on the host, and a second later the two may have
// changed places. The system's scheduler cannot see that, and a download that hands over a million
// times per GiB runs at half its speed from the wrong one. So a caller that hands over in a steady
// stream times one call in kEvery, tries each processor it may use in turn, and settles on the one
// whose round trips came back fastest. It looks again once they have grown slow against what they were
// there, soon when the UI thread has moved.
//
// Only the decision is made here; the caller moves itself (see HandOver.cpp), and stays free to run
// anywhere it could before.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

class ProcessorSearch {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kEvery = 16;   // one call in this many is timed
    static constexpr int kSamples = 31; // timed calls that make one judgement of a processor
    // A processor whose sample takes longer than this (shared with a busy program, say) is judged on
    // what it has, or as the slowest of all with fewer than kFewest.
    static constexpr auto kWindowLimit = std::chrono::milliseconds(2);
    static constexpr std::size_t kFewest = 8;
    // A sample is slow at one and a half times the round trip where the last search settled, or twice
    // the shortest any search has found (it may have settled where all were slow for a while).
    // kSlowSamples of them running start a new search, kFirstInterval after the last at the soonest;
    // a search that finds nothing faster doubles that wait, up to kLongestInterval (every processor
    // may be as slow: a loaded machine). A slow sample after the UI thread's move starts one
    // kMovedInterval after the last at the soonest (it may move whenever it goes back to its event
    // loop).
    static constexpr int kSlowSamples = 4;
    static constexpr auto kFirstInterval = std::chrono::milliseconds(100);
    static constexpr auto kLongestInterval = std::chrono::seconds(2);
    static constexpr auto kMovedInterval = std::chrono::milliseconds(20);

    ProcessorSearch() { FSample.reserve(kSamples); }

    // Whether the coming call is to be timed.
    bool TimeThisCall() noexcept { return ++FCalls % kEvery == 0; }

    // A timed call took Trip, made from processor Cpu while the UI thread ran on UiCpu. Allowed()
    // gives the processors the caller may use, when a search begins. Returns the processor to move to
    // now, or -1 to stay.
    template <typename AllowedProcessors>
    int Took(Clock::duration Trip, int Cpu, int UiCpu, Clock::time_point Now, AllowedProcessors Allowed) {
        if (!FWindowStart)
            FWindowStart = Now;
        if (!FSearching || Cpu == FCandidates[FIndex])
            FSample.push_back(Trip);
        if (FSample.size() < kSamples && Now - *FWindowStart < kWindowLimit)
            return -1;
        const Clock::duration judged = Judge();
        if (FSearching)
            return Searched(judged, Cpu, UiCpu, Now);
        if (!FStarted)
            return Begin(Allowed(), Cpu, UiCpu, Now);
        if (!Slow(judged, FReference) && judged <= FBest * 2) {
            FSlowSamples = 0;
            FSearchUi = UiCpu; // wherever the UI thread went, it is still close
            return -1;
        }
        ++FSlowSamples;
        FSlowTrip = judged;
        const auto since = Now - FSearchedAt;
        if ((UiCpu != FSearchUi && since >= kMovedInterval) ||
            (FSlowSamples >= kSlowSamples && since >= FInterval))
            return Begin(Allowed(), Cpu, UiCpu, Now);
        return -1;
    }

    // Where the last search settled, or -1 before any; whether one runs. For the tests.
    int Settled() const noexcept { return FSettled; }
    bool Searching() const noexcept { return FSearching; }

private:
    static constexpr Clock::duration kUnusable = Clock::duration::max() / 4;

    static bool Slow(Clock::duration Trip, Clock::duration Against) noexcept {
        return Trip * 2 > Against * 3;
    }

    // The sample's median, and a fresh sample.
    Clock::duration Judge() {
        Clock::duration judged = kUnusable;
        if (FSample.size() >= kFewest) {
            const auto middle = FSample.begin() + static_cast<std::ptrdiff_t>(FSample.size() / 2);
            std::nth_element(FSample.begin(), middle, FSample.end());
            judged = *middle;
        }
        FSample.clear();
        FWindowStart.reset();
        return judged;
    }

    int Begin(const std::vector<int>& Allowed, int Cpu, int UiCpu, Clock::time_point Now) {
        FStarted = true;
        FSearchedAt = Now;
        FSearchUi = UiCpu;
        FSlowSamples = 0;
        FCandidates.clear();
        for (int c : Allowed)
            if (c != UiCpu)
                FCandidates.push_back(c);
        if (FCandidates.size() < 2) {
            // Nowhere else to go: nothing is ever slow against this.
            FReference = FBest = kUnusable;
            return -1;
        }
        FSearching = true;
        FIndex = 0;
        FTimes.assign(FCandidates.size(), kUnusable);
        return FCandidates[0] == Cpu ? -1 : FCandidates[0];
    }

    int Searched(Clock::duration Judged, int Cpu, int UiCpu, Clock::time_point Now) {
        FTimes[FIndex] = Judged;
        if (++FIndex < FCandidates.size())
            return FCandidates[FIndex] == Cpu ? -1 : FCandidates[FIndex];
        FSearching = false;
        const std::size_t best =
            static_cast<std::size_t>(std::min_element(FTimes.begin(), FTimes.end()) - FTimes.begin());
        const bool faster = Slow(FSlowTrip, FTimes[best]);
        FInterval = faster ? kFirstInterval : std::min<Clock::duration>(FInterval * 2, kLongestInterval);
        FReference = FTimes[best];
        FBest = std::min(FBest, FReference);
        FSlowTrip = kUnusable;
        FSettled = FCandidates[best];
        FSearchedAt = Now;
        FSearchUi = UiCpu;
        return FSettled == Cpu ? -1 : FSettled;
    }

    unsigned FCalls = 0;
    std::vector<Clock::duration> FSample; // the current sample's round trips
    std::optional<Clock::time_point> FWindowStart;
    bool FStarted = false;   // a search has begun once
    bool FSearching = false; // trying FCandidates[FIndex]
    std::vector<int> FCandidates;
    std::vector<Clock::duration> FTimes; // each candidate's median round trip
    std::size_t FIndex = 0;
    int FSettled = -1;
    Clock::duration FReference = kUnusable; // the median round trip where the last search settled
    Clock::duration FBest = kUnusable;      // the shortest of those
    Clock::duration FSlowTrip = kUnusable;  // the slow sample that started the search
    Clock::duration FInterval = kFirstInterval;
    Clock::time_point FSearchedAt{};
    int FSearchUi = -1; // where the UI thread ran when the round trips were last short
    int FSlowSamples = 0;
};
