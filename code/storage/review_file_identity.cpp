/*
 * Records what a file looked like when it was listed and later tells whether the same path still
 * holds it. Capture and verification both go through ReadFileIdentity, so the stored and the
 * current values are made in the same way and can be compared field by field. Failures come back
 * as a false result, not as an exception.
 */
#include "storage/review_file_identity.h"

#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/safe_directory_path_pin.h"

#include <memory>

namespace bh {

namespace {

uint32_t FoldDevice(uint64_t device) {
    // Both halves take part: 0x0000000100000002 folds to 3.
    return static_cast<uint32_t>(device ^ (device >> 32));
}

} // namespace

bool ReadFileIdentity(const std::string& path, TReviewFileIdentity& identity) {
    identity = {};
    try {
        const std::string normalized = NormalizeDirectoryPath(path);
        const size_t slash = normalized.rfind('/');
        // A relative path is refused, and so is one with nothing after its last slash, such as
        // "/", since it names no file.
        if (normalized.empty() || normalized[0] != '/' || slash == std::string::npos ||
            slash + 1 == normalized.size())
            return false;
        // "/home/a.txt" splits into "/home" and "a.txt"; for "/a.txt" the part before the slash
        // would be empty, so the root is named outright.
        const std::string folder = slash == 0 ? std::string("/") : normalized.substr(0, slash);
        const std::string name = normalized.substr(slash + 1);
        std::unique_ptr<TSafeDirectoryPathPin> pin;
        bool isReparsePoint = false;
        DWORD error = ERROR_SUCCESS;
        if (!TSafeDirectoryPathPin::TryCreate(folder, pin, isReparsePoint, error))
            return false;
        TFileStatus status;
        // The name is looked up through the pinned folder's handle, not by walking the full path a
        // second time, so the pin must stay alive until this call is done.
        if (StatAt(pin->GetHandle(), name.c_str(), status) != ERROR_SUCCESS || status.Kind != fkFile)
            return false;
        identity.VolumeSerial = FoldDevice(status.Device);
        identity.FileIndex = status.Inode;
        identity.Size = static_cast<int64_t>(status.Size);
        identity.Modified = static_cast<int64_t>(FileTimeTicks(status.LastWriteTime));
        return true;
    } catch (...) {
        // An exception may come after some fields were set, so they are zeroed again to keep a
        // failed read free of partial values.
        identity = {};
        return false;
    }
}

void CaptureReviewFileIdentity(TDownloadReviewFile& file) {
    TReviewFileIdentity identity;
    file.IdentityAvailable = ReadFileIdentity(file.Path, identity);
    // After a failed read these are zeros, which mean nothing on their own; IdentityAvailable has
    // to be checked first, as VerifyReviewFileIdentity does.
    file.IdentityVolumeSerial = identity.VolumeSerial;
    file.IdentityFileIndex = identity.FileIndex;
    file.IdentitySize = identity.Size;
    file.IdentityModified = identity.Modified;
}

bool VerifyReviewFileIdentity(const TDownloadReviewFile& file, std::string& reason) {
    reason.clear();
    if (!file.IdentityAvailable) {
        reason = "its original file identity could not be captured";
        return false;
    }
    TReviewFileIdentity now;
    if (!ReadFileIdentity(file.Path, now)) {
        reason = "it no longer exists or cannot be inspected";
        return false;
    }
    // Device and inode are compared before size and time, so a replaced file is reported as a
    // different file even when its size differs too.
    if (now.VolumeSerial != file.IdentityVolumeSerial || now.FileIndex != file.IdentityFileIndex) {
        reason = "a different file now occupies the same path";
        return false;
    }
    if (now.Size != file.IdentitySize) {
        reason = "its size has changed";
        return false;
    }
    if (now.Modified != file.IdentityModified) {
        reason = "its modification time has changed";
        return false;
    }
    return true;
}

} // namespace bh
