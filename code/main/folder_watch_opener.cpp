#include "main/folder_watch_opener.h"

#include "platform/directory_enumerator.h"
#include "platform/mount_table.h"

namespace bh {

TFolderWatchOpener::TFolderWatchOpener(uint32_t answerWithinMs)
    : fOpenings({.Place = TWorkPlace::wpPerDevice, .AnswerWithinMs = answerWithinMs}) {}

void TFolderWatchOpener::Open(const std::string& path, TOpenedProc opened) {
    fOpenings.Start(
        [path] {
            auto folder = std::make_shared<TUniqueFd>();
            OpenNamedDirectory(path, *folder);
            return folder;
        },
        [opened = std::move(opened)](const std::shared_ptr<TUniqueFd>& folder) {
            opened(folder ? std::move(*folder) : TUniqueFd());
        },
        {.Device = MountPointHoldingResolvedPath(path), .Key = {}});
}

} // namespace bh
