// How refresh requests fold into one, which running work a request makes
// stale, and the coordinator of the concurrent comparison.

#include "overview/overview_refresh_schedule.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Checks the scheduling rules by themselves, without a session, a UI loop or a task. Scopes widen
// from comparison over discovery to full: a merge takes the wider one, and a request covers
// running work of its own scope or a narrower one. TPendingOverviewRefresh folds the recorded
// requests into one until it is taken or cleared, and TOverviewComparisonCoordinator records into
// it when a concurrent comparison cannot be launched.
constexpr auto kFull = TOverviewRefreshScope::Full;
constexpr auto kComparison = TOverviewRefreshScope::ComparisonOnly;
constexpr auto kDiscovery = TOverviewRefreshScope::DiscoveryOnly;
constexpr auto kKeep = TExistingRows::Preserve;
constexpr auto kReplace = TExistingRows::Replace;

TEST(OverviewRefreshSchedule, ScopesMergeToTheWiderAndRowsStayOnlyWhenEveryRequestKeptThem) {
    struct TCase {
        TOverviewRefreshScope A, B, Merged;
    };
    const TCase cases[] = {
        {kComparison, kComparison, kComparison},
        {kComparison, kDiscovery, kDiscovery},
        {kDiscovery, kComparison, kDiscovery},
        {kDiscovery, kDiscovery, kDiscovery},
        {kComparison, kFull, kFull},
        {kFull, kDiscovery, kFull},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MergeOverviewScopes(c.A, c.B), c.Merged)
            << static_cast<int>(c.A) << " + " << static_cast<int>(c.B);

    TPendingOverviewRefresh pending;
    EXPECT_FALSE(pending.IsPending());
    pending.Record({kDiscovery, kKeep});
    pending.Record({kComparison, kKeep});
    EXPECT_EQ(*pending.Get(), (TOverviewRefreshRequest{kDiscovery, kKeep}));
    // One request that replaces is enough: the rows turn to replace, while the narrower comparison
    // scope leaves discovery standing.
    pending.Record({kComparison, kReplace});
    EXPECT_EQ(*pending.Get(), (TOverviewRefreshRequest{kDiscovery, kReplace}));
    // Replace sticks. This request widens the scope to full, but its wish to keep the rows cannot
    // undo the earlier replace.
    pending.Record({kFull, kKeep});
    EXPECT_EQ(pending.Take(), (TOverviewRefreshRequest{kFull, kReplace}));
    EXPECT_FALSE(pending.IsPending());
    // The first Take emptied the holder, so a second one yields no value.
    EXPECT_FALSE(pending.Take().has_value());
}

// A request makes the running calculation stale only when it covers its scope.
TEST(OverviewRefreshSchedule, ARequestStalesTheRunningWorkItCovers) {
    struct TCase {
        TOverviewRefreshScope Request, Running;
        bool Stales;
    };
    // The relation is not symmetric: full stales a running discovery, while discovery lets a
    // running full calculation go on. Equal scopes do cover each other, so a repeated request
    // stales the earlier run.
    const TCase cases[] = {
        {kFull, kFull, true},
        {kFull, kDiscovery, true},
        {kFull, kComparison, true},
        {kDiscovery, kComparison, true},
        {kDiscovery, kDiscovery, true},
        {kDiscovery, kFull, false},
        {kComparison, kComparison, true},
        {kComparison, kDiscovery, false},
        {kComparison, kFull, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CoversOverviewScope(c.Request, c.Running), c.Stales)
            << static_cast<int>(c.Request) << " over " << static_cast<int>(c.Running);
}

TEST(OverviewRefreshSchedule,
     TheCoordinatorSuppressesOnlyItsGenerationAndTurnsAFailedLaunchIntoAPendingComparison) {
    TOverviewComparisonCoordinator coordinator;
    // Before any start nothing is suppressed, not even for a negative generation.
    EXPECT_FALSE(coordinator.SuppressFullPresentation(-1));
    coordinator.StartConcurrent(4);
    EXPECT_TRUE(coordinator.SuppressFullPresentation(4));
    EXPECT_FALSE(coordinator.SuppressFullPresentation(5));

    // Nothing waits: the comparison waits, keeping the rows as asked.
    TPendingOverviewRefresh pending;
    coordinator.ConcurrentLaunchFailed(pending, kKeep);
    // The failed launch also ends the suppression that StartConcurrent(4) had set up.
    EXPECT_FALSE(coordinator.SuppressFullPresentation(4));
    EXPECT_EQ(*pending.Get(), (TOverviewRefreshRequest{kComparison, kKeep}));

    // A waiting request keeps its scope; only the rows follow.
    pending.Clear();
    pending.Record({kFull, kKeep});
    coordinator.StartConcurrent(6);
    coordinator.ConcurrentLaunchFailed(pending, kReplace);
    EXPECT_EQ(*pending.Get(), (TOverviewRefreshRequest{kFull, kReplace}));

    TOverviewRefreshRequest taken;
    EXPECT_TRUE(coordinator.TryTakePending(pending, taken));
    EXPECT_EQ(taken, (TOverviewRefreshRequest{kFull, kReplace}));
    EXPECT_FALSE(pending.IsPending());
    // Set to a known value first, so that the check after the failed take shows that the output is
    // left untouched.
    taken = {kComparison, kKeep};
    EXPECT_FALSE(coordinator.TryTakePending(pending, taken));
    EXPECT_EQ(taken, (TOverviewRefreshRequest{kComparison, kKeep}));
}

} // namespace
} // namespace bh
