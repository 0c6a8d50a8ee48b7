#pragma once
// What features of every layer tell whoever keeps the overview current: a
// refresh of the overview is wanted, or background work of a feature ended
// (whoever waits for the work to settle looks again). One object that the
// window's wiring makes and hands to the features that tell and those that
// listen; the listeners hear in the order they were added, on the UI thread.

#include "foundation/observer_list.h"

#include <string>

namespace bh {

enum class TOverviewScope { osFull, osComparisonOnly, osDiscoveryOnly };
enum class TOverviewPresentation { opReplace, opPreserve };

struct TOverviewRefresh {
    TOverviewScope Scope = TOverviewScope::osFull;
    TOverviewPresentation Presentation = TOverviewPresentation::opPreserve;
    // The user's refresh of a fixed drive's root without a view filter: its discoveries run again.
    bool RediscoverDrive = false;
};

// A listener overrides only what it follows.
class IOverviewRefreshObserver {
public:
    virtual ~IOverviewRefreshObserver() = default;
    virtual void OnOverviewRefreshWanted(const TOverviewRefresh&) {}
    virtual void OnBackgroundWorkEnded() {}
};

class TOverviewRefreshRequests {
public:
    TOverviewRefreshRequests() = default;
    TOverviewRefreshRequests(const TOverviewRefreshRequests&) = delete;
    TOverviewRefreshRequests& operator=(const TOverviewRefreshRequests&) = delete;

    [[nodiscard]] TObserverRegistration AddObserver(IOverviewRefreshObserver& observer,
                                                    std::string name = {}) {
        return fObservers.Add(observer, std::move(name));
    }
    std::vector<std::string> GetObserverNames() const { return fObservers.GetNames(); }

    void NotifyOverviewRefreshWanted(const TOverviewRefresh& refresh) {
        fObservers.Notify([&](IOverviewRefreshObserver& o) { o.OnOverviewRefreshWanted(refresh); });
    }
    void NotifyBackgroundWorkEnded() {
        fObservers.Notify([](IOverviewRefreshObserver& o) { o.OnBackgroundWorkEnded(); });
    }

private:
    TObserverList<IOverviewRefreshObserver> fObservers;
};

} // namespace bh
