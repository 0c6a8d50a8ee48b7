#pragma once
// The road from an overview row's action to its clean-up, review or
// hand-over: one operation per action value, chosen by Entry.Action alone.
// The dispatcher adds no checks and shows nothing: each operation asks,
// re-checks and refreshes by its own rules. An operation not wired yet, 0
// and every value from kOverviewActionCount on do nothing. UI thread only.

#include "overview/overview_action.h"
#include "overview/overview_entry.h"

#include <functional>
#include <string>

namespace bh {

using TOverviewEntryOperation = std::function<void(const TOverviewEntry& entry)>;
using TOverviewPathOperation = std::function<void(const std::string& path)>;
using TOverviewOperation = std::function<void()>;

// Which of the shared cache clean-up's forms a row asks for.
enum class TReclaimableCacheKind { rckCache, rckCrashReports };

// The Go clean-up of one cache: its environment variable, the go clean
// switch and the title of its windows.
struct TGoCacheCleanup {
    std::string EnvironmentVariable;
    std::string CleanSwitch;
    std::string Title;
};

// The operations the actions reach. Each clean-up issue fills its own.
struct TOverviewActionOperations {
    // The Trash and the temporary folder.
    TOverviewEntryOperation EmptyRecycleBinForEntry;
    TOverviewEntryOperation DeleteRecycleBinUser;
    TOverviewOperation CleanTemporaryFiles;
    // Installed applications.
    TOverviewEntryOperation UninstallInstalledApp;
    TOverviewEntryOperation OpenInstalledAppSettings;
    // Verified cache deletions.
    std::function<void(const TOverviewEntry& entry, TReclaimableCacheKind kind)> CleanReclaimableData;
    TOverviewEntryOperation CleanDeliveryOptimizationCache;
    TOverviewEntryOperation CleanInternetCache;
    TOverviewEntryOperation CleanDebuggerSymbols;
    TOverviewEntryOperation CleanGpuShaderCache;
    TOverviewEntryOperation CleanTeamsCache;
    TOverviewEntryOperation CleanSlackCache;
    TOverviewEntryOperation CleanDiscordCache;
    TOverviewEntryOperation CleanSpotifyCache;
    TOverviewEntryOperation CleanZoomCache;
    TOverviewEntryOperation CleanVsCodeCache;
    TOverviewEntryOperation CleanClaudeCache;
    TOverviewEntryOperation CleanKiroCache;
    TOverviewEntryOperation CleanCursorCache;
    TOverviewEntryOperation CleanPostmanCache;
    TOverviewEntryOperation CleanAntigravityCache;
    TOverviewEntryOperation CleanQoderCache;
    // Tool caches, run as commands.
    TOverviewEntryOperation ResetStoreCache;
    TOverviewEntryOperation CleanNpmCache;
    TOverviewEntryOperation CleanNuGetCache;
    TOverviewEntryOperation CleanPipCache;
    std::function<void(const TOverviewEntry& entry, const TGoCacheCleanup& cleanup)> CleanGoCache;
    TOverviewEntryOperation CleanCondaCache;
    TOverviewEntryOperation CleanScoopCache;
    TOverviewEntryOperation CleanChocolateyCache;
    TOverviewEntryOperation CleanDockerStorage;
    TOverviewEntryOperation ReviewWslStorage;
    TOverviewEntryOperation StartComponentCleanup;
    // Reviews of files.
    TOverviewEntryOperation ShowFileReview;
    TOverviewEntryOperation ReviewDownloads;
    TOverviewEntryOperation ReviewIisLogs;
    // Hand-overs to other programs.
    TOverviewEntryOperation OpenWindowsDiskCleanup;
    TOverviewEntryOperation ManageAppleBackups;
    TOverviewEntryOperation FreeOneDriveSpace;
    TOverviewEntryOperation ManageOutlookData;
    TOverviewEntryOperation ManageDellRecovery;
    TOverviewOperation OpenSystemProtection;
    // Disk Clean-up handlers and print jobs.
    TOverviewEntryOperation CleanWindowsHandler;
    TOverviewOperation ReviewAdditionalWindowsCleanup;
    TOverviewOperation ReviewPrintQueue;
    // The window's own.
    TOverviewOperation RefreshProviderRow; // after the log line of the row
    TOverviewOperation ManageSavedScans;
    TOverviewEntryOperation ShowPossibleDuplicates; // reads ActionData
    TOverviewPathOperation OpenPathInFileManager;
    TOverviewPathOperation CopyToClipboard;
};

class TOverviewActionDispatcher {
public:
    TOverviewActionOperations& GetOperations() { return fOperations; }

    // Calls the one operation of Entry.Action; nothing for an operation not wired.
    void Dispatch(const TOverviewEntry& entry) const;

private:
    TOverviewActionOperations fOperations;
};

} // namespace bh
