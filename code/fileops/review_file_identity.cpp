/*
 * Records which file stood at a path and later tells whether the same one is still there.
 * Capturing fills the Identity fields of the review file; the two checks compare them either with
 * a new reading of the path or with what a file operation has already found. Both end in
 * CompareIdentity, so they give the same reasons in the same order.
 */
#include "fileops/review_file_identity.h"

#include "platform/file_status.h"

namespace bh {

namespace {

// The first difference gives the reason. Device and inode come first, since size and time mean
// little once the file is another one.
bool CompareIdentity(const TDownloadReviewFile& file, const TReviewFileFound& found, std::string& reason) {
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

bool ReadFileIdentity(const std::string& path, TReviewFileFound& identity) {
    // The pins live for this call only, so a verification pins the folder anew.
    TReviewFolderPins pins;
    return pins.Read(path, identity);
}

} // namespace

void CaptureReviewFileIdentity(TDownloadReviewFile& file) {
    TReviewFolderPins pins;
    CaptureReviewFileIdentity(file, pins);
}

void CaptureReviewFileIdentity(TDownloadReviewFile& file, TReviewFolderPins& pins) {
    TReviewFileFound identity;
    // A failed reading leaves identity empty, so the fields become zero; the checks look at
    // IdentityAvailable before they compare them.
    file.IdentityAvailable = pins.Read(file.Path, identity);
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
    TReviewFileFound found;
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
    // Capturing accepts regular files only, so a folder cannot be the file listed.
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
