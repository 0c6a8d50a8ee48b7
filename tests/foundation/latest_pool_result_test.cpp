/*
 * Checks that a result computed in the background is applied on the UI loop only while its start
 * is the owner's latest. Overtaken computations still run to their end; only their apply call is
 * dropped.
 */
#include "foundation/latest_pool_result.h"
#include "support/plain_ui_loop_test.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace bh {
namespace {

constexpr uint32_t kPatienceMs = 10000;

class LatestPoolResultTest : public test::PlainUiLoopTest {};

TEST_F(LatestPoolResultTest, OnlyTheLatestResultReachesTheUiThread) {
    TLatestPoolResult<int> result;
    std::vector<int> applied;
    std::atomic<int> computed{0};
    TManualResetEvent release;
    auto start = [&](int value) {
        result.Start(
            [&, value] {
                // Otherwise the first could finish before being overtaken.
                if (value == 1)
                    release.WaitFor(kPatienceMs); // the first ends after the second started
                ++computed;
                return value;
            },
            [&](const int& value) { applied.push_back(value); });
    };
    start(1);
    start(2);
    release.SetEvent();
    ASSERT_TRUE(fLoop->RunUntil([&] { return computed == 2; }, kPatienceMs));
    // The counter rises before the value is returned, so a stale result gets time to arrive.
    fLoop->RunFor(50);
    EXPECT_EQ(applied, std::vector<int>{2});

    // A value of the owner's own overtakes a running start; so does the owner's end.
    start(3);
    result.Overtake();
    auto gone = std::make_unique<TLatestPoolResult<int>>();
    gone->Start(
        [&] {
            ++computed;
            return 4;
        },
        [&](const int& value) { applied.push_back(value); });
    gone.reset();
    // The counter goes on from 2, so 4 means both overtaken computations have run.
    ASSERT_TRUE(fLoop->RunUntil([&] { return computed == 4; }, kPatienceMs));
    fLoop->RunFor(50);
    EXPECT_EQ(applied, std::vector<int>{2});
}

} // namespace
} // namespace bh
