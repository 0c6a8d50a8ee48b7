#pragma once
// Builds a scan tree from real folders for the tests, the way a listing of
// the disk does: every entry read with ReadFindData, hard links registered
// by inode.

#include "platform/find_data.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace bh::test {

inline TIndexedFile* AddFromDisk(TIndexedFolder* folder, const std::string& path) {
    TFindData data;
    TFileInformation info;
    if (!ReadFindData(path, data) || !QueryFileInformation(path, info))
        return nullptr;
    const bool linked = !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nNumberOfLinks > 1;
    if (!linked)
        return folder->AddChild(data, -1);
    return folder->AddChildEntry(
        data, {.AuthoritativeAllocatedSize = data.AllocationSize,
               .Identity = {folder->GetRootFolder()->GetVolumeSerialNumber(), info.FileIndex},
               .HardLinkCount = static_cast<uint16_t>(info.nNumberOfLinks),
               .ResolveHardLink = true});
}

// Lists `folder` (whose full path is on disk) and everything below it.
inline void ListFromDisk(TIndexedFolder* folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder->GetFullPath()))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        TIndexedFile* entry = AddFromDisk(folder, folder->GetFullPath() + "/" + name);
        if (entry && entry->IsFolder())
            ListFromDisk(entry->AsFolder());
    }
    folder->SetIsInitialized(true);
}

} // namespace bh::test
