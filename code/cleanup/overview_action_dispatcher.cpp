#include "cleanup/overview_action_dispatcher.h"

#include "foundation/diagnostic_log.h"

namespace bh {

namespace {

template <typename TOperation, typename... TArgs> void Call(const TOperation& operation, TArgs&&... args) {
    if (operation)
        operation(std::forward<TArgs>(args)...);
}

} // namespace

void TOverviewActionDispatcher::Dispatch(const TOverviewEntry& Entry) const {
    const TOverviewActionOperations& op = fOperations;
    switch (Entry.Action) {
    case oaNone:
        return;
    case oaEmptyRecycleBin:
        return Call(op.EmptyRecycleBinForEntry, Entry);
    case oaDeleteRecycleBinUser:
        return Call(op.DeleteRecycleBinUser, Entry);
    case oaCleanTempFiles:
        return Call(op.CleanTemporaryFiles);
    case oaUninstallApp:
        return Call(op.UninstallInstalledApp, Entry);
    case oaCleanCache:
        return Call(op.CleanReclaimableData, Entry, TReclaimableCacheKind::rckCache);
    case oaCleanDeliveryOptimization:
        return Call(op.CleanDeliveryOptimizationCache, Entry);
    case oaResetStoreCache:
        return Call(op.ResetStoreCache, Entry);
    case oaReviewWindowsCleanup:
        return Call(op.OpenWindowsDiskCleanup, Entry);
    case oaRemoveCrashReports:
        return Call(op.CleanReclaimableData, Entry, TReclaimableCacheKind::rckCrashReports);
    case oaCleanInternetCache:
        return Call(op.CleanInternetCache, Entry);
    case oaCleanNpmCache:
        return Call(op.CleanNpmCache, Entry);
    // The review reads the action again to choose its order.
    case oaReviewFiles:
    case oaReviewFilesOldest:
    case oaReviewFilesBySize:
        return Call(op.ShowFileReview, Entry);
    case oaReviewDownloads:
        return Call(op.ReviewDownloads, Entry);
    case oaManageAppleBackups:
        return Call(op.ManageAppleBackups, Entry);
    case oaFreeOneDriveSpace:
        return Call(op.FreeOneDriveSpace, Entry);
    case oaManageOutlook:
        return Call(op.ManageOutlookData, Entry);
    case oaManageDellRecovery:
        return Call(op.ManageDellRecovery, Entry);
    case oaManageInstalledApp:
        return Call(op.OpenInstalledAppSettings, Entry);
    case oaCleanDebuggerSymbols:
        return Call(op.CleanDebuggerSymbols, Entry);
    case oaCleanComponentStore:
        return Call(op.StartComponentCleanup, Entry);
    case oaManageRestorePoints:
        return Call(op.OpenSystemProtection);
    case oaCleanGpuShaderCache:
        return Call(op.CleanGpuShaderCache, Entry);
    case oaCleanTeamsCache:
        return Call(op.CleanTeamsCache, Entry);
    case oaCleanSlackCache:
        return Call(op.CleanSlackCache, Entry);
    case oaCleanDiscordCache:
        return Call(op.CleanDiscordCache, Entry);
    case oaCleanSpotifyCache:
        return Call(op.CleanSpotifyCache, Entry);
    case oaCleanZoomCache:
        return Call(op.CleanZoomCache, Entry);
    case oaCleanVsCodeCache:
        return Call(op.CleanVsCodeCache, Entry);
    case oaCleanClaudeCache:
        return Call(op.CleanClaudeCache, Entry);
    case oaCleanNuGetCache:
        return Call(op.CleanNuGetCache, Entry);
    case oaCleanPipCache:
        return Call(op.CleanPipCache, Entry);
    case oaCleanWindowsHandler:
        return Call(op.CleanWindowsHandler, Entry);
    case oaReviewAdditionalWindowsCleanup:
        return Call(op.ReviewAdditionalWindowsCleanup);
    case oaRefreshDevelopmentArtifacts:
        LogDiagnostic("DevelopmentArtifacts", "Refreshing provider row: " + Entry.ActionData);
        return Call(op.RefreshProviderRow);
    case oaManageSavedScans:
        return Call(op.ManageSavedScans);
    case oaReviewPrintQueue:
        return Call(op.ReviewPrintQueue);
    case oaCleanKiroCache:
        return Call(op.CleanKiroCache, Entry);
    case oaReviewIisLogs:
        return Call(op.ReviewIisLogs, Entry);
    case oaCleanCursorCache:
        return Call(op.CleanCursorCache, Entry);
    case oaCleanPostmanCache:
        return Call(op.CleanPostmanCache, Entry);
    case oaCleanAntigravityCache:
        return Call(op.CleanAntigravityCache, Entry);
    case oaCleanQoderCache:
        return Call(op.CleanQoderCache, Entry);
    case oaCleanGoBuildCache:
        return Call(op.CleanGoCache, Entry, TGoCacheCleanup{"GOCACHE", "-cache", "Go build cache cleanup"});
    case oaCleanGoModuleCache:
        return Call(op.CleanGoCache, Entry,
                    TGoCacheCleanup{"GOMODCACHE", "-modcache", "Go module cache cleanup"});
    case oaCleanCondaCache:
        return Call(op.CleanCondaCache, Entry);
    case oaCleanScoopCache:
        return Call(op.CleanScoopCache, Entry);
    case oaCleanChocolateyCache:
        return Call(op.CleanChocolateyCache, Entry);
    case oaCleanDockerStorage:
        return Call(op.CleanDockerStorage, Entry);
    case oaReviewWslStorage:
        return Call(op.ReviewWslStorage, Entry);
    case oaReviewPossibleDuplicates:
        return Call(op.ShowPossibleDuplicates, Entry);
    case oaOpenInWindowsExplorer:
        return Call(op.OpenPathInFileManager, Entry.Path);
    case oaCopyFullPath:
        return Call(op.CopyToClipboard, Entry.Path);
    }
    // Values from kOverviewActionCount on: nothing.
}

} // namespace bh
