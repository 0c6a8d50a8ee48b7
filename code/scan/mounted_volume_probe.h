#pragma once
// The sizes the NTFS tree builder asks the file system for when a master
// file table record cannot settle them: the status of one file of a mounted
// volume, read relative to its pinned folders (never through a symbolic
// link, never on another file system). Without a mount every query fails
// with ERROR_NOT_READY, so a volume read from an image keeps the values of
// its records. Safe to call from several threads at once.

#include "platform/file_status.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bh {

class TPinnedFolderChain;

class TMountedVolumeProbe {
public:
    // `mountPoint`: the normalised folder the volume is mounted on, or empty.
    explicit TMountedVolumeProbe(std::string mountPoint);
    ~TMountedVolumeProbe();
    TMountedVolumeProbe(const TMountedVolumeProbe&) = delete;
    TMountedVolumeProbe& operator=(const TMountedVolumeProbe&) = delete;

    bool IsMounted() const { return !fMountPoint.empty(); }

    // The status of the entry at `path`, a path at or below the mount point.
    DWORD Stat(const std::string& path, TFileStatus& status);
    // The bytes the entry occupies on disk (the compressed size of a compressed file).
    bool QueryCompressedFileSize(const std::string& path, int64_t& size, DWORD& error);
    // The allocation of a file; a folder fails with ERROR_ACCESS_DENIED.
    bool QueryAllocation(const std::string& path, int64_t& size, DWORD& error);
    // The logical size, or -1 when the entry is missing or a folder.
    int64_t GetFileSize(const std::string& path);
    // The number of names of a file, 65535 for more.
    bool GetLinkCount(const std::string& path, uint16_t& linkCount);

private:
    std::string fMountPoint;
    // Chains not in use: each query takes one, so that consecutive queries
    // of one thread re-use the pins of their common folders.
    std::mutex fIdleLock;
    std::vector<std::unique_ptr<TPinnedFolderChain>> fIdle;
};

} // namespace bh
