#include "cleanup/cache_cleanups.h"

#include "cleanup/internet_cache_clean.h"
#include "cleanup/tool_cache_cleanups.h"
#include "cleanup/verified_cache_cleanup.h"
#include "overview/overview_entry.h"

namespace bh {

TCacheCleanups::TCacheCleanups(TScanSession& Session, IShell& Shell, TCacheCleanupServices Services)
    : fContext{Session, Shell, std::make_shared<const TCacheCleanupServices>(std::move(Services))} {}

bool TCacheCleanups::HandlesAction(TOverviewAction Action) {
    switch (Action) {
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
        return IsApplicationCacheAction(Action);
    }
}

bool TCacheCleanups::RunAction(const TOverviewEntry& Entry) {
    const TCacheCleanupContext& c = fContext;
    switch (Entry.Action) {
    case oaCleanCache:
        CleanReclaimableData(c, Entry, {});
        return true;
    case oaRemoveCrashReports:
        CleanReclaimableData(c, Entry, {.Kind = TCacheCleanupKind::ccCrashReports});
        return true;
    case oaCleanDebuggerSymbols:
        CleanDebuggerSymbols(c, Entry);
        return true;
    case oaCleanInternetCache:
        CleanInternetCache(c, Entry);
        return true;
    case oaCleanDeliveryOptimization:
        CleanDeliveryOptimizationCache(c, Entry);
        return true;
    case oaResetStoreCache:
        ResetStoreCache(c, Entry);
        return true;
    case oaCleanNpmCache:
        CleanNpmCache(c, Entry);
        return true;
    case oaCleanNuGetCache:
        CleanNuGetCache(c, Entry);
        return true;
    case oaCleanPipCache:
        CleanPipCache(c, Entry);
        return true;
    case oaCleanGoBuildCache:
        CleanGoCache(c, Entry, TGoCache::gcBuild);
        return true;
    case oaCleanGoModuleCache:
        CleanGoCache(c, Entry, TGoCache::gcModule);
        return true;
    case oaCleanCondaCache:
        CleanCondaCache(c, Entry);
        return true;
    case oaCleanScoopCache:
        CleanScoopCache(c, Entry);
        return true;
    case oaCleanChocolateyCache:
        CleanChocolateyCache(c, Entry);
        return true;
    case oaCleanDockerStorage:
        CleanDockerStorage(c, Entry);
        return true;
    case oaReviewWslStorage:
        ReviewWslStorage(c, Entry);
        return true;
    default:
        if (!IsApplicationCacheAction(Entry.Action))
            return false;
        CleanApplicationCache(c, Entry);
        return true;
    }
}

} // namespace bh
