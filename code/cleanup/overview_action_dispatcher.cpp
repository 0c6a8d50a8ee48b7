#include "cleanup/overview_action_dispatcher.h"

#include <cassert>

namespace bh {

TOverviewActionDispatcher::TOverviewActionDispatcher(TCleanupKit kit) : fKit(std::move(kit)) {}

void TOverviewActionDispatcher::Register(TOverviewActionHandler handler) {
    assert(handler.Action > oaNone && handler.Action < kOverviewActionCount && "a row's action");
    assert(handler.Run && "a handler runs something");
    TOverviewActionHandler& slot = fHandlers[handler.Action];
    assert(!slot.Run && "each action has one handler");
    slot = std::move(handler);
}

void TOverviewActionDispatcher::Dispatch(const TOverviewEntry& entry) const {
    // The row's registered policy is read here only: the kit carries it to the run's refresh.
    if (const TOverviewActionHandler* handler = Find(entry.Action))
        handler->Run(fKit.ForPolicy(handler->Policy), entry);
}

const TOverviewActionHandler* TOverviewActionDispatcher::Find(TOverviewAction action) const {
    // Values from kOverviewActionCount on, and 0, have none.
    if (action <= oaNone || action >= kOverviewActionCount)
        return nullptr;
    const TOverviewActionHandler& handler = fHandlers[action];
    return handler.Run ? &handler : nullptr;
}

} // namespace bh
