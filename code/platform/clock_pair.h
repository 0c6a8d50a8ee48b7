#pragma once
// The wall clock read beside the machine's running time. The wall clock
// (the one that stamps files' times) may be set back or ahead at any moment
// (NTP or chrony stepping it, a manual change, a virtual machine corrected
// after a resume); the running time since boot, suspends included, only
// moves forward. Two pairs tell by how much the wall clock was set between
// them.

#include <cstdint>

namespace bh {

struct TClockPair {
    uint64_t Wall = 0;    // FILETIME ticks
    uint64_t Running = 0; // 100 ns ticks since boot, suspends included
};

TClockPair ReadClockPair();

// How far the wall clock moved beyond the running time from `earlier` to
// `later`, in 100 ns ticks: negative when it was set back, positive when set
// ahead, near zero when nobody set it.
int64_t WallClockStepTicks(const TClockPair& earlier, const TClockPair& later);

// For tests: while one lives, ReadClockPair's wall clock is the real one
// moved by the offset the test sets, as a clock set ahead or back reads.
class TClockPairInstallation {
public:
    explicit TClockPairInstallation(int64_t wallOffsetTicks = 0);
    ~TClockPairInstallation();
    TClockPairInstallation(const TClockPairInstallation&) = delete;
    TClockPairInstallation& operator=(const TClockPairInstallation&) = delete;

    void SetWallOffset(int64_t ticks);
};

} // namespace bh
