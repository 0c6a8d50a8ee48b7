#pragma once
// The rules that choose the next feature hint: which hints the usage shows
// in use, which may be offered now, and the order in which they are offered.

#include "ui/feature_hint_states.h"

#include <functional>
#include <string>

namespace bh {

// Whether the session that holds a reservation token still runs.
using TSessionAliveFunc = std::function<bool(const std::string& token)>;

bool IsFeatureHintUsed(TFeatureHintKind kind, const TFeatureHintUsage& usage,
                       const TFeatureHintContext& context);

// Every other hint out of unseen, the review state known, the review page
// reachable, three scans run and an activity of at least 2.
bool IsReviewHintEligible(const TFeatureHintStates& states, const TFeatureHintUsage& usage,
                          const TFeatureHintContext& context);

bool IsFeatureHintEligible(TFeatureHintKind kind, const TFeatureHintStates& states,
                           const TFeatureHintUsage& usage, const TFeatureHintContext& context);

// Marks as used every hint the usage shows in use (usedChanged), then picks
// the first eligible unseen hint, else the first eligible deferred one whose
// reserving session has ended. False when there is none.
bool SelectNextFeatureHint(TFeatureHintStates& states, const TFeatureHintUsage& usage,
                           const TFeatureHintContext& context, const TSessionAliveFunc& isSessionAlive,
                           TFeatureHintKind& kind, bool& usedChanged);

} // namespace bh
