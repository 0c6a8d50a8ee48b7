#include "fileops/temp_folder_items.h"

#include "platform/directory_enumerator.h"
#include "platform/user_account.h"

namespace bh {

DWORD SelectOwnTempFolderItems(const std::string& folder, uint32_t uid, std::vector<TTempFolderItem>& items) {
    items.clear();
    TUniqueFd fd;
    if (DWORD e = OpenDirectory(folder, fd))
        return e;
    TDirectoryEnumerator enumerator;
    DWORD e = enumerator.List(fd.Get());
    for (const TDirectoryEntry& entry : enumerator.Entries()) {
        if (entry.StatError != ERROR_SUCCESS ||
            (entry.Status.Kind != fkFile && entry.Status.Kind != fkDirectory))
            continue;
        uint32_t owner = 0;
        if (GetOwnerIdAt(fd.Get(), entry.Name.data(), owner) != ERROR_SUCCESS || owner != uid)
            continue;
        TEntryIdentity identity = EntryIdentityOf(entry.Status);
        CompleteEntryIdentityAt(fd.Get(), entry.Name.data(), identity);
        items.push_back({.Name = std::string(entry.Name),
                         .IsFolder = entry.Status.Kind == fkDirectory,
                         .Identity = identity});
    }
    return e;
}

} // namespace bh
