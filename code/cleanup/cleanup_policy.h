#pragma once
// What a row's clean-up asks, how its output shows and what it reads again
// afterwards. The refresh drives the clean-up kit's refresh; the question and
// the output describe the row for whoever lists the actions.

#include <cstdint>

namespace bh {

enum class TCleanupQuestion : uint8_t { cqNone, cqConfirm, cqListThenConfirm, cqReview };
enum class TCleanupOutput : uint8_t {
    otNone,
    otMessage,
    otSummary,
    otOutputWindow,
    otProgressWindow,
    otWindow,
    otHandover
};
enum class TCleanupRefresh : uint8_t {
    crNone,
    // The whole overview again, its rows replaced or kept.
    crOverview,
    crOverviewPreserve,
    // The touched folders of the scan, then the overview; without a folder the overview alone.
    crFolders,
    // As crFolders, and what the folders lost is credited to the lifetime savings.
    crFoldersWithSavings,
    // Queued until no refresh, scan task or tree reader is active.
    crQueuedFolders
};

struct TCleanupPolicy {
    TCleanupQuestion Question = TCleanupQuestion::cqNone;
    TCleanupOutput Output = TCleanupOutput::otNone;
    TCleanupRefresh Refresh = TCleanupRefresh::crNone;

    bool operator==(const TCleanupPolicy&) const = default;
};

inline constexpr TCleanupPolicy kNotACleanup{TCleanupQuestion::cqNone, TCleanupOutput::otNone,
                                             TCleanupRefresh::crNone};

} // namespace bh
