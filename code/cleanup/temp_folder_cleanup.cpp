#include "cleanup/temp_folder_cleanup.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/user_account.h"

#include <set>
#include <utility>

namespace bh {

namespace {

// Deep enough for any real temporary tree; a deeper one is counted to here.
constexpr int kMaxWalkDepth = 256;

std::string WithoutTrailingSeparator(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

class TTotalsWalk {
public:
    TTotalsWalk(const std::function<bool()>& isCancelled, TTempFolderTotals& totals)
        : fIsCancelled(isCancelled), fTotals(totals) {}

    void Add(const TFileStatus& status) {
        if (status.Kind == fkDirectory) {
            fTotals.Size += static_cast<int64_t>(status.AllocatedSize);
            return;
        }
        ++fTotals.Files;
        // Hard links take their space once.
        if (status.LinkCount > 1 && !fLinks.insert({status.Device, status.Inode}).second)
            return;
        fTotals.Size += static_cast<int64_t>(status.AllocatedSize);
    }

    void Contents(int dirFd, int depth) {
        if (depth >= kMaxWalkDepth || fTotals.Cancelled)
            return;
        if (fIsCancelled && fIsCancelled()) {
            fTotals.Cancelled = true;
            return;
        }
        std::vector<std::string> subfolders;
        {
            TDirectoryEnumerator enumerator;
            enumerator.List(dirFd);
            for (const TDirectoryEntry& entry : enumerator.Entries()) {
                if (entry.StatError != ERROR_SUCCESS || entry.IsMountPoint)
                    continue;
                Add(entry.Status);
                if (entry.Status.Kind == fkDirectory)
                    subfolders.emplace_back(entry.Name);
            }
        }
        for (const std::string& name : subfolders) {
            TUniqueFd child;
            if (OpenDirectoryAt(dirFd, name.c_str(), child) == ERROR_SUCCESS)
                Contents(child.Get(), depth + 1);
        }
    }

private:
    const std::function<bool()>& fIsCancelled;
    TTempFolderTotals& fTotals;
    std::set<std::pair<uint64_t, uint64_t>> fLinks;
};

} // namespace

std::string TempItemPath(const std::string& folder, const TTempFolderItem& item) {
    return folder == "/" ? "/" + item.Name : folder + "/" + item.Name;
}

TTempCleanupSelection SelectTempCleanupItems(const std::string& folder, uint32_t uid,
                                             const THeldPaths& held) {
    TTempCleanupSelection selection;
    selection.Folder = WithoutTrailingSeparator(folder);
    std::vector<TTempFolderItem> own;
    selection.Error = SelectOwnTempFolderItems(selection.Folder, uid, own);
    TUniqueFd fd;
    TDirectoryEnumerator enumerator;
    if (OpenDirectory(selection.Folder, fd) == ERROR_SUCCESS &&
        enumerator.List(fd.Get(), TListingDetail::NamesAndTypes) == ERROR_SUCCESS)
        selection.EntryCount = static_cast<int64_t>(enumerator.Entries().size());
    for (TTempFolderItem& item : own) {
        if (held.IsAtOrBelowHeld(TempItemPath(selection.Folder, item)))
            ++selection.HeldCount;
        else
            selection.Items.push_back(std::move(item));
    }
    return selection;
}

bool VerifyTempItem(const std::string& folder, const TTempFolderItem& item, uint32_t uid) {
    TUniqueFd fd;
    if (OpenDirectory(WithoutTrailingSeparator(folder), fd) != ERROR_SUCCESS)
        return false;
    TEntryIdentity found;
    uint32_t owner = 0;
    if (ReadEntryIdentityAt(fd.Get(), item.Name.c_str(), found) != ERROR_SUCCESS ||
        GetOwnerIdAt(fd.Get(), item.Name.c_str(), owner) != ERROR_SUCCESS)
        return false;
    const TFileKind kind = item.IsFolder ? fkDirectory : fkFile;
    return owner == uid && found.Kind == kind && item.Identity.SameEntry(found);
}

bool IsFolderWithoutEntries(const std::string& folder) {
    TUniqueFd fd;
    if (OpenDirectory(WithoutTrailingSeparator(folder), fd) != ERROR_SUCCESS)
        return false;
    TDirectoryEnumerator enumerator;
    if (enumerator.List(fd.Get(), TListingDetail::NamesAndTypes) != ERROR_SUCCESS)
        return false;
    return enumerator.Entries().empty();
}

TTempFolderTotals MeasureTempCleanupItems(const TTempCleanupSelection& selection,
                                          const std::function<bool()>& isCancelled) {
    TTempFolderTotals totals;
    TUniqueFd fd;
    if ((totals.Error = OpenDirectory(selection.Folder, fd)) != ERROR_SUCCESS)
        return totals;
    TTotalsWalk walk(isCancelled, totals);
    for (const TTempFolderItem& item : selection.Items) {
        if (totals.Cancelled)
            break;
        TFileStatus status;
        // The item as it is now; one that changed its identity is not counted.
        if (StatAt(fd.Get(), item.Name.c_str(), status) != ERROR_SUCCESS ||
            status.Inode != item.Identity.Inode || status.Device != item.Identity.Device)
            continue;
        walk.Add(status);
        if (status.Kind != fkDirectory)
            continue;
        TUniqueFd child;
        if (OpenDirectoryAt(fd.Get(), item.Name.c_str(), child) == ERROR_SUCCESS)
            walk.Contents(child.Get(), 1);
    }
    return totals;
}

} // namespace bh
