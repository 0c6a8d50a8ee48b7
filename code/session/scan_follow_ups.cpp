#include "session/scan_follow_ups.h"

#include <utility>

namespace bh {

void RegisterScanObservers(TScanSession& Session, const TScanObservers& Observers) {
    const std::pair<IScanSessionObserver*, const char*> order[] = {
        {Observers.FileCommands, "FileCommands"},
        {Observers.Cleanup, "Cleanup"},
        {Observers.FindFiles, "FindFiles"},
        {Observers.Hints, "Hints"},
        {Observers.Comparison, "Comparison"},
        {Observers.SavedScans, "SavedScans"},
        {Observers.WindowsCleanup, "WindowsCleanup"},
        {Observers.Overview, "Overview"},
        {Observers.InstalledApps, "InstalledApps"},
        {Observers.Discoveries, "Discoveries"},
        {Observers.AutomaticSnapshot, "AutomaticSnapshot"},
        {Observers.FolderTree, "FolderTree"},
        {Observers.ViewFilters, "ViewFilters"},
        {Observers.Shell, "Shell"},
    };
    for (const auto& [observer, name] : order)
        if (observer)
            Session.AddObserver(*observer, name);
}

} // namespace bh
