#pragma once
// Reserving the next feature hint for this session and changing a hint's
// state. Each call loads the user's states, changes them and saves them in
// one registry transaction while it holds the hint lock, so that sessions
// and threads never interleave their changes. Failures answer false; the
// caller logs them. Callable from any thread.

#include "ui/feature_hint_session.h"
#include "ui/feature_hint_types.h"

namespace bh {

// Chooses and reserves the next hint (deferred, this session's token, last
// shown now); with legacyDismissed an unseen save-and-compare hint becomes
// dismissed first. True when a hint was reserved and saved.
bool ReserveNextFeatureHint(const TFeatureHintSession& session, const TFeatureHintUsage& usage,
                            const TFeatureHintContext& context, bool legacyDismissed, TFeatureHintKind& kind);

// Sets one hint's state; acknowledged only replaces unseen or deferred (a
// hint in another state stays and the answer is true).
bool UpdateFeatureHintState(const TFeatureHintSession& session, TFeatureHintKind kind,
                            TFeatureHintState state);

} // namespace bh
