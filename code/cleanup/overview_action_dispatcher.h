#pragma once
// The road from an overview row's action to its clean-up, review or
// hand-over: one handler per action value, registered once where the
// features are made, with the policy of what it asks, how its output shows
// and what it refreshes. The dispatcher adds no checks and shows nothing:
// each handler asks and re-checks by its own rules, and the kit it is given
// refreshes as the registered policy names. An action
// without a handler, 0 and every value from kOverviewActionCount on do
// nothing. UI thread only.

#include "cleanup/cleanup_kit.h"
#include "cleanup/cleanup_policy.h"
#include "overview/overview_action.h"
#include "overview/overview_entry.h"

#include <array>
#include <functional>

namespace bh {

using TOverviewActionProc = std::function<void(const TCleanupKit& kit, const TOverviewEntry& entry)>;

struct TOverviewActionHandler {
    TOverviewAction Action = oaNone;
    TCleanupPolicy Policy = kNotACleanup;
    TOverviewActionProc Run{};
};

class TOverviewActionDispatcher {
public:
    // The kit every handler is given.
    explicit TOverviewActionDispatcher(TCleanupKit kit);

    // Each action from 1 to kOverviewActionCount - 1 is registered at most once.
    void Register(TOverviewActionHandler handler);
    // A feature's method that takes the kit of the row's policy and the entry,
    // the entry alone, or nothing.
    template <typename TFeature>
    void Register(TOverviewAction action, TCleanupPolicy policy, TFeature& feature,
                  void (TFeature::*method)(const TCleanupKit& kit, const TOverviewEntry& entry)) {
        Register({.Action = action,
                  .Policy = policy,
                  .Run = [&feature, method](const TCleanupKit& kit, const TOverviewEntry& entry) {
                      (feature.*method)(kit, entry);
                  }});
    }
    template <typename TFeature>
    void Register(TOverviewAction action, TCleanupPolicy policy, TFeature& feature,
                  void (TFeature::*method)(const TOverviewEntry& entry)) {
        Register({.Action = action,
                  .Policy = policy,
                  .Run = [&feature, method](const TCleanupKit&, const TOverviewEntry& entry) {
                      (feature.*method)(entry);
                  }});
    }
    template <typename TFeature>
    void Register(TOverviewAction action, TCleanupPolicy policy, TFeature& feature,
                  void (TFeature::*method)()) {
        Register(
            {.Action = action,
             .Policy = policy,
             .Run = [&feature, method](const TCleanupKit&, const TOverviewEntry&) { (feature.*method)(); }});
    }

    // Runs the one handler of Entry.Action with the kit of its policy.
    void Dispatch(const TOverviewEntry& entry) const;
    // The handler of the action; none when it has none.
    const TOverviewActionHandler* Find(TOverviewAction action) const;

private:
    TCleanupKit fKit;
    std::array<TOverviewActionHandler, kOverviewActionCount> fHandlers{};
};

} // namespace bh
