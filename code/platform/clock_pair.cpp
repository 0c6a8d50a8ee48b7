#include "platform/clock_pair.h"

#include "platform/file_time.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <ctime>

namespace bh {

namespace {

std::atomic<bool> gInstalled = false;
std::atomic<int64_t> gWallOffset = 0;

uint64_t Ticks(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return uint64_t(now.tv_sec) * kFileTimeTicksPerSecond + uint64_t(now.tv_nsec) / 100;
}

} // namespace

TClockPair ReadClockPair() {
    // The wall clock read between two reads of the running time, which then
    // stands for their middle: of a few tries, the closest, so that a thread
    // put aside between the reads does not show as a step.
    constexpr uint64_t kClose = 10'000; // 1 ms
    TClockPair pair;
    uint64_t closest = UINT64_MAX;
    for (int tries = 0; tries < 3 && closest > kClose; ++tries) {
        timespec wall{};
        const uint64_t before = Ticks(CLOCK_BOOTTIME);
        ::clock_gettime(CLOCK_REALTIME, &wall);
        const uint64_t after = Ticks(CLOCK_BOOTTIME);
        if (after - before < closest) {
            closest = after - before;
            pair = {.Wall = FileTimeTicksFromUnix(wall.tv_sec, static_cast<uint32_t>(wall.tv_nsec)),
                    .Running = before + (after - before) / 2};
        }
    }
    if (gInstalled)
        pair.Wall += static_cast<uint64_t>(gWallOffset.load());
    return pair;
}

int64_t WallClockStepTicks(const TClockPair& earlier, const TClockPair& later) {
    return static_cast<int64_t>(later.Wall - earlier.Wall) -
           static_cast<int64_t>(later.Running - earlier.Running);
}

TClockPairInstallation::TClockPairInstallation(int64_t wallOffsetTicks) {
    [[maybe_unused]] const bool before = gInstalled.exchange(true);
    assert(!before && "one test clock at a time");
    gWallOffset = wallOffsetTicks;
}

TClockPairInstallation::~TClockPairInstallation() {
    gInstalled = false;
    gWallOffset = 0;
}

void TClockPairInstallation::SetWallOffset(int64_t ticks) {
    gWallOffset = ticks;
}

} // namespace bh
