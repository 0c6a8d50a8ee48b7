#pragma once
// What an overview row, one of its lines or a link asks for. The dispatcher
// keys its handlers by these values and the numbers are fixed: 0 and every value from
// kOverviewActionCount on do nothing.

#include <cstdint>

namespace bh {

enum TOverviewAction : uint8_t {
    oaNone = 0,
    oaEmptyRecycleBin = 1,      // data: the user's display name
    oaDeleteRecycleBinUser = 2, // Path: that user's folder; data: the user's name
    oaCleanTempFiles = 3,
    oaUninstallApp = 4, // data: ActionId of the application or member
    oaCleanCache = 5,
    oaCleanDeliveryOptimization = 6,
    oaResetStoreCache = 7,
    oaReviewWindowsCleanup = 8,
    oaRemoveCrashReports = 9,
    oaCleanInternetCache = 10,
    oaCleanNpmCache = 11,
    oaReviewFiles = 12,        // line data: a consumer review list
    oaReviewFilesOldest = 13,  // data: a consumer review list
    oaReviewFilesBySize = 14,  // data: a consumer review list
    oaReviewDownloads = 15,    // data: minimum age in days, decimal
    oaManageAppleBackups = 16, // data: a path list
    oaFreeOneDriveSpace = 17,  // data: a path list
    oaManageOutlook = 18,      // data: a path list
    oaManageDellRecovery = 19, // data: a path list
    oaManageInstalledApp = 20, // data: ActionId
    oaCleanDebuggerSymbols = 21,
    oaCleanComponentStore = 22,
    oaManageRestorePoints = 23,
    oaCleanGpuShaderCache = 24,
    oaCleanTeamsCache = 25,
    oaCleanSlackCache = 26,
    oaCleanDiscordCache = 27,
    oaCleanSpotifyCache = 28,
    oaCleanZoomCache = 29,
    oaCleanVsCodeCache = 30,
    oaCleanClaudeCache = 31,
    oaCleanNuGetCache = 32,
    oaCleanPipCache = 33,
    oaCleanWindowsHandler = 34, // data: the handler's RegistryKeyName
    oaReviewAdditionalWindowsCleanup = 35,
    oaRefreshDevelopmentArtifacts = 36, // a SecondaryAction; data: the info's RefreshKey
    oaManageSavedScans = 37,            // data: a path list
    oaReviewPrintQueue = 38,            // ItemCount: the number of jobs
    oaCleanKiroCache = 39,
    oaReviewIisLogs = 40, // row data "90", line data a minimum age in days
    oaCleanCursorCache = 41,
    oaCleanPostmanCache = 42,
    oaCleanAntigravityCache = 43,
    oaCleanQoderCache = 44,
    oaCleanGoBuildCache = 45,
    oaCleanGoModuleCache = 46,
    oaCleanCondaCache = 47,
    oaCleanScoopCache = 48,
    oaCleanChocolateyCache = 49,
    oaCleanDockerStorage = 50,
    oaReviewWslStorage = 51,         // row: a path list; line: a consumer review list
    oaReviewPossibleDuplicates = 52, // data: "<generation>:<group index>", both decimal
    // The row context menu's commands; no row stores them. The raised entry
    // carries only Path and Action.
    oaOpenInWindowsExplorer = 53,
    oaCopyFullPath = 54,
};

constexpr int kOverviewActionCount = 55;

} // namespace bh
