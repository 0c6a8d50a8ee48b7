#include "fileops/review_file_identity.h"

#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/safe_directory_path_pin.h"

#include <memory>

namespace bh {

namespace {

struct TFoundIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t Modified = 0;
};

bool CompareIdentity(const TDownloadReviewFile& file, const TFoundIdentity& found, std::string& reason) {
    if (found.Device != file.IdentityDevice || found.Inode != file.IdentityFileIndex) {
        reason = "a different file now occupies the same path";
        return false;
    }
    if (found.Size != file.IdentitySize) {
        reason = "its size has changed";
        return false;
    }
    if (found.Modified != file.IdentityModified) {
        reason = "its modification time has changed";
        return false;
    }
    reason.clear();
    return true;
}

// The identity of the regular file at the absolute path, read below its
// pinned folder without following a link anywhere on the way.
bool ReadFileIdentity(const std::string& path, TFoundIdentity& identity) {
    identity = {};
    try {
        const std::string normalized = NormalizeDirectoryPath(path);
        const size_t slash = normalized.rfind('/');
        if (normalized.empty() || normalized[0] != '/' || slash == std::string::npos ||
            slash + 1 == normalized.size())
            return false;
        const std::string folder = slash == 0 ? std::string("/") : normalized.substr(0, slash);
        const std::string name = normalized.substr(slash + 1);
        std::unique_ptr<TSafeDirectoryPathPin> pin;
        bool isReparsePoint = false;
        DWORD error = ERROR_SUCCESS;
        if (!TSafeDirectoryPathPin::TryCreate(folder, pin, isReparsePoint, error))
            return false;
        TFileStatus status;
        if (StatAt(pin->GetHandle(), name.c_str(), status) != ERROR_SUCCESS || status.Kind != fkFile)
            return false;
        identity = {status.Device, status.Inode, static_cast<int64_t>(status.Size),
                    static_cast<int64_t>(FileTimeTicks(status.LastWriteTime))};
        return true;
    } catch (...) {
        identity = {};
        return false;
    }
}

} // namespace

void CaptureReviewFileIdentity(TDownloadReviewFile& file) {
    TFoundIdentity identity;
    file.IdentityAvailable = ReadFileIdentity(file.Path, identity);
    file.IdentityDevice = identity.Device;
    file.IdentityFileIndex = identity.Inode;
    file.IdentitySize = identity.Size;
    file.IdentityModified = identity.Modified;
}

bool VerifyReviewFileIdentity(const TDownloadReviewFile& file, std::string& reason) {
    if (!file.IdentityAvailable) {
        reason = "its original file identity could not be captured";
        return false;
    }
    TFoundIdentity found;
    if (!ReadFileIdentity(file.Path, found)) {
        reason = "it no longer exists or cannot be inspected";
        return false;
    }
    return CompareIdentity(file, found, reason);
}

bool MatchesReviewFileIdentity(const TDownloadReviewFile& file, const TFileOperationItem& item,
                               std::string& reason) {
    if (!file.IdentityAvailable) {
        reason = "its original file identity could not be captured";
        return false;
    }
    if (item.IsDirectory) {
        reason = "a different file now occupies the same path";
        return false;
    }
    return CompareIdentity(file,
                           {item.Device, item.Inode, static_cast<int64_t>(item.Size),
                            static_cast<int64_t>(FileTimeTicks(item.LastWriteTime))},
                           reason);
}

} // namespace bh
