#include "cleanup/cache_cleanups.h"

#include "cleanup/internet_cache_clean.h"
#include "cleanup/tool_cache_cleanups.h"
#include "cleanup/verified_cache_cleanup.h"
#include "overview/overview_entry.h"

namespace bh {

TCacheCleanups::TCacheCleanups(TCleanupKit kit) : fKit(std::move(kit)) {}

bool TCacheCleanups::HandlesAction(TOverviewAction action) {
    switch (action) {
    case oaCleanCache:
    case oaRemoveCrashReports:
    case oaCleanDebuggerSymbols:
    case oaCleanInternetCache:
    case oaCleanDeliveryOptimization:
    case oaResetStoreCache:
    case oaCleanNpmCache:
    case oaCleanNuGetCache:
    case oaCleanPipCache:
    case oaCleanGoBuildCache:
    case oaCleanGoModuleCache:
    case oaCleanCondaCache:
    case oaCleanScoopCache:
    case oaCleanChocolateyCache:
    case oaCleanDockerStorage:
    case oaReviewWslStorage:
        return true;
    default:
        return IsApplicationCacheAction(action);
    }
}

bool TCacheCleanups::RunAction(const TOverviewEntry& entry) {
    const TCleanupKit& c = fKit;
    switch (entry.Action) {
    case oaCleanCache:
        CleanReclaimableData(c, entry, {});
        return true;
    case oaRemoveCrashReports:
        CleanReclaimableData(c, entry, {.Kind = TCacheCleanupKind::ccCrashReports});
        return true;
    case oaCleanDebuggerSymbols:
        CleanDebuggerSymbols(c, entry);
        return true;
    case oaCleanInternetCache:
        CleanInternetCache(c, entry);
        return true;
    case oaCleanDeliveryOptimization:
        CleanDeliveryOptimizationCache(c, entry);
        return true;
    case oaResetStoreCache:
        ResetStoreCache(c, entry);
        return true;
    case oaCleanNpmCache:
        CleanNpmCache(c, entry);
        return true;
    case oaCleanNuGetCache:
        CleanNuGetCache(c, entry);
        return true;
    case oaCleanPipCache:
        CleanPipCache(c, entry);
        return true;
    case oaCleanGoBuildCache:
        CleanGoCache(c, entry, TGoCache::gcBuild);
        return true;
    case oaCleanGoModuleCache:
        CleanGoCache(c, entry, TGoCache::gcModule);
        return true;
    case oaCleanCondaCache:
        CleanCondaCache(c, entry);
        return true;
    case oaCleanScoopCache:
        CleanScoopCache(c, entry);
        return true;
    case oaCleanChocolateyCache:
        CleanChocolateyCache(c, entry);
        return true;
    case oaCleanDockerStorage:
        CleanDockerStorage(c, entry);
        return true;
    case oaReviewWslStorage:
        ReviewWslStorage(c, entry);
        return true;
    default:
        if (!IsApplicationCacheAction(entry.Action))
            return false;
        CleanApplicationCache(c, entry);
        return true;
    }
}

} // namespace bh
