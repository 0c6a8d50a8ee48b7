// Which hint comes next: used hints drop out, unseen ones come first in their
// order, deferred ones only when their session ended, and the review hint
// only after the others and enough activity.

#include "ui/feature_hint_rules.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// A context in which neither the review state nor the software centre stands in the way of the
// review hint. The cases start from it and change one field, so a refusal can be put down to that
// field.
TFeatureHintContext ReviewContext() {
    TFeatureHintContext context;
    context.ReviewStateKnown = true;
    context.StoreReviewAvailable = [] { return true; };
    return context;
}

// Every hint but the review out of unseen.
TFeatureHintStates OthersSeen(TFeatureHintState state = fhsDismissed) {
    TFeatureHintStates states;
    // The review hint is left out and so stays unseen. A new kind of hint belongs in this list, or
    // the review cases would find it unseen and fail.
    for (TFeatureHintKind kind : {fhSaveCompare, fhFindDuplicates, fhSearchFiles, fhScheduleScans})
        states.SetState(kind, state);
    return states;
}

// The cases show two ways for a hint to be passed over. A snapshot just saved skips the
// save-and-compare hint for now and changes no state, while a saved or opened scan marks it used
// and reports that through usedChanged. In the last case one saved scan and one click on the
// largest types use up the first two hints, which leaves the search hint.
TEST(FeatureHintRulesTest, TheFirstUnseenEligibleHintComesFirst) {
    struct Case {
        const char* Name;
        TFeatureHintUsage Usage;
        TFeatureHintContext Context;
        TFeatureHintKind Expected;
        bool UsedChanged;
    } cases[] = {
        {"an empty registry", {}, {}, fhSaveCompare, false},
        {"right after a snapshot", {.SnapshotSaved = true}, {}, fhFindDuplicates, false},
        {"a scan was saved", {.NumScansSaved = 1}, {}, fhFindDuplicates, true},
        {"a saved scan was opened and files searched",
         {.NumScansOpened = 2, .NumSearchesRan = 1},
         {},
         fhFindDuplicates,
         true},
        {"the largest types were shown",
         {.NumScansSaved = 1, .NumLargeTypesClicks = 1},
         {},
         fhSearchFiles,
         true},
    };
    for (const Case& c : cases) {
        TFeatureHintStates states;
        // Starts as a kind that no case expects, so a call that left it unset would be noticed.
        TFeatureHintKind kind = fhLeaveReview;
        bool usedChanged = false;
        // Nothing is deferred in these states, so there is no token to ask about and the callback
        // may be null.
        ASSERT_TRUE(SelectNextFeatureHint(states, c.Usage, c.Context, nullptr, kind, usedChanged)) << c.Name;
        EXPECT_EQ(kind, c.Expected) << c.Name;
        EXPECT_EQ(usedChanged, c.UsedChanged) << c.Name;
    }
}

// Both deferred hints are candidates and the duplicates hint is the earlier one, but its token
// belongs to a living session, so the search hint with the ended token is chosen. Once that one is
// dismissed nothing is left: the other two are used, and without any scans the review hint is not
// due.
TEST(FeatureHintRulesTest, ADeferredHintReturnsOnlyWhenItsSessionEnded) {
    TFeatureHintStates states = OthersSeen(fhsUsed);
    states.SetState(fhFindDuplicates, fhsDeferred);
    states.SetReservationToken(fhFindDuplicates, "LIVE");
    states.SetState(fhSearchFiles, fhsDeferred);
    states.SetReservationToken(fhSearchFiles, "ENDED");
    auto alive = [](const std::string& token) { return token == "LIVE"; };
    TFeatureHintKind kind = fhSaveCompare;
    bool usedChanged = false;
    ASSERT_TRUE(SelectNextFeatureHint(states, {}, {}, alive, kind, usedChanged));
    EXPECT_EQ(kind, fhSearchFiles);
    states.SetState(fhSearchFiles, fhsDismissed);
    EXPECT_FALSE(SelectNextFeatureHint(states, {}, {}, alive, kind, usedChanged));
    // A used or dismissed hint never comes back; the used one is only marked.
    EXPECT_EQ(states.GetState(fhSaveCompare), fhsUsed);
}

// Two saved scans make an activity of two; so do one saved scan and an existing schedule, while a
// single search makes only one. Acknowledged hints count too, since that case passes with no scan
// saved, opened or searched, whereas dismissed ones add nothing. The number of scans is a separate
// condition: two saved scans do not help when only two were run.
TEST(FeatureHintRulesTest, TheReviewHintNeedsTheOthersSeenThreeScansAndAnActivityOfTwo) {
    struct Case {
        const char* Name;
        TFeatureHintStates States;
        TFeatureHintUsage Usage;
        TFeatureHintContext Context;
        bool Eligible;
    } cases[] = {
        {"two saved scans", OthersSeen(), {.NumScansRan = 3, .NumScansSaved = 2}, ReviewContext(), true},
        {"two scans only", OthersSeen(), {.NumScansRan = 2, .NumScansSaved = 2}, ReviewContext(), false},
        {"activity of one", OthersSeen(), {.NumScansRan = 5, .NumSearchesRan = 1}, ReviewContext(), false},
        {"a scheduled scan and one saved scan",
         OthersSeen(),
         {.NumScansRan = 3, .NumScansSaved = 1},
         [] {
             // The lambda is called on the spot, so the table holds the finished context and not a
             // function.
             TFeatureHintContext context = ReviewContext();
             context.ScheduledScansExist = true;
             return context;
         }(),
         true},
        {"three acknowledged hints", OthersSeen(fhsAcknowledged), {.NumScansRan = 3}, ReviewContext(), true},
        {"one hint still unseen",
         [] {
             // Nine scans run and nine saved are far above both limits, yet a single unseen hint
             // holds the review hint back.
             TFeatureHintStates states = OthersSeen();
             states.SetState(fhScheduleScans, fhsUnseen);
             return states;
         }(),
         {.NumScansRan = 9, .NumScansSaved = 9},
         ReviewContext(),
         false},
        {"the review state unknown",
         OthersSeen(),
         {.NumScansRan = 3, .NumScansSaved = 2},
         [] {
             TFeatureHintContext context = ReviewContext();
             context.ReviewStateKnown = false;
             return context;
         }(),
         false},
        {"no software centre",
         OthersSeen(),
         {.NumScansRan = 3, .NumScansSaved = 2},
         [] {
             // Usage and states are those of the first case, which is eligible, so the missing
             // software centre alone decides.
             TFeatureHintContext context = ReviewContext();
             context.StoreReviewAvailable = [] { return false; };
             return context;
         }(),
         false},
        {"counters at their maximum",
         OthersSeen(),
         {.NumScansRan = 0xFFFFFFFF, .NumScansSaved = 0xFFFFFFFF, .NumScansOpened = 0xFFFFFFFF},
         ReviewContext(),
         true},
    };
    for (const Case& c : cases) {
        // The rule is asked directly and then through the selection, which must agree with it. The
        // selection may change states, so it works on a copy and the table stays as it is.
        EXPECT_EQ(IsReviewHintEligible(c.States, c.Usage, c.Context), c.Eligible) << c.Name;
        TFeatureHintStates states = c.States;
        TFeatureHintKind kind = fhSaveCompare;
        bool usedChanged = false;
        const bool chosen = SelectNextFeatureHint(states, c.Usage, c.Context, nullptr, kind, usedChanged);
        // Both parts are needed: with one hint still unseen the selection succeeds but picks that
        // hint, and when it fails, kind says nothing.
        EXPECT_EQ(chosen && kind == fhLeaveReview, c.Eligible) << c.Name;
    }
    // An answered review prompt marks the review hint used.
    TFeatureHintStates states = OthersSeen();
    // With three scans run and two saved this context would be eligible, so the answered prompt is
    // the only reason for the refusal. The state is updated although the call returns false, so a
    // false result does not mean that the states are unchanged.
    TFeatureHintContext answered = ReviewContext();
    answered.ReviewPromptAnswered = true;
    TFeatureHintKind kind = fhSaveCompare;
    bool usedChanged = false;
    EXPECT_FALSE(SelectNextFeatureHint(states, {.NumScansRan = 3, .NumScansSaved = 2}, answered, nullptr,
                                       kind, usedChanged));
    EXPECT_EQ(states.GetState(fhLeaveReview), fhsUsed);
}

} // namespace
} // namespace bh
