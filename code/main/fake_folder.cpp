/*
 * Presents clones of a folder's files as one folder entry. Reset sums the clones into the entry's
 * own name, size, times and file count; it runs at the end of the constructor and again after
 * AddChild takes in a file. The folder totals are not stored but asked of fFolder on each call,
 * except the file and subfolder counts, so fFolder has to outlive this object.
 */
#include "main/fake_folder.h"

#include "foundation/file_time_helpers.h"
#include "platform/find_data.h"

#include <cstdio>
#include <typeinfo>

namespace bh {

TFakeFolder::TFakeFolder(TIndexedFolder* folder, std::span<TIndexedFile* const> files)
    : TIndexedFolder(folder->GetParent(), folder->GetRootFolder(), nullptr, 0), fFolder(folder) {
    // Created initialised: CheckInitialize has nothing to list.
    SetIsInitialized(true);
    fFiles.reserve(files.size());
    for (TIndexedFile* file : files)
        fFiles.push_back(file->Clone());
    SetFullPath(folder->GetFullPath());
    SetWin32ActionsSafe(folder->GetWin32ActionsSafe());
    // Comes last because it reads fFiles and fFolder, which must be filled by now.
    Reset();
}

TFakeFolder::~TFakeFolder() = default;

TFakeFolder* TFakeFolder::From(TIndexedFile* entry) {
    TIndexedFolder* folder = entry ? entry->AsFolder() : nullptr;
    // The exact type is compared, so an ordinary folder gives null, and so would a class derived
    // from this one.
    return folder && typeid(*folder) == typeid(TFakeFolder) ? static_cast<TFakeFolder*>(folder) : nullptr;
}

const TFakeFolder* TFakeFolder::From(const TIndexedFile* entry) {
    return From(const_cast<TIndexedFile*>(entry));
}

std::string TFakeFolder::NameOf(size_t fileCount) {
    if (fileCount == 1)
        return "(1 file)";
    char text[48];
    // The buffer holds even the largest 64-bit count: 20 digits and the 8 characters around them.
    std::snprintf(text, sizeof text, "(%.0f files)", static_cast<double>(fileCount));
    return text;
}

double TFakeFolder::GetPercentOfParent() const {
    if (!fFolder)
        return 1.0;
    const int64_t folderTotal = fFolder->GetTotalAllocatedFolderSize();
    // A folder total of zero would divide by zero. Otherwise the result is a fraction, not a
    // percentage: 30 bytes allocated out of 120 give 0.25.
    if (GetSize() == 0 || folderTotal == 0)
        return 0;
    return static_cast<double>(GetAllocatedSize()) / static_cast<double>(folderTotal);
}

bool TFakeFolder::GetIsCompressed() const {
    return fFolder->GetIsCompressed();
}

int64_t TFakeFolder::GetPotentialReclaimableSize() const {
    return fReclaimableSize;
}

// Starts again from zero instead of adding to the old sums, so it can be repeated without counting
// a file twice. Each of the three times becomes the latest among the files, taken separately, so
// they may come from different files; with no files they stay zero.
void TFakeFolder::Reset() {
    TFindData own;
    own.cFileName = NameOf(fFiles.size());
    own.dwFileAttributes = fFolder->GetAttributes();
    own.ftCreationTime = own.ftLastAccessTime = own.ftLastWriteTime = FILETIME{0, 0};
    int64_t size = 0, allocated = 0, reclaimable = 0;
    bool compressed = false;
    for (const TIndexedFilePtr& file : fFiles) {
        size += file->GetSize();
        allocated += file->GetAllocatedSize();
        reclaimable += file->GetPotentialReclaimableSize();
        FILETIME created = file->GetCreationTime(), accessed = file->GetLastAccessTime(),
                 written = file->GetLastWriteTime();
        if (IsFileTimeLater(created, own.ftCreationTime))
            own.ftCreationTime = created;
        if (IsFileTimeLater(accessed, own.ftLastAccessTime))
            own.ftLastAccessTime = accessed;
        if (IsFileTimeLater(written, own.ftLastWriteTime))
            own.ftLastWriteTime = written;
        compressed = compressed || file->GetIsCompressed();
    }
    // The entry's size is the sum of the files' sizes, while their allocated sizes go separately
    // to ReloadEntry: files of 10 and 20 bytes give 30 here.
    own.SetFileSize(size);
    // No tree: the name stays the node's own, nothing is measured on disk.
    ReloadEntry(&own, -1, allocated, nullptr);
    SetFlag(kIsCompressed, compressed);
    fReclaimableSize = reclaimable;
    SetThisFolderFileNumber(static_cast<int64_t>(fFiles.size()));
    SetThisFolderSubfolderNumber(0);
}

int64_t TFakeFolder::GetTotalAllocatedFolderSize() const {
    return fFolder->GetThisAllocatedSize();
}
int64_t TFakeFolder::GetTotalCompressedNumber() const {
    return fFolder->GetTotalCompressedNumber();
}
int64_t TFakeFolder::GetTotalFileNumber() const {
    return static_cast<int64_t>(fFiles.size());
}
int64_t TFakeFolder::GetTotalFolderNumber() const {
    return 0;
}
int64_t TFakeFolder::GetTotalFolderSize() const {
    return fFolder->GetThisFolderSize();
}
int64_t TFakeFolder::GetThisFolderSize() const {
    return fFolder->GetThisFolderSize();
}
int64_t TFakeFolder::GetThisAllocatedSize() const {
    return fFolder->GetThisAllocatedSize();
}

TIndexedFile* TFakeFolder::AddChild(const TFindData& findFileData, int64_t compressedSize) {
    if (findFileData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return nullptr;
    // The new file is created with the real folder as its parent argument, but fFiles owns it. The
    // pointer returned below is therefore only borrowed and ends with this node.
    fFiles.push_back(TIndexedFile::Create(fFolder, &findFileData, compressedSize));
    Reset();
    return fFiles.back().get();
}

} // namespace bh
