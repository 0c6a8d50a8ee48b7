#include "platform/clock_pair.h"
#include "platform/file_time.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Read twice with nobody setting the clock, the wall clock keeps pace with
// the running time; set back or ahead between the reads, the step shows by
// its sign and size (within a second: a loaded machine may put the thread
// aside between the clocks' reads).
TEST(ClockPairTest, AStepOfTheWallClockShowsAgainstTheRunningTime) {
    constexpr int64_t kSecond = kFileTimeTicksPerSecond;
    TClockPairInstallation clock;
    const TClockPair start = ReadClockPair();
    EXPECT_GT(start.Running, 0u);
    EXPECT_LT(std::abs(WallClockStepTicks(start, ReadClockPair())), kSecond);
    clock.SetWallOffset(-5 * kSecond);
    const TClockPair back = ReadClockPair();
    EXPECT_LT(std::abs(WallClockStepTicks(start, back) + 5 * kSecond), kSecond);
    clock.SetWallOffset(0);
    EXPECT_LT(std::abs(WallClockStepTicks(back, ReadClockPair()) - 5 * kSecond), kSecond);
}

} // namespace
} // namespace bh
