#pragma once
// What the cache and tool clean-ups take from the clean-up road they share
// with the window's other clean-ups: the start test, the folders to re-read,
// the wait window, the summary of a deletion and the command runner. The
// window fills them once; tests give small fakes.

#include "cleanup/cleanup_command.h"
#include "foundation/user_interaction.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

struct TCacheCleanupServices {
    // The start test of a clean-up; when it fails nothing is shown.
    std::function<bool()> CanStartCleanup;
    // The folders of the scan to re-read after a clean-up of these paths.
    std::function<std::vector<std::string>(const std::vector<std::string>& paths)> BuildRefreshPaths;
    std::function<ICleanupWaitWindowPtr(const std::string& caption, const std::string& text,
                                        TWaitCancel cancel)>
        ShowWaitWindow;
    std::function<void(const TCleanupTally& tally)> ShowCleanupSummary;
    std::function<void(TToolCleanupCommand command)> RunCleanupCommand;
};

} // namespace bh
