/*
 * Checks expected paths one by one and gives one result for each, in the same order. A gone entry
 * that names a scan root gets a second step, a walk up its parents that stops at the first folder
 * still on disk or once the root was tried.
 */
#include "ui/paths_on_disk.h"

#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/folder_stamp.h"

namespace bh {

std::vector<TFoundOnDisk> LookOnDisk(const std::vector<TExpectedOnDisk>& expected) {
    std::vector<TFoundOnDisk> found;
    found.reserve(expected.size());
    for (const TExpectedOnDisk& entry : expected) {
        TFileStatus status;
        const DWORD error = StatPath(entry.Path, status);
        const bool there = error == ERROR_SUCCESS;
        TFoundOnDisk look;
        look.Path = entry.Path;
        // The kind counts only after a successful look; with IsFolder unset, a change of kind goes
        // unnoticed.
        look.Gone = IsNotFoundError(error) ||
                    (there && entry.IsFolder && (status.Kind == fkDirectory) != *entry.IsFolder);
        look.IsFile = there && !look.Gone && status.Kind == fkFile;
        if (look.Gone && !entry.ScanRoot.empty())
            look.NearestFolder = NearestFolderOnDisk(entry.Path, entry.ScanRoot);
        found.push_back(std::move(look));
    }
    return found;
}

std::string NearestFolderOnDisk(const std::string& path, const std::string& scanRootPath) {
    std::string above = path;
    // The test is on the folder last tried, so the root itself is still tried: for /a/b/c under
    // /a, first /a/b, then /a.
    while (above != scanRootPath && IsPathWithinRoot(above, scanRootPath)) {
        std::string parent = ExtractFileDir(above);
        if (parent.empty() || parent == above)
            break;
        above = std::move(parent);
        if (TFolderStamps(above).Folder().Presence == TFolderPresence::fpFolder)
            return above;
    }
    return {};
}

} // namespace bh
