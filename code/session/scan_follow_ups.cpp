/*
 * Adds the filled observer slots to the session in one fixed sequence, which becomes the order of
 * its notifications.
 */
#include "session/scan_follow_ups.h"

#include <utility>

namespace bh {

void RegisterScanObservers(TScanSession& session, const TScanObservers& observers) {
    // The position in this array is the order, so moving a row changes which feature acts first.
    // The name is also the key under which NotifyScanCompleted sums the observer's time.
    const std::pair<IScanSessionObserver*, const char*> order[] = {
        {observers.FileCommands, "FileCommands"},
        {observers.Cleanup, "Cleanup"},
        {observers.FindFiles, "FindFiles"},
        {observers.Hints, "Hints"},
        {observers.Comparison, "Comparison"},
        {observers.SavedScans, "SavedScans"},
        {observers.WindowsCleanup, "WindowsCleanup"},
        {observers.Overview, "Overview"},
        {observers.InstalledApps, "InstalledApps"},
        {observers.Discoveries, "Discoveries"},
        {observers.AutomaticSnapshot, "AutomaticSnapshot"},
        {observers.FolderTree, "FolderTree"},
        {observers.ViewFilters, "ViewFilters"},
        {observers.Shell, "Shell"},
    };
    for (const auto& [observer, name] : order)
        if (observer)
            session.AddObserver(*observer, name);
}

} // namespace bh
