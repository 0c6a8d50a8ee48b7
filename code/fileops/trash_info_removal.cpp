/*
 * Clears up the .trashinfo files of items already deleted from a Trash. Each path is normalised
 * and matched to its Trash by its place directly under files/; other paths are skipped. For a
 * match the folders are pinned first, and the checks and the removal then work by name on their
 * handles, not on the full path.
 */
#include "fileops/trash_info_removal.h"

#include "fileops/recycle_bin.h"
#include "fileops/trash_info.h"
#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/pinned_folder_chain.h"
#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/file_status.h"
#include "platform/file_system.h"

#include <memory>

namespace bh {

namespace {

constexpr const char* kCategory = "DirectDelete";

// The Trash whose files/ holds the item directly; "" for any other path.
std::string TrashOfItem(const std::string& item) {
    // For "/t/Trash/files/a" the folder tested is "/t/Trash"; "/t/Trash/files/d/a" gives "", as
    // its parent is named "d".
    const std::string files = ExtractFileDir(item);
    if (files == item || ExtractFileName(files) != "files")
        return {};
    std::string trash = ExtractFileDir(files);
    return IsRecycleBinUserFolder(trash) ? trash : std::string();
}

DWORD RemoveTrashInfo(const std::string& trash, const std::string& name) {
    std::unique_ptr<TSafeDirectoryPathPin> trashPin, files, info;
    if (DWORD e = PinDirectoryPath(trash, trashPin))
        return e;
    // Once files/ is pinned, only a not-found answer lets the removal go on: after any other stat
    // error the item may still be there, so its .trashinfo stays.
    TFileStatus status;
    // A new item of the name has a .trashinfo of its own.
    if (PinChildDirectory(*trashPin, "files", files) == ERROR_SUCCESS &&
        !IsNotFoundError(StatAt(files->GetHandle(), name.c_str(), status)))
        return ERROR_SUCCESS;
    if (DWORD e = PinChildDirectory(*trashPin, "info", info))
        return e;
    const std::string infoName = name + kTrashInfoExtension;
    if (DWORD e = StatAt(info->GetHandle(), infoName.c_str(), status))
        return e;
    if (status.Kind != fkFile)
        return ERROR_CANT_RESOLVE_FILENAME;
    return RemoveEntryAt(info->GetHandle(), infoName.c_str(), false);
}

} // namespace

void RemoveTrashInfoOfDeletedItems(const std::vector<std::string>& deletedPaths) {
    for (const std::string& path : deletedPaths) {
        const std::string item = NormalizeDirectoryPath(path);
        const std::string trash = item.empty() ? std::string() : TrashOfItem(item);
        if (trash.empty())
            continue;
        // Not found means nothing is left to remove, so it is not logged. A failure does not stop
        // the loop: the remaining paths still get their turn.
        if (DWORD e = RemoveTrashInfo(trash, ExtractFileName(item));
            e != ERROR_SUCCESS && !IsNotFoundError(e))
            LogDiagnostic(kCategory, "The .trashinfo of a deleted Trash item stays. Path=" + Quoted(item) +
                                         "; Error=" + std::to_string(e));
    }
}

} // namespace bh
