#include "platform/directory_identity.h"

#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/file_status.h"

#include <cstdio>

namespace bh {

TCacheRootIdentity MakeDirectoryIdentity(std::string path, uint64_t device, uint64_t inode) {
    return TCacheRootIdentity{std::move(path), device, static_cast<uint32_t>(inode >> 32),
                              static_cast<uint32_t>(inode)};
}

std::string FormatDirectoryIdentityKey(const TCacheRootIdentity& identity) {
    char key[64];
    std::snprintf(key, sizeof key, "%08llX:%08X:%08X",
                  static_cast<unsigned long long>(identity.VolumeSerialNumber), identity.FileIndexHigh,
                  identity.FileIndexLow);
    return key;
}

bool TryOpenDirectoryIdentity(const std::string& path, TUniqueFd& handle, TCacheRootIdentity& identity) {
    TUniqueFd fd;
    TFileStatus status;
    if (OpenDirectory(path, fd) != ERROR_SUCCESS || StatAt(fd.Get(), "", status) != ERROR_SUCCESS ||
        status.Kind != fkDirectory) {
        handle.Reset();
        return false;
    }
    identity = MakeDirectoryIdentity(path, status.Device, status.Inode);
    handle = std::move(fd);
    return true;
}

bool TryGetDirectoryIdentity(const std::string& path, TCacheRootIdentity& identity) {
    identity = TCacheRootIdentity{};
    std::string normalized = NormalizeDirectoryPath(path);
    if (normalized.empty())
        return false;
    TUniqueFd handle;
    return TryOpenDirectoryIdentity(normalized, handle, identity);
}

bool IsSameDirectoryIdentity(const TCacheRootIdentity& identity) {
    if (identity.Path.empty())
        return false;
    TUniqueFd handle;
    TCacheRootIdentity now;
    return TryOpenDirectoryIdentity(identity.Path, handle, now) && now.SameDirectory(identity);
}

} // namespace bh
