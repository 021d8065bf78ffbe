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

// It looks again soon after the UI thread has gone where the caller's round trips are slow, and when
// they have grown slow where both are; never for one slow sample.
TEST(ProcessorSearch, LooksAgainWhenRoundTripsGrowSlow) {
    struct Row {
        const char* Name;
        bool UiMoves;
        std::chrono::milliseconds After; // since the last search settled
    };
    const Row rows[] = {
        {"the UI thread moved away", true, ProcessorSearch::kMovedInterval},
        {"the caller's processor was moved away", false, ProcessorSearch::kFirstInterval},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        Host host;
        host.Trip = {{1, 700ns}, {2, 150ns}, {3, 700ns}, {4, 700ns}, {5, 200ns}};
        host.SearchToTheEnd();
        ASSERT_EQ(host.Cpu, 2);
        if (row.UiMoves) {
            host.Ui = 2;
            host.Trip[1] = 150ns; // its new neighbour
            host.Trip.erase(2);
            host.Cpu = 4;
        } else {
            host.Trip[2] = 260ns; // not yet twice as slow
        }
        const Clock::time_point changed = host.Now;
        while (!host.Search.Searching() && host.Now - changed < 5s)
            host.Calls(ProcessorSearch::kEvery);
        ASSERT_TRUE(host.Search.Searching()) << "it never looked again";
        EXPECT_GE(host.Now - changed, row.After) << "it looked again too soon";
        EXPECT_LE(host.Now - changed, row.After + 10ms) << "it looked again too late";
        host.SearchToTheEnd();
        EXPECT_EQ(host.Search.Settled(), row.UiMoves ? 1 : 5);
        EXPECT_EQ(host.Cpu, host.Search.Settled());
    }
}

// Neither a move of the UI thread to a processor close by nor a short slow spell (a repaint, say)
// sends the caller anywhere.
TEST(ProcessorSearch, StaysWhileRoundTripsStayShortButForAMoment) {
    for (const bool uiMoves : {true, false}) {
        SCOPED_TRACE(uiMoves ? "the UI thread moved close by" : "one slow sample");
        Host host;
        host.Trip = {{1, 700ns}, {2, 150ns}, {3, 700ns}, {4, 150ns}, {5, 700ns}};
        host.SearchToTheEnd();
        ASSERT_EQ(host.Cpu, 2);
        host.Calls(200000); // past every interval
        const int moves = host.Moves;
        if (uiMoves) {
            host.Ui = 4;
            host.Trip.erase(4);
        } else {
            host.Trip[2] = 900ns;
            host.Calls(ProcessorSearch::kEvery * ProcessorSearch::kSamples);
            host.Trip[2] = 150ns;
        }
        host.Calls(500000);
        EXPECT_EQ(host.Moves, moves);
    }
}

// When every processor has grown slow (a loaded machine), searching again finds nothing faster: the
// searches come ever further apart.
TEST(ProcessorSearch, SearchesLessOftenWhileNothingIsFaster) {
    Host host;
    host.Trip = {{1, 700ns}, {2, 150ns}, {3, 700ns}, {4, 700ns}, {5, 700ns}};
    host.SearchToTheEnd();
    for (auto& [cpu, trip] : host.Trip)
        trip = 2us;
    std::vector<Clock::duration> gaps;
    Clock::time_point settled = host.Now;
    while (gaps.size() < 4 && host.Now - settled < 10s) {
        host.Calls(ProcessorSearch::kEvery);
        if (host.Search.Searching()) {
            gaps.push_back(host.Now - settled);
            host.SearchToTheEnd();
            settled = host.Now;
        }
    }
    ASSERT_EQ(gaps.size(), 4u);
    for (size_t i = 1; i < gaps.size(); ++i)
        EXPECT_GE(gaps[i], gaps[i - 1] * 18 / 10) << "search " << i + 1;
    EXPECT_LE(gaps[0], ProcessorSearch::kFirstInterval + 10ms);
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
