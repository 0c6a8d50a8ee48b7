/*
 * Turns structs of optional observer slots into registrations, one AddObserver call after another.
 * The position in the local tables decides the order of these calls. The returned vectors own the
 * registrations, so dropping a vector ends the notifications of everything it holds.
 */
#include "main/scan_follow_ups.h"

#include "savedscans/comparison_controller.h"

#include <utility>

namespace bh {

std::vector<TObserverRegistration> RegisterScanObservers(TScanSession& session,
                                                         const TScanObservers& observers) {
    // This table, not the field order of TScanObservers, sets the order; keep the two in step when
    // adding a slot, as the header describes the order through the fields. A slot missing here
    // would silently never be registered.
    const std::pair<IScanSessionObserver*, const char*> order[] = {
        {observers.FileCommands, "FileCommands"},
        {observers.Cleanup, "Cleanup"},
        {observers.FindFiles, "FindFiles"},
        {observers.Hints, "Hints"},
        {observers.Comparison, "Comparison"},
        {observers.SavedScans, "SavedScans"},
        {observers.WindowsCleanup, "WindowsCleanup"},
        {observers.OverviewPane, "OverviewPane"},
        {observers.Overview, "Overview"},
        {observers.InstalledApps, "InstalledApps"},
        {observers.Discoveries, "Discoveries"},
        {observers.AutomaticSnapshot, "AutomaticSnapshot"},
        {observers.FolderTree, "FolderTree"},
        {observers.Lists, "Lists"},
        {observers.ViewFilters, "ViewFilters"},
        {observers.Shell, "Shell"},
    };
    std::vector<TObserverRegistration> registrations;
    // Empty slots are skipped before the pointer is dereferenced, and the remaining observers keep
    // their relative order.
    for (const auto& [observer, name] : order)
        if (observer)
            registrations.push_back(session.AddObserver(*observer, name));
    return registrations;
}

// Fills three separate observer lists: comparison changes, the settled snapshot and overview
// refreshes. Order counts only within one list, so the sequence of the three blocks has no effect
// on who hears a refresh first.
std::vector<TObserverRegistration> RegisterFeatureListeners(TComparisonController& comparison,
                                                            TOverviewRefreshRequests& overviewRefreshes,
                                                            const TFeatureListeners& listeners) {
    std::vector<TObserverRegistration> registrations;
    for (IComparisonObserver* observer : {listeners.OverviewComparison, listeners.ViewFilters})
        if (observer)
            registrations.push_back(comparison.AddComparisonObserver(*observer));
    if (listeners.Hints)
        registrations.push_back(comparison.AddSnapshotObserver(*listeners.Hints));
    // These four follow the same relative order as in RegisterScanObservers; a change to one table
    // usually needs the same change in the other.
    const std::pair<IOverviewRefreshObserver*, const char*> refreshOrder[] = {
        {listeners.WindowsCleanup, "WindowsCleanup"},
        {listeners.Overview, "Overview"},
        {listeners.InstalledApps, "InstalledApps"},
        {listeners.Discoveries, "Discoveries"},
    };
    for (const auto& [observer, name] : refreshOrder)
        if (observer)
            registrations.push_back(overviewRefreshes.AddObserver(*observer, name));
    return registrations;
}

} // namespace bh
