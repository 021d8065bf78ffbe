#pragma once
// Where a caller runs decides what a hand-over to the UI thread costs. On a virtual machine the
// processors it offers sit on the host's cores as the host placed them: a round trip between the UI
// thread's processor and one of the others takes 0.15-0.25 us, and 0.4-0.8 us from another, which
// does not share a cache with it on the host. The system's scheduler cannot see that, and a download that
// hands over a million times per GiB runs at half its speed on the wrong one. So a caller that hands
// over in a steady stream times one call in kEvery, tries each processor it may use in turn, settles
// on the one whose round trips came back fastest, and looks again once they have grown slow for a
// while, or the UI thread has moved.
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

    ProcessorSearch() { FSample.reserve(kSamples); }

    static constexpr int kEvery = 16;   // one call in this many is timed
    static constexpr int kSamples = 31; // timed calls that make one judgement of a processor
    // A processor whose sample takes longer than this (shared with a busy program, say) is judged on
    // what it has, or as the slowest of all with fewer than kFewest.
    static constexpr auto kWindowLimit = std::chrono::milliseconds(2);
    static constexpr std::size_t kFewest = 8;
    // Round trips this many times the best seen, in two samples running, start a new search at most
    // once in kSlowInterval; the UI thread's move to another processor, at most once in kMovedInterval
    // (it may move whenever it goes back to its event loop).
    static constexpr int kSlowFactor = 2;
    static constexpr auto kSlowInterval = std::chrono::seconds(1);
    static constexpr auto kMovedInterval = std::chrono::milliseconds(50);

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
        FSlowSamples = judged > FReference * kSlowFactor ? FSlowSamples + 1 : 0;
        const auto since = Now - FSearchedAt;
        const bool again =
            (UiCpu != FSearchUi && since >= kMovedInterval) || (FSlowSamples >= 2 && since >= kSlowInterval);
        if (FStarted && !again)
            return -1;
        return Begin(Allowed(), Cpu, UiCpu, Now);
    }

    // Where the last search settled, or -1 before any; for the tests.
    int Settled() const noexcept { return FSettled; }
    bool Searching() const noexcept { return FSearching; }

private:
    static constexpr Clock::duration kUnusable = Clock::duration::max() / 4;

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

    int Begin(std::vector<int> Allowed, int Cpu, int UiCpu, Clock::time_point Now) {
        FStarted = true;
        FSearchedAt = Now;
        FSearchUi = UiCpu;
        FSlowSamples = 0;
        FCandidates.clear();
        for (int c : Allowed)
            if (c != UiCpu)
                FCandidates.push_back(c);
        if (FCandidates.size() < 2) {
            // Nowhere else to go: nothing is ever slow against this reference.
            FReference = kUnusable;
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
        FReference = FTimes[best];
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
    Clock::duration FReference = kUnusable; // the round trip where the search settled
    Clock::time_point FSearchedAt{};
    int FSearchUi = -1; // where the UI thread ran when the search settled
    int FSlowSamples = 0;
};
