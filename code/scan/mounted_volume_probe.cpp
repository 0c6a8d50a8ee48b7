/*
 * Answers size, allocation and link count queries for entries of a mounted volume through one
 * routine, Stat. Stat checks the path, borrows an idle pinned chain or makes one, pins the parent
 * folder, reads the entry relative to it and puts the chain back. The other queries narrow that
 * status to one value. The idle list is the only state that changes between queries.
 */
#include "scan/mounted_volume_probe.h"

#include "foundation/pinned_folder_chain.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"

#include <string_view>

namespace bh {

TMountedVolumeProbe::TMountedVolumeProbe(std::string mountPoint) : fMountPoint(std::move(mountPoint)) {}

// Defined here because destroying the idle chains needs the complete TPinnedFolderChain, which the
// header only declares.
TMountedVolumeProbe::~TMountedVolumeProbe() = default;

namespace {

// A "." or ".." component would lead the pins elsewhere than the path says.
bool HasDotComponent(std::string_view path) {
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "." || part == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

DWORD TMountedVolumeProbe::Stat(const std::string& path, TFileStatus& status) {
    if (!IsMounted())
        return ERROR_NOT_READY;
    // The mount point itself is refused too: its parent folder lies outside the boundary of the
    // pins.
    if (path == fMountPoint || !IsPathWithinRoot(path, fMountPoint))
        return ERROR_INVALID_PARAMETER;
    if (HasDotComponent(path))
        return ERROR_INVALID_NAME;
    std::unique_ptr<TPinnedFolderChain> chain;
    {
        // The lock covers only taking a chain, so threads do their file system work side by side,
        // each on its own chain.
        std::lock_guard lock(fIdleLock);
        if (!fIdle.empty()) {
            chain = std::move(fIdle.back());
            fIdle.pop_back();
        }
    }
    if (!chain)
        chain = std::make_unique<TPinnedFolderChain>();
    const TSafeDirectoryPathPin* folder = nullptr;
    DWORD error = chain->Pin(ExtractFileDir(path), fMountPoint, folder);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_DIRECTORY)
        error = ERROR_PATH_NOT_FOUND; // a folder on the way is missing or no folder
    if (error == ERROR_SUCCESS) {
        error = StatAt(folder->GetHandle(), ExtractFileName(path).c_str(), status);
        // The entry may itself be the mount point of another file system, which pinning its parent
        // does not reveal.
        if (error == ERROR_SUCCESS && status.Device != chain->GetBoundaryDevice())
            error = ERROR_NOT_SAME_DEVICE;
    }
    // The chain goes back after a failure as well.
    std::lock_guard lock(fIdleLock);
    fIdle.push_back(std::move(chain));
    return error;
}

bool TMountedVolumeProbe::QueryCompressedFileSize(const std::string& path, int64_t& size, DWORD& error) {
    size = 0;
    TFileStatus status;
    error = Stat(path, status);
    if (error != ERROR_SUCCESS)
        return false;
    size = static_cast<int64_t>(status.AllocatedSize);
    return true;
}

bool TMountedVolumeProbe::QueryAllocation(const std::string& path, int64_t& size, DWORD& error) {
    size = 0;
    TFileStatus status;
    error = Stat(path, status);
    // A folder's status was read without error, so the refusal is set here.
    if (error == ERROR_SUCCESS && status.Kind == fkDirectory)
        error = ERROR_ACCESS_DENIED;
    if (error != ERROR_SUCCESS)
        return false;
    size = static_cast<int64_t>(status.AllocatedSize);
    return true;
}

int64_t TMountedVolumeProbe::GetFileSize(const std::string& path) {
    TFileStatus status;
    if (Stat(path, status) != ERROR_SUCCESS || status.Kind == fkDirectory)
        return -1;
    return static_cast<int64_t>(status.Size);
}

bool TMountedVolumeProbe::GetLinkCount(const std::string& path, uint16_t& linkCount) {
    linkCount = 0;
    TFileStatus status;
    if (Stat(path, status) != ERROR_SUCCESS)
        return false;
    // Clamped because a plain cast would wrap: 65536 names would become 0.
    linkCount = status.LinkCount >= 65536 ? 65535 : static_cast<uint16_t>(status.LinkCount);
    return true;
}

} // namespace bh
