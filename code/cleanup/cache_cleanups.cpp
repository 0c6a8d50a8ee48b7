/*
 * Registers the three groups of cache clean-ups with one dispatcher, so the caller needs a single
 * call for all.
 */
#include "cleanup/cache_cleanups.h"

#include "cleanup/internet_cache_clean.h"
#include "cleanup/tool_cache_cleanups.h"
#include "cleanup/verified_cache_cleanup.h"

namespace bh {

void RegisterCacheCleanups(TOverviewActionDispatcher& actions) {
    RegisterVerifiedCacheCleanups(actions);
    RegisterInternetCacheCleanup(actions);
    RegisterToolCacheCleanups(actions);
}

} // namespace bh
