#pragma once
// The identity of a file offered for review: captured when the review lists
// it and compared again right before the file is moved, so that only the
// file that was listed is ever moved. The identity is the file's device,
// inode, size and last-write time, read below its pinned folder without
// following a symbolic link.

#include "storage/consumer_storage_types.h"

#include <cstdint>
#include <string>

namespace bh {

struct TReviewFileIdentity {
    uint32_t VolumeSerial = 0; // the device, folded to 32 bits
    uint64_t FileIndex = 0;    // the inode
    int64_t Size = 0;
    int64_t Modified = 0; // last write, a FILETIME count
};

// False (with a zero identity) unless the path names a regular file now:
// a symbolic link, a folder or anything else fails, and so does a path whose
// folders cannot be pinned.
bool ReadFileIdentity(const std::string& path, TReviewFileIdentity& identity);

// Reads the identity of the file's Path into its identity fields;
// IdentityAvailable tells whether that worked. Never raises.
void CaptureReviewFileIdentity(TDownloadReviewFile& file);

// True (with an empty reason) when the file at Path is still the captured
// one; otherwise the reason completes "No files were moved because "<path>"
// <reason>.": "its original file identity could not be captured", "it no
// longer exists or cannot be inspected", "a different file now occupies the
// same path", "its size has changed" or "its modification time has changed".
bool VerifyReviewFileIdentity(const TDownloadReviewFile& file, std::string& reason);

} // namespace bh
