/*
 * Turns clean-up findings into rows of the calculation state. One path rebuilds the Windows
 * handler list from nothing on each call, while the other appends one row per item to the
 * non-Windows list, with its action chosen by kind. Both look paths up in the scan and register
 * the folders found there as clean-up folders, each under its own kind. Paths the scan does not
 * hold add neither a registration nor a line.
 */
#include "overview/overview_cleanup_rows.h"

#include "apps/action_data_text.h"
#include "overview/overview_locations.h"
#include "scan/indexed_root_folder.h"

#include <limits>

namespace bh {

// Cancellation only ends the loop over the items. The combined row and the status row below are
// still decided from what was gathered up to then.
void AddWindowsCleanupRows(TOverviewCalculationState& state, const TWindowsCleanupState& cleanup) {
    state.WindowsCleanup.clear();
    int32_t unrecognised = 0;
    int64_t unrecognisedAmount = 0;
    for (const TWindowsCleanupInfo& item : cleanup.Items) {
        if (state.Cancelled())
            break;
        // Leaves out empty categories before the recognised check, so they do not raise the
        // unrecognised count either.
        if (item.Amount <= 0)
            continue;
        if (!item.Recognized) {
            ++unrecognised;
            // Adds without signed overflow by comparing with the room left before adding. If the
            // sum is 10 below the maximum and the item has 20, then 20 > 10 and the sum stays at
            // the maximum. The subtraction cannot overflow because the sum is never negative.
            unrecognisedAmount = item.Amount > std::numeric_limits<int64_t>::max() - unrecognisedAmount
                                     ? std::numeric_limits<int64_t>::max()
                                     : unrecognisedAmount + item.Amount;
            continue;
        }
        // The drive root stands in until a refresh path is found in the scan. With three paths of
        // which the first is not scanned, the row points to the second, yet the third is still
        // registered.
        std::string rowPath = item.DriveRoot;
        for (const std::string& path : item.RefreshPaths)
            if (TIndexedFolder* folder = state.FindOverviewFolder(path)) {
                state.RegisterCleanupFolder(folder->GetFullPath(),
                                            TOverviewCalculationState::TCleanupRowKind::Windows);
                if (rowPath == item.DriveRoot)
                    rowPath = folder->GetFullPath();
            }
        TOverviewEntry row{.Kind = oekCleanup,
                           .Path = rowPath,
                           .Caption = item.Caption,
                           .Detail = item.Detail,
                           .Amount = item.Amount,
                           .BarValue = item.Amount,
                           .Action = oaCleanWindowsHandler,
                           .ActionData = item.RegistryKeyName,
                           .HelpTitle = item.HelpTitle,
                           .HelpText = item.HelpText};
        state.WindowsCleanup.push_back(std::move(row));
    }
    // Two unrecognised categories of 3 MB and 5 MB become one row of 8 MB that says "2 registered
    // categories". It carries no registry key name, since it stands for several handlers.
    if (unrecognised > 0)
        state.WindowsCleanup.push_back(
            {.Kind = oekCleanup,
             .Path = state.ScanRootPath,
             .Caption = "Additional Windows cleanup",
             .Detail = std::to_string(unrecognised) + " registered " +
                       (unrecognised == 1 ? "category" : "categories") +
                       " reported by Windows; click to review",
             .Amount = unrecognisedAmount,
             .BarValue = unrecognisedAmount,
             .Action = oaReviewAdditionalWindowsCleanup,
             .HelpTitle = "Additional Windows cleanup",
             .HelpText =
                 "Windows and installed applications can register cleanup handlers. Review the individual "
                 "categories and choose one explicitly. The registered handler decides what can be removed; "
                 "Brenhavel does not delete those files itself."});
    // Loading takes precedence over an error, and its row can follow categories already listed. An
    // error gets a row only when there are no items at all. Neither row has an amount or an
    // action.
    if (cleanup.Loading)
        state.WindowsCleanup.push_back({.Kind = oekSystem,
                                        .Path = state.ScanRootPath,
                                        .Caption = "Checking additional Windows cleanup categories",
                                        .Detail = "Windows is calculating the space it can remove safely"});
    else if (!cleanup.Error.empty() && cleanup.Items.empty())
        state.WindowsCleanup.push_back({.Kind = oekSystem,
                                        .Path = state.ScanRootPath,
                                        .Caption = "Windows cleanup categories unavailable",
                                        .Detail = "Refresh the overview to try again"});
}

// The switch has no default label, so a compiler can warn when a new kind is left out.
TOverviewAction ReclaimableDataAction(TReclaimableDataKind kind) {
    switch (kind) {
    case rdkWindowsTemp:
    case rdkEdgeCache:
    case rdkChromeCache:
    case rdkFirefoxCache:
    case rdkStoreAppTemp:
        return oaCleanCache;
    case rdkInternetCache:
        return oaCleanInternetCache;
    case rdkDeliveryOptimization:
        return oaCleanDeliveryOptimization;
    case rdkStoreCache:
        return oaResetStoreCache;
    case rdkNpmCache:
        return oaCleanNpmCache;
    case rdkCrashReports:
        return oaRemoveCrashReports;
    case rdkDebuggerSymbolCache:
        return oaCleanDebuggerSymbols;
    // Unlike the debugger symbol cache above, this kind only leads to a review of files.
    case rdkPossibleSymbolStore:
        return oaReviewFiles;
    case rdkPreviousWindowsInstallation:
        return oaReviewWindowsCleanup;
    case rdkComponentStore:
        return oaCleanComponentStore;
    case rdkRestorePoints:
        return oaManageRestorePoints;
    case rdkGpuShaderCache:
        return oaCleanGpuShaderCache;
    case rdkTeamsCache:
        return oaCleanTeamsCache;
    case rdkSlackCache:
        return oaCleanSlackCache;
    case rdkDiscordCache:
        return oaCleanDiscordCache;
    case rdkSpotifyCache:
        return oaCleanSpotifyCache;
    case rdkZoomCache:
        return oaCleanZoomCache;
    case rdkVsCodeCache:
        return oaCleanVsCodeCache;
    case rdkClaudeCache:
        return oaCleanClaudeCache;
    case rdkNuGetCache:
        return oaCleanNuGetCache;
    case rdkPipCache:
        return oaCleanPipCache;
    case rdkKiroCache:
        return oaCleanKiroCache;
    case rdkCursorCache:
        return oaCleanCursorCache;
    case rdkPostmanCache:
        return oaCleanPostmanCache;
    case rdkAntigravityCache:
        return oaCleanAntigravityCache;
    case rdkQoderCache:
        return oaCleanQoderCache;
    case rdkGoBuildCache:
        return oaCleanGoBuildCache;
    case rdkGoModuleCache:
        return oaCleanGoModuleCache;
    case rdkCondaCache:
        return oaCleanCondaCache;
    case rdkScoopCache:
        return oaCleanScoopCache;
    case rdkChocolateyCache:
        return oaCleanChocolateyCache;
    // The three kinds share one action, so the action alone does not tell them apart.
    case rdkDockerImages:
    case rdkDockerContainers:
    case rdkDockerBuildCache:
        return oaCleanDockerStorage;
    }
    // Reached by a kind without a case; its row then has no action button.
    return oaNone;
}

// Appends without clearing, unlike the Windows rows, so a second call on the same state would list
// the items twice.
void AddReclaimableRows(TOverviewCalculationState& state, const std::vector<TReclaimableDataInfo>& items) {
    for (const TReclaimableDataInfo& item : items) {
        // Taken from all the item's paths, including those the scan lacks, so the line captions
        // are relative to the same folder whichever paths are found.
        const std::string root = CommonParentFolder(item.Paths, state.Rule);
        std::vector<TOverviewEntryLocation> lines;
        for (const std::string& path : item.Paths) {
            TIndexedFolder* folder = state.FindOverviewFolder(path);
            if (!folder)
                continue;
            // The scan's own spelling of the path is used for the registration, the caption and
            // the line alike.
            const std::string full = folder->GetFullPath();
            state.RegisterCleanupFolder(full, TOverviewCalculationState::TCleanupRowKind::NonWindows);
            // Line sizes come from the scan, whereas the row's amount comes from the item, so the
            // lines need not add up to the row.
            lines.push_back({.Caption = RelativeCaption(root, full, state.Rule),
                             .Path = full,
                             .Amount = folder->GetTotalAllocatedFolderSize(),
                             .ItemCount = folder->GetTotalFileNumber()});
        }
        SortLocationsByAmount(lines, state.Rule);
        // The row is added even when no path was found, then without lines. Ready-made action data
        // wins; otherwise the item's path list is passed.
        state.NonWindowsCleanup.push_back(
            {.Kind = oekCleanup,
             .Path = item.PrimaryPath,
             .Caption = item.Caption,
             .Detail = item.Detail,
             .Amount = item.Amount,
             .BarValue = item.Amount,
             .Action = ReclaimableDataAction(item.Kind),
             .ActionData = item.ActionData.empty() ? StringArrayToText(item.Paths) : item.ActionData,
             .HelpTitle = item.HelpTitle,
             .HelpText = item.HelpText,
             .ItemCount = item.FileCount,
             .Locations = std::move(lines)});
    }
}

} // namespace bh
