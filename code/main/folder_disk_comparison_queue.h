#pragma once
// The folders about to open in the folder tree are compared with the disk
// off the UI thread, one at a time per file system (the mount that holds the
// folder), so that a file system that is slow or hangs (a network mount, a
// stuck FUSE daemon) never holds the window up nor the folders of another
// file system: the rows show as the scan read them until the answer is in. A
// comparison that does not answer within a few seconds gives up, and so do
// those of its file system until it answers: their folders stay as read, not
// compared. Answers come back on the UI thread; those still on their way when
// this goes are dropped. UI thread only.

#include "foundation/unawaited_work.h"
#include "main/folder_disk_comparison.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

// How long a comparison may take before its folder stays as read.
constexpr uint32_t kFolderComparisonAnswerWithinMs = 5000;

// What a comparison answered.
struct TFolderComparisonAnswer {
    // The folders to read again (FoldersToReadAgain).
    std::vector<std::string> FoldersToReadAgain;
    // The file system did not answer in time: nothing was compared.
    bool NotCompared = false;
    // The mount point that holds the folder.
    std::string MountPoint;
};

class TFolderDiskComparisonQueue {
public:
    using TAnswerProc = std::function<void(const TFolderComparisonAnswer& answer)>;

    explicit TFolderDiskComparisonQueue(uint32_t answerWithinMs = kFolderComparisonAnswerWithinMs);
    TFolderDiskComparisonQueue(const TFolderDiskComparisonQueue&) = delete;
    TFolderDiskComparisonQueue& operator=(const TFolderDiskComparisonQueue&) = delete;

    // Queues the comparison of the folder; one of the same folder that has
    // not begun takes this newer copy instead. Answer runs on the UI thread.
    void Start(TFolderCheckSnapshot folder, TAnswerProc answer);
    // A comparison was asked for that has not answered yet.
    bool IsPending() const { return fComparisons.IsRunning(); }

private:
    TUnawaitedWork<std::optional<std::vector<std::string>>> fComparisons;
};

} // namespace bh
