#include "platform/core/ProcessorSearch.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = ProcessorSearch::Clock;

// A caller's stream of hand-overs on a pretend machine: each processor's round trip to the UI thread
// is looked up in a table, one call takes its round trip plus some work of the caller's own, and the
// caller goes where the search sends it unless that processor will not take it.
struct Host {
    std::map<int, Clock::duration> Trip; // by the caller's processor; one missing is never landed on
    std::vector<int> Allowed{0, 1, 2, 3, 4, 5};
    int Ui = 0;
    int Cpu = 1;
    Clock::time_point Now{};
    int Moves = 0;
    ProcessorSearch Search;

    void Calls(int N) {
        for (int i = 0; i < N; ++i) {
            const Clock::duration trip = Trip.count(Cpu) ? Trip[Cpu] : 5us;
            Now += trip + 1us;
            if (!Search.TimeThisCall())
                continue;
            const int to = Search.Took(trip, Cpu, Ui, Now, [this] { return Allowed; });
            if (to < 0)
                continue;
            ++Moves;
            if (Trip.count(to))
                Cpu = to;
        }
    }
    // Calls until a search that is running, or starts within one sample, has settled.
    void SearchToTheEnd() {
        Calls(ProcessorSearch::kEvery * ProcessorSearch::kSamples);
        for (int i = 0; i < 100000 && Search.Searching(); ++i)
            Calls(ProcessorSearch::kEvery);
    }
};

TEST(ProcessorSearch, SettlesWhereTheRoundTripIsShortest) {
    Host host;
    host.Trip = {{1, 700ns}, {2, 750ns}, {3, 150ns}, {4, 700ns}, {5, 250ns}};
    host.SearchToTheEnd();
    EXPECT_FALSE(host.Search.Searching());
    EXPECT_EQ(host.Search.Settled(), 3);
    EXPECT_EQ(host.Cpu, 3);
    const int moves = host.Moves;
    host.Calls(20000);
    EXPECT_EQ(host.Moves, moves) << "it went on moving with nothing changed";
}

// The UI thread's processor is never tried, and one that never takes the caller (a busy program
// there, say) is given up on once its sample has taken too long.
TEST(ProcessorSearch, SkipsTheUiThreadsProcessorAndOnesItCannotReach) {
    Host host;
    host.Trip = {{0, 50ns}, {1, 700ns}, {3, 400ns}, {4, 700ns}, {5, 700ns}}; // 2 never takes it
    host.SearchToTheEnd();
    EXPECT_EQ(host.Search.Settled(), 3);
    EXPECT_EQ(host.Cpu, 3);
}

// It looks again soon after the UI thread has moved, and after round trips have stayed slow for a
// while; never on every slow sample.
TEST(ProcessorSearch, LooksAgainWhenTheUiThreadMovesOrRoundTripsStaySlow) {
    struct Row {
        const char* Name;
        bool UiMoves;
        std::chrono::milliseconds SearchesAgainWithin;
    };
    const Row rows[] = {
        {"the UI thread moved", true, ProcessorSearch::kMovedInterval + 10ms},
        {"round trips grew slow", false, ProcessorSearch::kSlowInterval + 10ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        Host host;
        host.Trip = {{1, 700ns}, {2, 150ns}, {3, 700ns}, {4, 700ns}, {5, 300ns}};
        host.SearchToTheEnd();
        ASSERT_EQ(host.Cpu, 2);
        if (row.UiMoves) {
            host.Ui = 2;
            host.Trip[1] = 150ns; // the new neighbour
            host.Trip.erase(2);
            host.Cpu = 4;
        } else {
            host.Trip[2] = 900ns; // the host moved the caller's processor away
        }
        const Clock::time_point changed = host.Now;
        while (!host.Search.Searching() && host.Now - changed < 5s)
            host.Calls(ProcessorSearch::kEvery);
        ASSERT_TRUE(host.Search.Searching()) << "it never looked again";
        EXPECT_GE(host.Now - changed, row.SearchesAgainWithin - 20ms) << "it looked again too soon";
        EXPECT_LE(host.Now - changed, row.SearchesAgainWithin) << "it looked again too late";
        host.SearchToTheEnd();
        EXPECT_EQ(host.Search.Settled(), row.UiMoves ? 1 : 5);
        EXPECT_EQ(host.Cpu, host.Search.Settled());
    }
}

TEST(ProcessorSearch, StaysPutWithNowhereElseToGo) {
    Host host;
    host.Allowed = {0, 1};
    host.Trip = {{1, 700ns}};
    host.Calls(100000);
    EXPECT_EQ(host.Moves, 0);
    EXPECT_EQ(host.Search.Settled(), -1);
}

} // namespace
