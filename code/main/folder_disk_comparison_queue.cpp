#include "main/folder_disk_comparison_queue.h"

#include "platform/mount_table.h"

namespace bh {

TFolderDiskComparisonQueue::TFolderDiskComparisonQueue(uint32_t answerWithinMs)
    : fComparisons({.Place = TWorkPlace::wpMountThread, .AnswerWithinMs = answerWithinMs}) {}

void TFolderDiskComparisonQueue::Start(TFolderCheckSnapshot folder, TAnswerProc answer) {
    std::string mountPoint = MountPointHoldingResolvedPath(folder.Path);
    std::string path = folder.Path;
    fComparisons.Start(
        [folder = std::move(folder)]() -> std::optional<std::vector<std::string>> {
            return FoldersToReadAgain(folder);
        },
        [answer = std::move(answer), mountPoint](const std::optional<std::vector<std::string>>& folders) {
            answer({.FoldersToReadAgain = folders.value_or(std::vector<std::string>{}),
                    .NotCompared = !folders,
                    .MountPoint = mountPoint});
        },
        {.Device = mountPoint, .Key = std::move(path)});
}

} // namespace bh
