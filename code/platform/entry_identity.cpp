#include "platform/entry_identity.h"

#include <algorithm>
#include <cstddef>
#include <fcntl.h>

namespace bh {

namespace {

bool IsEmptyTime(const FILETIME& time) {
    return time.dwLowDateTime == 0 && time.dwHighDateTime == 0;
}

// The file handle the kernel gives the entry holds its inode generation (on
// ext4, tmpfs, xfs, btrfs ...): a fold of its bytes stands for it. 0 when
// the file system gives no handle.
uint64_t HandleGenerationAt(int dirFd, const char* name) {
    // The handle's bytes follow its header in one buffer; they are read from
    // the buffer, not through the header's zero-length array.
    alignas(file_handle) unsigned char storage[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<file_handle*>(storage);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(dirFd, name, handle, &mountId, *name == '\0' ? AT_EMPTY_PATH : 0) != 0)
        return 0;
    const unsigned char* bytes = storage + offsetof(file_handle, f_handle);
    const unsigned count = std::min<unsigned>(handle->handle_bytes, MAX_HANDLE_SZ);
    uint64_t fold = 14695981039346656037ull ^ static_cast<uint32_t>(handle->handle_type);
    for (unsigned i = 0; i < count; ++i)
        fold = (fold ^ bytes[i]) * 1099511628211ull;
    return fold == 0 ? 1 : fold;
}

} // namespace

bool TEntryIdentity::SameEntry(const TEntryIdentity& found) const {
    return Kind == found.Kind && Device == found.Device && Inode == found.Inode &&
           (IsEmptyTime(BirthTime) || BirthTime == found.BirthTime) &&
           (Generation == 0 || Generation == found.Generation);
}

TEntryIdentity EntryIdentityOf(const TFileStatus& status) {
    TEntryIdentity identity;
    identity.Kind = status.Kind;
    identity.Device = status.Device;
    identity.Inode = status.Inode;
    identity.BirthTime = status.CreationTime;
    return identity;
}

void CompleteEntryIdentityAt(int dirFd, const char* name, TEntryIdentity& identity) {
    if (IsEmptyTime(identity.BirthTime))
        identity.Generation = HandleGenerationAt(dirFd, name);
}

DWORD ReadEntryIdentityAt(int dirFd, const char* name, TEntryIdentity& identity) {
    TFileStatus status;
    if (const DWORD error = StatAt(dirFd, name, status))
        return error;
    identity = EntryIdentityOf(status);
    CompleteEntryIdentityAt(dirFd, name, identity);
    return ERROR_SUCCESS;
}

} // namespace bh
