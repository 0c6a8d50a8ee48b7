#include "main/folder_read_moments.h"

#include "scan/indexed_folder.h"

#include <vector>

namespace bh {

void TFolderReadMoments::StartScan(uint64_t moment) {
    fScanStart = moment;
    fMoments.clear();
}

void TFolderReadMoments::ReadAgain(TIndexedFolder* folder, TFolderRefreshScope scope, uint64_t moment) {
    if (scope == TFolderRefreshScope::frsOwnEntries) {
        // The subfolders it keeps are not read again: they keep what they
        // took; those it gains are read after `moment`.
        const uint64_t below = OfFoldersBelow(folder);
        std::vector<TIndexedFile*> files;
        std::vector<TIndexedFolder*> folders;
        folder->GetChildrenSnapshot(files, folders);
        for (const TIndexedFolder* subfolder : folders)
            fMoments.try_emplace(subfolder, TMoments{below, below});
    }
    fMoments[folder] = {moment, moment};
}

uint64_t TFolderReadMoments::Of(const TIndexedFolder* folder) const {
    if (auto found = fMoments.find(folder); found != fMoments.end())
        return found->second.Own;
    return OfFoldersBelow(folder->GetParent());
}

uint64_t TFolderReadMoments::OfFoldersBelow(const TIndexedFolder* parent) const {
    for (const TIndexedFolder* folder = parent; folder && !fMoments.empty(); folder = folder->GetParent())
        if (auto found = fMoments.find(folder); found != fMoments.end())
            return found->second.Below;
    return fScanStart;
}

uint64_t TFolderReadMoments::OfSubfolder(const TIndexedFolder* subfolder, uint64_t belowParent) const {
    if (fMoments.empty())
        return belowParent;
    auto found = fMoments.find(subfolder);
    return found != fMoments.end() ? found->second.Own : belowParent;
}

} // namespace bh
