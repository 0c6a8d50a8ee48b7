#include "fileops/review_file_identity.h"

#include "platform/file_status.h"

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

} // namespace

void CaptureReviewFileIdentity(TDownloadReviewFile& file) {
    file.IdentityAvailable = false;
    TFileStatus status;
    if (StatPath(file.Path, status) != ERROR_SUCCESS || status.Kind == fkDirectory)
        return;
    file.IdentityDevice = status.Device;
    file.IdentityFileIndex = status.Inode;
    file.IdentitySize = static_cast<int64_t>(status.Size);
    file.IdentityModified = static_cast<int64_t>(FileTimeTicks(status.LastWriteTime));
    file.IdentityAvailable = true;
}

bool VerifyReviewFileIdentity(const TDownloadReviewFile& file, std::string& reason) {
    if (!file.IdentityAvailable) {
        reason = "its original file identity could not be captured";
        return false;
    }
    TFileStatus status;
    if (StatPath(file.Path, status) != ERROR_SUCCESS || status.Kind == fkDirectory) {
        reason = "it no longer exists or cannot be inspected";
        return false;
    }
    return CompareIdentity(file,
                           {status.Device, status.Inode, static_cast<int64_t>(status.Size),
                            static_cast<int64_t>(FileTimeTicks(status.LastWriteTime))},
                           reason);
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
