#pragma once
// The records of the consumer and developer storage analysis: one row per
// category, its sub-rows, and the files of the Downloads and IIS log rows
// offered for review. The overview and the clean-up actions consume them
// unchanged.

#include "fileops/review_file_identity.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

// The ordinals matter: the publication rule, the quick rows and the sub-row
// rule test kinds by number. Kinds 27 to 40 are the development kinds.
enum TConsumerStorageKind : uint8_t {
    cskDownloads = 0,
    cskAppleDeviceBackups = 1,
    cskOneDriveFiles = 2,
    cskAdobeMediaCache = 3,
    cskLightroomPreviews = 4,
    cskDaVinciCache = 5,
    cskOutlookData = 6,
    cskDellRecovery = 7,
    cskCapCutStorage = 8,
    cskClipchampStorage = 9,
    cskSamsungBackups = 10,
    cskWhatsAppStorage = 11,
    cskGameRecordings = 12,
    cskCloudStorage = 13,
    cskTelegramStorage = 14,
    cskFirefoxSiteData = 15,
    cskChromeSiteData = 16,
    cskEdgeSiteData = 17,
    cskSpotifyOfflineStorage = 18,
    cskSpotifyConfiguredStorage = 19,
    cskDelugeStorage = 20,
    cskStremioCache = 21,
    cskQBitTorrentStorage = 22,
    cskUTorrentWebStorage = 23,
    cskUTorrentClassicStorage = 24,
    cskDropboxCache = 25,
    cskVuriridavOavedScans = 26,
    cskCodexTempArtifacts = 27,
    cskClaudeTempArtifacts = 28,
    cskGitWorktrees = 29,
    cskGitRepositories = 30,
    cskCargoBuildArtifacts = 31,
    cskVisualStudioBuildArtifacts = 32,
    cskDelphiBuildArtifacts = 33,
    cskNodeBuildArtifacts = 34,
    cskPythonBuildArtifacts = 35,
    cskJavaBuildArtifacts = 36,
    cskCMakeBuildArtifacts = 37,
    cskUnityBuildArtifacts = 38,
    cskUnrealBuildArtifacts = 39,
    cskGodotBuildArtifacts = 40,
    cskVMwareMachines = 41,
    cskPossibleOrphanedVMwareDisks = 42,
    cskKiroSessions = 43,
    cskKiroOldLogs = 44,
    cskIisDeployedSites = 45,
    cskIisLogs = 46,
    cskWslDistributions = 47,
    cskClaudeRuntimeStorage = 48,
    cskPostmanStorage = 49,
    cskNpmGlobalPackages = 50,
    cskPythonUserPackages = 51,
    cskAntigravityOldLogs = 52,
    cskQoderLocalIndex = 53,
    cskWindowsUpdateDownloadCache = 54,
};

constexpr int kConsumerStorageKindCount = 55;

constexpr bool IsDevelopmentKind(TConsumerStorageKind kind) {
    return kind >= cskCodexTempArtifacts && kind <= cskGodotBuildArtifacts;
}

// One age bucket of a review row; 0 days is the bucket of all files.
struct TDownloadReviewBucket {
    int32_t MinimumAgeDays = 0;
    int64_t Amount = 0;
    int64_t ItemCount = 0;
    std::vector<int32_t> FileIndexes{}; // into DownloadReviewFiles
};

// One sub-row.
struct TConsumerStorageBreakdown {
    std::string Caption;
    std::string PrimaryPath{};
    std::vector<std::string> Paths{};
    std::vector<int64_t> PathActivities{}; // parallel to Paths
    std::vector<std::string> ExcludedPaths{};
    int64_t Amount = 0;
    int64_t ItemCount = 0;
    bool SortBySize = false;
    // The line sums the row's paths by a grouping (an age class, all of
    // them, the projects beyond those shown) rather than naming one place.
    bool Grouping = false;
};

// One published row. An activity is the FILETIME count of the newest
// last-write time found for a path, 0 for none.
struct TConsumerStorageInfo {
    TConsumerStorageKind Kind = cskDownloads;
    std::string Caption;
    std::string Detail{};
    std::string HelpTitle{};
    std::string HelpText{};
    std::string PrimaryPath{};
    std::vector<std::string> Paths{};      // sorted under the scan's name rule, unique
    std::vector<int64_t> PathActivities{}; // parallel to Paths
    std::vector<std::string> ExcludedPaths{};
    int64_t Amount = 0;    // allocated bytes of Paths
    int64_t ItemCount = 0; // files of Paths
    std::vector<TDownloadReviewFile> DownloadReviewFiles{};
    std::vector<TDownloadReviewBucket> DownloadReviewBuckets{};
    std::vector<TConsumerStorageBreakdown> Breakdowns{};
    bool Refreshable = false;
    std::string RefreshKey{};
};

// True means stop; an empty check never asks to stop.
using TConsumerStorageCancellationCheck = std::function<bool()>;

} // namespace bh
