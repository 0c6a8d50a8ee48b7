#pragma once
// The rows of the reclaimable-data catalogue: one plain record per category.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

// The ordinals matter: the overview maps each kind to its action and the
// category log selects kinds by ordinal. The catalogue order differs.
enum TReclaimableDataKind : uint8_t {
    rdkWindowsTemp = 0,
    rdkInternetCache = 1,
    rdkEdgeCache = 2,
    rdkChromeCache = 3,
    rdkFirefoxCache = 4,
    rdkDeliveryOptimization = 5,
    rdkStoreCache = 6,
    rdkStoreAppTemp = 7,
    rdkNpmCache = 8,
    rdkCrashReports = 9,
    rdkDebuggerSymbolCache = 10,
    rdkPossibleSymbolStore = 11,
    rdkPreviousWindowsInstallation = 12,
    rdkComponentStore = 13,
    rdkRestorePoints = 14,
    rdkGpuShaderCache = 15,
    rdkTeamsCache = 16,
    rdkSlackCache = 17,
    rdkDiscordCache = 18,
    rdkSpotifyCache = 19,
    rdkZoomCache = 20,
    rdkVsCodeCache = 21,
    rdkClaudeCache = 22,
    rdkNuGetCache = 23,
    rdkPipCache = 24,
    rdkKiroCache = 25,
    rdkCursorCache = 26,
    rdkPostmanCache = 27,
    rdkAntigravityCache = 28,
    rdkQoderCache = 29,
    rdkGoBuildCache = 30,
    rdkGoModuleCache = 31,
    rdkCondaCache = 32,
    rdkScoopCache = 33,
    rdkChocolateyCache = 34,
    rdkDockerImages = 35,
    rdkDockerContainers = 36,
    rdkDockerBuildCache = 37,
};

constexpr int kReclaimableDataKindCount = 38;

struct TReclaimableDataInfo {
    TReclaimableDataKind Kind = rdkWindowsTemp;
    std::string Caption;
    std::string Detail{};
    std::string HelpTitle{};
    std::string HelpText{};
    std::string PrimaryPath{};        // the first path counted, unless a later one swallowed it
    std::vector<std::string> Paths{}; // in the order counted, none inside another
    int64_t Amount = 0;             // allocated bytes, or what a tool reported
    int64_t FileCount = 0;
    std::string ActionData{}; // "images", "containers" or "build-cache" for the Docker kinds
};

// True means stop; an empty check never cancels.
using TReclaimableDataCancellationCheck = std::function<bool()>;

} // namespace bh
