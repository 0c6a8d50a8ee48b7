// When a calculation may follow changes of the tree: once a burst settled
// or waited three seconds, never sooner than ten seconds after the last
// calculation started nor sooner than ten times what it took.

#include "overview/overview_follow_pace.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bh {
namespace {

TEST(OverviewFollowPaceTest, ACalculationFollowsABurstOnceItSettledOrWaitedAndAtMostOnceInTenSeconds) {
    struct Calculation {
        uint64_t Start, End;
    };
    const struct {
        const char* Name;
        std::vector<Calculation> Calculations; // before the changes
        std::vector<uint64_t> Changes;
        // The first moment from the last change on at which one is due; 0: never.
        uint64_t DueAt;
    } cases[] = {
        {"nothing changed", {}, {}, 0},
        {"a burst after a long quiet, once it settled", {{0, 100}}, {20000, 20300, 20600}, 21600},
        {"changes every 200 ms, three seconds after the first",
         {{0, 100}},
         {20000, 20200, 20400, 20600, 20800, 21000, 21200, 21400, 21600, 21800, 22000, 22200, 22400, 22600,
          22800, 23000, 23200},
         23200},
        {"a change just after a calculation, ten seconds after it started", {{0, 100}}, {2000}, 10000},
        {"changes going on past the ten seconds, once they settled",
         {{0, 100}},
         {9000, 9400, 9800, 10200},
         11200},
        {"a calculation that took two seconds, twenty after it started", {{0, 2000}}, {5000}, 20000},
        {"the last of two calculations counts", {{0, 4000}, {50000, 50100}}, {52000}, 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOverviewFollowPace pace;
        for (const Calculation& calculation : c.Calculations) {
            pace.Started(calculation.Start);
            pace.Ended(calculation.End);
        }
        for (uint64_t change : c.Changes)
            pace.Changed(change);
        EXPECT_EQ(pace.HasChanges(), !c.Changes.empty());
        const uint64_t from = c.Changes.empty() ? 0 : c.Changes.back();
        uint64_t dueAt = 0;
        for (uint64_t now = from; now <= from + 60000 && !dueAt; now += 100)
            if (pace.IsDue(now))
                dueAt = now;
        EXPECT_EQ(dueAt, c.DueAt);
    }
}

TEST(OverviewFollowPaceTest, ACalculationTakesInTheChangesBeforeItAndADropForgetsThem) {
    TOverviewFollowPace pace;
    pace.Changed(1000);
    // It started after the change: the change is in it; while it runs, nothing is due.
    pace.Started(1500);
    EXPECT_FALSE(pace.HasChanges());
    EXPECT_FALSE(pace.IsDue(30000));
    // What it held back shows as a change once it ended.
    pace.Ended(1800);
    pace.Changed(1800);
    EXPECT_FALSE(pace.IsDue(11400));
    EXPECT_TRUE(pace.IsDue(11500));
    pace.DropChanges();
    EXPECT_FALSE(pace.HasChanges());
    EXPECT_FALSE(pace.IsDue(60000));
}

} // namespace
} // namespace bh
