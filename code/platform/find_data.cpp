/*
 * Reads one entry's status and reshapes it into Windows-style records. The queries by path all go
 * through StatEntry, while FillFindData only copies a status its caller already holds. The
 * allocation and link count queries build on QueryFileInformation and clear their result first, so
 * a failure leaves 0 there. ReadFindData instead leaves the caller's record as it was.
 */
#include "platform/find_data.h"

#include "platform/file_status.h"
#include "platform/file_system.h"

namespace bh {

namespace {

// `error` may be null; when given, it is written on success too, with ERROR_SUCCESS.
bool StatEntry(const std::string& path, TFileStatus& status, DWORD* error) {
    const DWORD e = StatPath(path, status);
    if (error)
        *error = e;
    return e == ERROR_SUCCESS;
}

} // namespace

void FillFindData(TFindData& findData, std::string_view name, const TFileStatus& status) {
    findData.cFileName.assign(name);
    findData.dwFileAttributes = status.Attributes;
    findData.ftCreationTime = status.CreationTime;
    findData.ftLastAccessTime = status.LastAccessTime;
    findData.ftLastWriteTime = status.LastWriteTime;
    // Only the logical size is forced to 0 for a folder; its allocated size is still passed on
    // below.
    findData.SetFileSize(status.Kind == fkDirectory ? 0 : static_cast<int64_t>(status.Size));
    findData.AllocationSize = static_cast<int64_t>(status.AllocatedSize);
}

bool ReadFindData(const std::string& path, TFindData& findData, DWORD* error) {
    TFileStatus status;
    if (!StatEntry(path, status, error))
        return false;
    FillFindData(findData, ExtractFileName(path), status);
    return true;
}

bool QueryFileInformation(const std::string& path, TFileInformation& info, DWORD* error) {
    // Cleared before the read, so a failed query never leaves another file's values in `info`.
    info = TFileInformation{};
    TFileStatus status;
    if (!StatEntry(path, status, error))
        return false;
    info.dwFileAttributes = status.Attributes;
    info.Device = status.Device;
    info.FileIndex = status.Inode;
    info.nNumberOfLinks = status.LinkCount;
    info.AllocationSize = static_cast<int64_t>(status.AllocatedSize);
    return true;
}

namespace {

bool QueryAllocation(const std::string& path, int64_t& size, DWORD& error, bool refuseFolders) {
    size = 0;
    error = ERROR_SUCCESS;
    TFileInformation info;
    if (!QueryFileInformation(path, info, &error))
        return false;
    // Tested after the status was read, so a missing path reports its own code and only an
    // existing folder gets ERROR_ACCESS_DENIED.
    if (refuseFolders && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = ERROR_ACCESS_DENIED;
        return false;
    }
    size = info.AllocationSize;
    return true;
}

} // namespace

bool QueryCompressedFileSize(const std::string& path, int64_t& size, DWORD& error) {
    return QueryAllocation(path, size, error, false);
}

bool QueryStandardAllocation(const std::string& path, int64_t& allocationSize, DWORD& error) {
    return QueryAllocation(path, allocationSize, error, true);
}

bool GetLinkCountByPath(const std::string& path, uint16_t& linkCount) {
    linkCount = 0;
    TFileInformation info;
    if (!QueryFileInformation(path, info))
        return false;
    // A plain cast would turn 65536 links into 0, so larger counts stop at 65535.
    linkCount = info.nNumberOfLinks >= 65536 ? 65535 : static_cast<uint16_t>(info.nNumberOfLinks);
    return true;
}

} // namespace bh
