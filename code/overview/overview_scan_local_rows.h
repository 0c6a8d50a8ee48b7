#pragma once
// The clean-up rows the overview measures in the scan tree itself: the Trash
// of each user on the scanned drive and the user's own items of the
// temporary folder.

#include "overview/overview_calculation_state.h"

#include <string>
#include <vector>

namespace bh {

// 25 MiB: the least a Trash folder or the temporary folder must hold for a row.
constexpr int64_t kOverviewScanLocalRowMinimum = 26214400;

// The Trash folders of the scanned drive: $topdir/.Trash, every
// $topdir/.Trash-UID of the scan and the home Trash when home lies on the
// drive; `RecyclePath` is the current user's among them.
struct TVolumeTrash {
    std::string RecyclePath;
    std::vector<std::string> Folders;
};
TVolumeTrash FindVolumeTrash(const TOverviewCalculationState& state);

// One row per user's Trash folder of at least 25 MiB: the current user's,
// other users' and system accounts' (informational).
void AddTrashRows(TOverviewCalculationState& state, const TVolumeTrash& trash,
                  const std::string& currentUserSid);

// "Temporary files": the top-level items of the temporary folder that
// belong to the user and are regular files or folders, sized from the tree,
// when they hold at least 25 MiB.
void AddTemporaryFilesRow(TOverviewCalculationState& state, const std::string& tempPath, uint32_t uid);

} // namespace bh
