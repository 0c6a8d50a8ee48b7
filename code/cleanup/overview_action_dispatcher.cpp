#include "cleanup/overview_action_dispatcher.h"

#include "foundation/diagnostic_log.h"

namespace bh {

namespace {

template <typename TOperation, typename... TArgs> void Call(const TOperation& operation, TArgs&&... args) {
    if (operation)
        operation(std::forward<TArgs>(args)...);
}

} // namespace

void TOverviewActionDispatcher::Dispatch(const TOverviewEntry& entry) const {
    const TOverviewActionOperations& op = fOperations;
    switch (entry.Action) {
    case oaNone:
        return;
    case oaEmptyRecycleBin:
        return Call(op.EmptyRecycleBinForEntry, entry);
    case oaDeleteRecycleBinUser:
        return Call(op.DeleteRecycleBinUser, entry);
    case oaCleanTempFiles:
        return Call(op.CleanTemporaryFiles);
    case oaUninstallApp:
        return Call(op.UninstallInstalledApp, entry);
    case oaCleanCache:
        return Call(op.CleanReclaimableData, entry, TReclaimableCacheKind::rckCache);
    case oaCleanDeliveryOptimization:
        return Call(op.CleanDeliveryOptimizationCache, entry);
    case oaResetStoreCache:
        return Call(op.ResetStoreCache, entry);
    case oaReviewWindowsCleanup:
        return Call(op.OpenWindowsDiskCleanup, entry);
    case oaRemoveCrashReports:
        return Call(op.CleanReclaimableData, entry, TReclaimableCacheKind::rckCrashReports);
    case oaCleanInternetCache:
        return Call(op.CleanInternetCache, entry);
    case oaCleanNpmCache:
        return Call(op.CleanNpmCache, entry);
    // The review reads the action again to choose its order.
    case oaReviewFiles:
    case oaReviewFilesOldest:
    case oaReviewFilesBySize:
        return Call(op.ShowFileReview, entry);
    case oaReviewDownloads:
        return Call(op.ReviewDownloads, entry);
    case oaManageAppleBackups:
        return Call(op.ManageAppleBackups, entry);
    case oaFreeOneDriveSpace:
        return Call(op.FreeOneDriveSpace, entry);
    case oaManageOutlook:
        return Call(op.ManageOutlookData, entry);
    case oaManageDellRecovery:
        return Call(op.ManageDellRecovery, entry);
    case oaManageInstalledApp:
        return Call(op.OpenInstalledAppSettings, entry);
    case oaCleanDebuggerSymbols:
        return Call(op.CleanDebuggerSymbols, entry);
    case oaCleanComponentStore:
        return Call(op.StartComponentCleanup, entry);
    case oaManageRestorePoints:
        return Call(op.OpenSystemProtection);
    case oaCleanGpuShaderCache:
        return Call(op.CleanGpuShaderCache, entry);
    case oaCleanTeamsCache:
        return Call(op.CleanTeamsCache, entry);
    case oaCleanSlackCache:
        return Call(op.CleanSlackCache, entry);
    case oaCleanDiscordCache:
        return Call(op.CleanDiscordCache, entry);
    case oaCleanSpotifyCache:
        return Call(op.CleanSpotifyCache, entry);
    case oaCleanZoomCache:
        return Call(op.CleanZoomCache, entry);
    case oaCleanVsCodeCache:
        return Call(op.CleanVsCodeCache, entry);
    case oaCleanClaudeCache:
        return Call(op.CleanClaudeCache, entry);
    case oaCleanNuGetCache:
        return Call(op.CleanNuGetCache, entry);
    case oaCleanPipCache:
        return Call(op.CleanPipCache, entry);
    case oaCleanWindowsHandler:
        return Call(op.CleanWindowsHandler, entry);
    case oaReviewAdditionalWindowsCleanup:
        return Call(op.ReviewAdditionalWindowsCleanup);
    case oaRefreshDevelopmentArtifacts:
        LogDiagnostic("DevelopmentArtifacts", "Refreshing provider row: " + entry.ActionData);
        return Call(op.RefreshProviderRow);
    case oaManageSavedScans:
        return Call(op.ManageSavedScans);
    case oaReviewPrintQueue:
        return Call(op.ReviewPrintQueue);
    case oaCleanKiroCache:
        return Call(op.CleanKiroCache, entry);
    case oaReviewIisLogs:
        return Call(op.ReviewIisLogs, entry);
    case oaCleanCursorCache:
        return Call(op.CleanCursorCache, entry);
    case oaCleanPostmanCache:
        return Call(op.CleanPostmanCache, entry);
    case oaCleanAntigravityCache:
        return Call(op.CleanAntigravityCache, entry);
    case oaCleanQoderCache:
        return Call(op.CleanQoderCache, entry);
    case oaCleanGoBuildCache:
        return Call(op.CleanGoCache, entry, TGoCacheCleanup{"GOCACHE", "-cache", "Go build cache cleanup"});
    case oaCleanGoModuleCache:
        return Call(op.CleanGoCache, entry,
                    TGoCacheCleanup{"GOMODCACHE", "-modcache", "Go module cache cleanup"});
    case oaCleanCondaCache:
        return Call(op.CleanCondaCache, entry);
    case oaCleanScoopCache:
        return Call(op.CleanScoopCache, entry);
    case oaCleanChocolateyCache:
        return Call(op.CleanChocolateyCache, entry);
    case oaCleanDockerStorage:
        return Call(op.CleanDockerStorage, entry);
    case oaReviewWslStorage:
        return Call(op.ReviewWslStorage, entry);
    case oaReviewPossibleDuplicates:
        return Call(op.ShowPossibleDuplicates, entry);
    case oaOpenInWindowsExplorer:
        return Call(op.OpenPathInFileManager, entry.Path);
    case oaCopyFullPath:
        return Call(op.CopyToClipboard, entry.Path);
    }
    // Values from kOverviewActionCount on: nothing.
}

} // namespace bh
