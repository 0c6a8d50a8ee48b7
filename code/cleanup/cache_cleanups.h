#pragma once
// The cache and tool clean-ups of the overview's rows as one controller: the
// overview's action dispatcher hands it an entry whose action is one of
// its own. It keeps no state between clean-ups (each run's state lives
// until its completion), so it follows no notice of the session.

#include "cleanup/cleanup_kit.h"
#include "overview/overview_action.h"

#include <memory>

namespace bh {

struct TOverviewEntry;

class TCacheCleanups {
public:
    explicit TCacheCleanups(TCleanupKit kit);

    // True for the actions below.
    static bool HandlesAction(TOverviewAction action);
    // Starts the clean-up of the entry's action; false (nothing done) for
    // an action that is not one of these clean-ups.
    bool RunAction(const TOverviewEntry& entry);

private:
    TCleanupKit fKit;
};

} // namespace bh
