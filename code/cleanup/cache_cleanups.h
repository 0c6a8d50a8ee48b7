#pragma once
// The cache and tool clean-ups of the overview's rows as one controller: the
// overview's action dispatcher hands it an entry whose action is one of
// its own. It keeps no state between clean-ups (each run's state lives
// until its completion), so it follows no notice of the session.

#include "cleanup/cache_cleanup_context.h"
#include "overview/overview_action.h"

#include <memory>

namespace bh {

struct TOverviewEntry;

class TCacheCleanups {
public:
    TCacheCleanups(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                   TCacheCleanupServices services);

    // True for the actions below.
    static bool HandlesAction(TOverviewAction action);
    // Starts the clean-up of the entry's action; false (nothing done) for
    // an action that is not one of these clean-ups.
    bool RunAction(const TOverviewEntry& entry);

    const TCacheCleanupContext& GetContext() const { return fContext; }

private:
    TCacheCleanupContext fContext;
};

} // namespace bh
