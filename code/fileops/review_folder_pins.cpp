/*
 * Reads a file's identity by splitting its path, taking the pinned folder from fFolders and
 * looking up only the last name below that folder's handle.
 */
#include "fileops/review_folder_pins.h"

#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "platform/file_status.h"

#include <exception>

namespace bh {

bool TReviewFolderPins::Read(const std::string& path, TReviewFileFound& found) {
    found = {};
    try {
        std::string folder, name;
        if (!SplitFilePath(path, folder, name))
            return false;
        const TSafeDirectoryPathPin* pin = fFolders.PinOf(folder);
        if (!pin)
            return false;
        TFileStatus status;
        if (StatAt(pin->GetHandle(), name.c_str(), status) != ERROR_SUCCESS || status.Kind != fkFile)
            return false;
        found = {status.Device, status.Inode, static_cast<int64_t>(status.Size),
                 static_cast<int64_t>(FileTimeTicks(status.LastWriteTime))};
        return true;
    } catch (const std::exception& e) {
        // An exception becomes an ordinary failure, and found is emptied again so that no partial
        // identity reaches the caller.
        LogDiagnostic("ReviewFileIdentity", "Path=" + Quoted(path) + "; Error=" + Quoted(e.what()));
        found = {};
        return false;
    }
}

} // namespace bh
