#pragma once
// A file offered for review before it is moved to the Trash, with the
// identity captured when it was listed: its device, inode, size and
// modification time. The identity is read again before the move and once
// more as the move reaches the file, so that a file put in its place
// meanwhile is never moved.

#include "fileops/file_operation_sink.h"
#include "fileops/review_folder_pins.h"

#include <cstdint>
#include <string>

namespace bh {

struct TDownloadReviewFile {
    std::string Path;
    std::string Name;
    std::string Folder;
    int64_t AllocatedSize = 0;
    int64_t Modified = 0; // FILETIME count of the scan entry's last write
    int64_t IdentitySize = 0;
    int64_t IdentityModified = 0;   // FILETIME count
    uint64_t IdentityFileIndex = 0; // the inode
    uint64_t IdentityDevice = 0;
    bool IdentityAvailable = false;
};

// Reads the identity of the regular file at Path, below its pinned folder
// without following a symbolic link anywhere on the way; IdentityAvailable
// only when that worked (a link, a folder or anything but a regular file
// fails). Never raises; safe on any thread.
void CaptureReviewFileIdentity(TDownloadReviewFile& file);
// The same for one file of many, with the folders `pins` keeps.
void CaptureReviewFileIdentity(TDownloadReviewFile& file, TReviewFolderPins& pins);

// True when the entry at Path now has the captured identity; else false
// with the reason, tested in this order: "its original file identity could
// not be captured", "it no longer exists or cannot be inspected", "a
// different file now occupies the same path" (device or inode differ), "its
// size has changed", "its modification time has changed". Never raises.
bool VerifyReviewFileIdentity(const TDownloadReviewFile& file, std::string& reason);

// The same comparison against what the file operation found at the path
// as it is about to move it.
bool MatchesReviewFileIdentity(const TDownloadReviewFile& file, const TFileOperationItem& item,
                               std::string& reason);

} // namespace bh
