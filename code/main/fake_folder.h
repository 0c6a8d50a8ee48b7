#pragma once
// The loose-files node of the folder tree: the files of a folder that also
// has subfolders, shown under one extra node named "(2 files)". It belongs to
// the node record that shows it, never to the scan tree: it holds clones of
// the files, reads its folder totals live from the real folder, and never
// enumerates anything. It must go before the scan tree does.

#include "scan/indexed_folder.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bh {

class TFakeFolder : public TIndexedFolder {
public:
    // Clones Files in their order; a folder of Folder's parent and root,
    // initialised, with Folder's full path and attributes, summed by Reset.
    TFakeFolder(TIndexedFolder* folder, std::span<TIndexedFile* const> files);
    ~TFakeFolder() override;

    // The entry as a loose-files node, or null.
    static TFakeFolder* From(TIndexedFile* entry);
    static const TFakeFolder* From(const TIndexedFile* entry);

    // "(1 file)", else "(%.0f files)": the count without digit grouping.
    static std::string NameOf(size_t fileCount);

    TIndexedFolder* GetFolder() const { return fFolder; }
    // The held clones, in their order.
    const std::vector<TIndexedFilePtr>& GetHeldFiles() const { return fFiles; }
    size_t GetFileCount() const { return fFiles.size(); }

    double GetPercentOfParent() const override;
    bool GetIsCompressed() const override;
    int64_t GetPotentialReclaimableSize() const override;
    // Its own values again from the held files; reads nothing from disk.
    void Reset() override;
    int64_t GetTotalAllocatedFolderSize() const override;
    int64_t GetTotalCompressedNumber() const override;
    int64_t GetTotalFileNumber() const override;
    int64_t GetTotalFolderNumber() const override;
    int64_t GetTotalFolderSize() const override;
    int64_t GetThisFolderSize() const override;
    int64_t GetThisAllocatedSize() const override;
    // Refuses a folder (null); a file joins the held files, outside every
    // total of the scan tree.
    TIndexedFile* AddChild(const TFindData& findFileData, int64_t compressedSize) override;
    // Nothing: it is made initialised and never lists its folder.
    void CheckInitialize() override {}

private:
    TIndexedFolder* fFolder;
    std::vector<TIndexedFilePtr> fFiles;
    int64_t fReclaimableSize = 0;
};

} // namespace bh
