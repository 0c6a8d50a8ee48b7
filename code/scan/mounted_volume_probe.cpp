#include "scan/mounted_volume_probe.h"

#include "foundation/pinned_folder_chain.h"
#include "platform/directory_path.h"
#include "platform/file_system.h"

namespace bh {

TMountedVolumeProbe::TMountedVolumeProbe(std::string mountPoint) : fMountPoint(std::move(mountPoint)) {}

TMountedVolumeProbe::~TMountedVolumeProbe() = default;

DWORD TMountedVolumeProbe::Stat(const std::string& path, TFileStatus& status) {
    if (!IsMounted())
        return ERROR_NOT_READY;
    if (path == fMountPoint || !IsPathWithinRoot(path, fMountPoint))
        return ERROR_INVALID_PARAMETER;
    std::unique_ptr<TPinnedFolderChain> chain;
    {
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
    if (error == ERROR_SUCCESS) {
        error = StatAt(folder->GetHandle(), ExtractFileName(path).c_str(), status);
        if (error == ERROR_SUCCESS && status.Device != chain->GetBoundaryDevice())
            error = ERROR_NOT_SAME_DEVICE;
    }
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
    linkCount = status.LinkCount >= 65536 ? 65535 : static_cast<uint16_t>(status.LinkCount);
    return true;
}

} // namespace bh
