// The cache and tool clean-ups' rows: exactly their twenty-nine actions are
// registered, each with the policy of what it asks, shows and refreshes.

#include "cleanup/cache_cleanup_texts.h"
#include "cleanup/cache_cleanups.h"
#include "cleanup/overview_action_dispatcher.h"
#include "session/scan_session.h"
#include "support/fake_shell.h"
#include "support/row_action_policies.h"
#include "ui/overview_refresh_requests.h"

#include <gtest/gtest.h>
#include <map>

namespace bh {
namespace {

TEST(CacheCleanupTableTest, TheTwentyNineRowsAndTheirPolicies) {
    const test::TRowPolicies expected = test::CacheRowPolicies();
    ASSERT_EQ(expected.size(), 29u);

    TScanSession session;
    test::FakeShell shell;
    TOverviewRefreshRequests overviewRefreshes;
    TOverviewActionDispatcher actions{TCleanupKit(session, shell, overviewRefreshes)};
    RegisterCacheCleanups(actions);
    for (int value = 0; value < kOverviewActionCount; ++value) {
        const TOverviewActionHandler* handler = actions.Find(static_cast<TOverviewAction>(value));
        const auto row = expected.find(value);
        ASSERT_EQ(handler != nullptr, row != expected.end()) << value;
        if (handler) {
            EXPECT_EQ(handler->Action, value);
            EXPECT_TRUE(handler->Policy == row->second) << value;
        }
    }
}

} // namespace
} // namespace bh
