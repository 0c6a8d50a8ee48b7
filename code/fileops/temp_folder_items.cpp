#include "fileops/temp_folder_items.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"

namespace bh {

namespace {

constexpr uint32_t kStickyBit = 01000;
constexpr uint32_t kWritableByOthers = 02;

// A folder anybody may write into is shared by its nature (the X and ICE
// socket folders), whoever created it.
bool IsSharedFolder(const TFileStatus& status) {
    return status.Kind == fkDirectory && (status.Mode & (kStickyBit | kWritableByOthers)) != 0;
}

// The private /tmp of a service systemd or snapd runs: the service's files,
// which it sees under another name in a mount namespace of its own.
bool IsServicePrivateFolder(std::string_view name) {
    return name.starts_with("systemd-private-") || name == "snap-private-tmp";
}

// ".X0-lock": the display a running X server claims.
bool IsDisplayLock(std::string_view name) {
    return name.size() > 7 && name.starts_with(".X") && name.ends_with("-lock");
}

} // namespace

DWORD SelectOwnTempFolderItems(const std::string& folder, uint32_t uid, std::vector<TListedItem>& items) {
    int64_t entryCount = 0;
    return SelectOwnTempFolderItems(folder, uid, items, entryCount);
}

DWORD SelectOwnTempFolderItems(const std::string& folder, uint32_t uid, std::vector<TListedItem>& items,
                               int64_t& entryCount) {
    items.clear();
    entryCount = 0;
    TUniqueFd fd;
    if (DWORD e = OpenDirectory(folder, fd))
        return e;
    return SelectOwnTempFolderItemsIn(fd.Get(), uid, items, entryCount);
}

DWORD SelectOwnTempFolderItemsIn(int folderFd, uint32_t uid, std::vector<TListedItem>& items,
                                 int64_t& entryCount, TUntakenEntries* untaken) {
    items.clear();
    entryCount = 0;
    TDirectoryEnumerator enumerator;
    DWORD e = enumerator.List(folderFd);
    for (const TDirectoryEntry& entry : enumerator.Entries()) {
        // Another user's entries and the system's are expected there, and not told.
        if (const std::optional<TUntaken> kind = UntakenOf(entry, uid);
            untaken && kind && *kind != TUntaken::utOtherUser)
            untaken->Add(*kind);
        if (entry.StatError != ERROR_SUCCESS ||
            (entry.Status.Kind != fkFile && entry.Status.Kind != fkDirectory) ||
            IsSharedFolder(entry.Status) || IsServicePrivateFolder(entry.Name) || IsDisplayLock(entry.Name))
            continue;
        if (entry.Status.OwnerId != uid)
            continue;
        TEntryIdentity identity = EntryIdentityOf(entry.Status);
        CompleteEntryIdentityAt(folderFd, entry.Name.data(), identity);
        items.push_back({.Name = std::string(entry.Name),
                         .IsFolder = entry.Status.Kind == fkDirectory,
                         .Identity = identity,
                         .Size = entry.Status.Size,
                         .LastWriteTime = entry.Status.LastWriteTime,
                         .ChangeTime = entry.Status.ChangeTime});
    }
    if (e == ERROR_SUCCESS)
        entryCount = static_cast<int64_t>(enumerator.Entries().size());
    return e;
}

} // namespace bh
