#include "platform/find_data.h"

#include "platform/file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace bh {

namespace {

bool StatEntry(const std::string& path, struct statx& st, DWORD* error) {
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_BASIC_STATS | STATX_BTIME, &st) == 0)
        return true;
    int code = errno;
    if (error)
        *error = Win32ErrorFromErrno(code, code == ENOENT && !DirectoryExists(ExtractFileDir(path)));
    return false;
}

FILETIME ToFileTime(const struct statx_timestamp& t) {
    return FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}

DWORD SynthesizedAttributes(const struct statx& st, const std::string& name) {
    DWORD attributes = 0;
    if (S_ISDIR(st.stx_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISLNK(st.stx_mode))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (S_ISREG(st.stx_mode) && st.stx_blocks * 512 < st.stx_size)
        attributes |= FILE_ATTRIBUTE_SPARSE_FILE;
    if (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_COMPRESSED)
        attributes |= FILE_ATTRIBUTE_COMPRESSED;
    if (!name.empty() && name[0] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (!(st.stx_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

} // namespace

bool ReadFindData(const std::string& path, TFindData& findData, DWORD* error) {
    struct statx st {};
    if (!StatEntry(path, st, error))
        return false;
    findData.cFileName = ExtractFileName(path);
    findData.dwFileAttributes = SynthesizedAttributes(st, findData.cFileName);
    findData.ftCreationTime = (st.stx_mask & STATX_BTIME) ? ToFileTime(st.stx_btime) : FILETIME{};
    findData.ftLastAccessTime = ToFileTime(st.stx_atime);
    findData.ftLastWriteTime = ToFileTime(st.stx_mtime);
    findData.SetFileSize(S_ISDIR(st.stx_mode) ? 0 : static_cast<int64_t>(st.stx_size));
    findData.AllocationSize = static_cast<int64_t>(st.stx_blocks) * 512;
    return true;
}

bool QueryFileInformation(const std::string& path, TFileInformation& info, DWORD* error) {
    info = TFileInformation{};
    struct statx st {};
    if (!StatEntry(path, st, error))
        return false;
    info.dwFileAttributes = SynthesizedAttributes(st, ExtractFileName(path));
    info.Device = makedev(st.stx_dev_major, st.stx_dev_minor);
    info.FileIndex = st.stx_ino;
    info.nNumberOfLinks = st.stx_nlink;
    info.AllocationSize = static_cast<int64_t>(st.stx_blocks) * 512;
    return true;
}

namespace {

bool QueryAllocation(const std::string& path, int64_t& size, DWORD& error, bool refuseFolders) {
    size = 0;
    error = ERROR_SUCCESS;
    TFileInformation info;
    if (!QueryFileInformation(path, info, &error))
        return false;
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
    linkCount = info.nNumberOfLinks >= 65536 ? 65535 : static_cast<uint16_t>(info.nNumberOfLinks);
    return true;
}

} // namespace bh
