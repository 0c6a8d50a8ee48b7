// The cache and tool clean-ups' rows: exactly their twenty-nine actions are
// registered. What each row's policy does is tested by its behaviour, with
// the clean-ups and the command runner.

#include "cleanup/cache_cleanup_texts.h"
#include "cleanup/cache_cleanups.h"
#include "cleanup/overview_action_dispatcher.h"
#include "session/scan_session.h"
#include "support/fake_shell.h"
#include "ui/overview_refresh_requests.h"

#include <gtest/gtest.h>
#include <set>

namespace bh {
namespace {

TEST(CacheCleanupTableTest, TheTwentyNineRows) {
    std::set<int> expected = {
        oaCleanCache,         oaRemoveCrashReports, oaCleanDebuggerSymbols, oaCleanInternetCache,
        oaCleanNpmCache,      oaCleanNuGetCache,    oaCleanPipCache,        oaCleanGoBuildCache,
        oaCleanGoModuleCache, oaCleanCondaCache,    oaCleanDockerStorage,   oaCleanDeliveryOptimization,
        oaResetStoreCache,    oaCleanScoopCache,    oaCleanChocolateyCache, oaReviewWslStorage};
    for (TOverviewAction action : ApplicationCacheActions())
        expected.insert(action);
    ASSERT_EQ(expected.size(), 29u);

    TScanSession session;
    test::FakeShell shell;
    TOverviewRefreshRequests overviewRefreshes;
    TOverviewActionDispatcher actions{TCleanupKit(session, shell, overviewRefreshes)};
    RegisterCacheCleanups(actions);
    for (int value = 0; value < kOverviewActionCount; ++value) {
        const TOverviewActionHandler* handler = actions.Find(static_cast<TOverviewAction>(value));
        ASSERT_EQ(handler != nullptr, expected.contains(value)) << value;
        if (handler) {
            EXPECT_EQ(handler->Action, value);
        }
    }
}

} // namespace
} // namespace bh
