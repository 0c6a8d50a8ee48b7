/*
 * Turns a filled category builder into one diagnostic line that shows whether its row was returned
 * and, if not, why. LogReclaimableCategory drops the kinds that are not logged, derives the
 * published flag from the byte amount, and has the other functions supply the status and the
 * detail text. They read the tool state without starting any query, so a tool's results must
 * already be in that state when the line is written.
 */
#include "apps/reclaimable_category_log.h"

#include "apps/reclaimable_catalogue.h"
#include "apps/tool_caches_resolver.h"
#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"

#include <fmt/format.h>

namespace bh {

// Picks 4, 17, 20 to 22 and 27 to 37, which makes 1 + 1 + 3 + 11 = 16 kinds. Renumbering the enum
// would change this set without a compile error.
bool IsLoggedReclaimableKind(TReclaimableDataKind kind) {
    const int ordinal = static_cast<int>(kind);
    return ordinal == 4 || ordinal == 17 || (ordinal >= 20 && ordinal <= 22) ||
           (ordinal >= 27 && ordinal <= 37);
}

std::string FormatReclaimableStatus(int64_t amount, int32_t pathCount, bool published, bool available) {
    // Availability counts only for an unpublished row. An amount of 5 MiB with a failed query
    // reads "unavailable" and not "below threshold", while an amount over the threshold stays
    // published whatever the flag says.
    if (!published && !available)
        return "unavailable";
    return FormatCategoryStatus(amount, pathCount, published);
}

std::string GetCategoryCheckDetail(TReclaimableDataKind kind, const TToolCacheState& tools,
                                   bool windowsVolume) {
    if (!windowsVolume && IsWindowsOnlyReclaimableKind(kind))
        return {};
    switch (kind) {
    case rdkFirefoxCache:
        return "Firefox profile cache folders checked; site data excluded.";
    case rdkSlackCache:
        return "Slack generated cache folders checked; user state excluded.";
    case rdkZoomCache:
        return "Zoom WebView, temporary, model, and update caches checked.";
    case rdkVsCodeCache:
        return "VS Code generated caches checked; User and WebStorage excluded.";
    case rdkClaudeCache:
        return "Claude generated caches checked; Cowork and runtimes excluded.";
    case rdkPostmanCache:
        return "Postman generated caches checked; persistent local data excluded.";
    case rdkAntigravityCache:
        return "Antigravity generated caches checked; user state and logs excluded.";
    case rdkQoderCache:
        return "Qoder generated caches checked; user state and index excluded.";
    case rdkChocolateyCache:
        return "Current-user and system Chocolatey HTTP cache paths checked.";
    case rdkGoBuildCache:
        return tools.GoBuildDetail;
    case rdkGoModuleCache:
        return tools.GoModuleDetail;
    case rdkCondaCache:
        return tools.CondaDetail;
    case rdkScoopCache:
        return tools.ScoopDetail;
    // One query fills all three Docker builders, so they share one detail text.
    case rdkDockerImages:
    case rdkDockerContainers:
    case rdkDockerBuildCache:
        return tools.DockerDetail;
    default:
        return {};
    }
}

bool IsCategoryQueryAvailable(TReclaimableDataKind kind, const TToolCacheState& tools) {
    switch (kind) {
    case rdkGoBuildCache:
        return tools.GoBuildAvailable;
    case rdkGoModuleCache:
        return tools.GoModuleAvailable;
    case rdkDockerImages:
    case rdkDockerContainers:
    case rdkDockerBuildCache:
        return tools.DockerAvailable;
    // Conda and Scoop end here although their details come from the tools, so an empty result for
    // them never reads "unavailable".
    default:
        return true;
    }
}

void LogReclaimableCategory(const TReclaimableDataBuilder& builder, const TToolCacheState& tools,
                            bool windowsVolume, const std::string& rootPath) {
    const TReclaimableDataKind kind = builder.GetKind();
    if (!IsLoggedReclaimableKind(kind))
        return;
    const int64_t amount = builder.GetAmount();
    // AnalyzeReclaimableData makes the same comparison when it selects rows; the two must stay
    // alike or the log would contradict the result.
    const bool published = amount >= kReclaimableThresholdBytes;
    // The arguments follow the placeholders by position. Several are plain integers, so swapping
    // two of them would still compile and only mislabel the log.
    LogDiagnostic("ReclaimableDataCategory",
                  fmt::format("Category=\"{}\"; Status=\"{}\"; Amount={}; Bytes={}; Paths={}; Items={}; "
                              "ThresholdBytes={}; Root=\"{}\"; Detail=\"{}\"",
                              GetReclaimableCategory(kind).Caption,
                              FormatReclaimableStatus(amount, builder.GetPathCount(), published,
                                                      IsCategoryQueryAvailable(kind, tools)),
                              FormatByteSize(amount, false), amount, builder.GetPathCount(),
                              builder.GetFileCount(), kReclaimableThresholdBytes, rootPath,
                              GetCategoryCheckDetail(kind, tools, windowsVolume)));
}

} // namespace bh
