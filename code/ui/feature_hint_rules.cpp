/*
 * Decides which feature hint to offer next from the stored states, the usage counters and the
 * context. SelectNextFeatureHint first moves hints already in use to fhsUsed, then looks through
 * the unseen and last the deferred ones, asking IsFeatureHintEligible about each candidate. The
 * numeric order of the kinds is their priority within a pass. Apart from fhsUsed no state is
 * written here, so recording that a hint was offered is left to the caller.
 */
#include "ui/feature_hint_rules.h"

namespace bh {

bool IsFeatureHintUsed(TFeatureHintKind kind, const TFeatureHintUsage& usage,
                       const TFeatureHintContext& context) {
    switch (kind) {
    case fhSaveCompare:
        return usage.NumScansSaved > 0 || usage.NumScansOpened > 0;
    case fhFindDuplicates:
        return usage.NumDupeSearchesRan > 0 || usage.NumLargeFilesClicks > 0 ||
               usage.NumRecentFilesClicks > 0 || usage.NumLargeTypesClicks > 0;
    case fhSearchFiles:
        return usage.NumSearchesRan > 0;
    case fhScheduleScans:
        return context.ScheduledScansExist;
    case fhLeaveReview:
        return context.ReviewPromptAnswered;
    }
    return false;
}

// Deferred hints do not hold the review hint back, only unseen ones do.
bool IsReviewHintEligible(const TFeatureHintStates& states, const TFeatureHintUsage& usage,
                          const TFeatureHintContext& context) {
    for (TFeatureHintKind kind : {fhSaveCompare, fhFindDuplicates, fhSearchFiles, fhScheduleScans})
        if (states.GetState(kind) == fhsUnseen)
            return false;
    if (!context.ReviewStateKnown || usage.NumScansRan < 3)
        return false;
    // Widening the first counter makes the whole sum 64-bit.
    int64_t activity = int64_t{usage.NumScansSaved} + usage.NumScansOpened + usage.NumSearchesRan +
                       usage.NumDupeSearchesRan + usage.NumLargeFilesClicks + usage.NumRecentFilesClicks +
                       usage.NumLargeTypesClicks;
    // An acknowledged hint counts like one use: one search run and an acknowledged fhSaveCompare
    // give 2, which is enough.
    for (TFeatureHintKind kind : {fhSaveCompare, fhFindDuplicates, fhSearchFiles})
        if (states.GetState(kind) == fhsAcknowledged)
            ++activity;
    // Adds 1 at most, even when both conditions hold.
    if (context.ScheduledScansExist || states.GetState(fhScheduleScans) == fhsAcknowledged)
        ++activity;
    // The callback may be empty, which counts as not available; it is called last, once everything
    // else allows the hint.
    return activity >= 2 && context.StoreReviewAvailable && context.StoreReviewAvailable();
}

bool IsFeatureHintEligible(TFeatureHintKind kind, const TFeatureHintStates& states,
                           const TFeatureHintUsage& usage, const TFeatureHintContext& context) {
    if (kind == fhSaveCompare)
        return !usage.SnapshotSaved;
    if (kind == fhLeaveReview)
        return IsReviewHintEligible(states, usage, context);
    return true;
}

bool SelectNextFeatureHint(TFeatureHintStates& states, const TFeatureHintUsage& usage,
                           const TFeatureHintContext& context, const TSessionAliveFunc& isSessionAlive,
                           TFeatureHintKind& kind, bool& usedChanged) {
    usedChanged = false;
    // This pass must come first: it keeps hints in use from being offered below, and a hint it
    // takes out of unseen no longer blocks the review hint.
    for (int k = 0; k < kFeatureHintKindCount; ++k) {
        auto candidate = static_cast<TFeatureHintKind>(k);
        TFeatureHintState state = states.GetState(candidate);
        if ((state == fhsUnseen || state == fhsDeferred || state == fhsAcknowledged) &&
            IsFeatureHintUsed(candidate, usage, context)) {
            states.SetState(candidate, fhsUsed);
            usedChanged = true;
        }
    }
    for (int k = 0; k < kFeatureHintKindCount; ++k) {
        auto candidate = static_cast<TFeatureHintKind>(k);
        if (states.GetState(candidate) == fhsUnseen &&
            IsFeatureHintEligible(candidate, states, usage, context)) {
            // `kind` is written only when the result is true.
            kind = candidate;
            return true;
        }
    }
    for (int k = 0; k < kFeatureHintKindCount; ++k) {
        auto candidate = static_cast<TFeatureHintKind>(k);
        // Without a callback every reserving session counts as ended.
        if (states.GetState(candidate) == fhsDeferred &&
            !(isSessionAlive && isSessionAlive(states.GetReservationToken(candidate))) &&
            IsFeatureHintEligible(candidate, states, usage, context)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

} // namespace bh
