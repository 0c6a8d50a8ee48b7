#pragma once
// The rows of the result windows (the file lists and the file groups): a
// snapshot of scan entries, so that the scan tree may change or go while a
// window shows them. Built once and never changed, so a deletion's worker may
// read the rows while the window goes on with them.
//
// A row is small: its name lives in one text block of the list, its folder
// is an index into the list's table of folders (one text per folder, not one
// per row), and its times are FILETIME ticks shown only when drawn.

#include "platform/file_time.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh {

class TIndexedFile;

struct TFileData {
    const char* NameText = nullptr; // in the rows' name blocks
    int64_t Size = 0;
    // As displayed: the physical size for a hard-linked file.
    int64_t AllocatedSize = 0;
    // UTC FILETIME ticks; 0 for none and for a time that cannot be shown.
    uint64_t Created = 0;
    uint64_t Modified = 0;
    uint64_t Accessed = 0;
    uint32_t FolderIndex = 0; // into the rows' folders
    uint32_t Attributes = 0;
    uint16_t NameLength = 0;
    uint16_t HardLinkCount = 1;
    uint8_t Flags = kWin32ActionsSafe | kCarriesAllocation;

    // The entry can be addressed by its path.
    static constexpr uint8_t kWin32ActionsSafe = 1;
    // What deleting it would give back is not the rule's (see the rows'
    // PotentialReclaimableSize) but kept beside the rows.
    static constexpr uint8_t kOwnReclaimableSize = 2;
    // The entry's allocation counts in its folder's totals: it is no hard
    // link, or the name that carries its file's blocks.
    static constexpr uint8_t kCarriesAllocation = 4;

    std::string_view FileName() const { return {NameText, NameLength}; }
    bool IsFolder() const;
    bool Win32ActionsSafe() const { return (Flags & kWin32ActionsSafe) != 0; }
    // What the row adds to a total of allocated sizes: each physical file once.
    int64_t ChargedAllocatedSize() const { return (Flags & kCarriesAllocation) != 0 ? AllocatedSize : 0; }
};

static_assert(sizeof(TFileData) == 64, "a list row's record is one cache line");

// What a row is made of when it does not come from the scan tree.
struct TFileRowFields {
    std::string FileName;
    std::string ParentFolder;
    int64_t Size = 0;
    int64_t AllocatedSize = 0;
    int64_t PotentialReclaimableSize = 0;
    FILETIME Created;
    FILETIME Modified;
    FILETIME Accessed;
    uint32_t Attributes = 0;
    uint16_t HardLinkCount = 1;
    bool Win32ActionsSafe = true;
    bool CarriesAllocation = true;
};

class TFileListRows {
public:
    // The rows of the entries in their order, converted on the shared pool.
    // Each folder's path is read under that folder's lock; the caller holds
    // a lease on the tree.
    static std::shared_ptr<const TFileListRows> FromEntries(std::span<TIndexedFile* const> entries);
    static std::shared_ptr<const TFileListRows> FromFields(const std::vector<TFileRowFields>& rows);

    size_t Count() const { return fCount; }
    const TFileData& Row(size_t index) const { return fRows[index]; }
    std::string_view FileName(size_t index) const { return fRows[index].FileName(); }
    // The full path of the folder that holds the row's entry.
    const std::string& ParentFolder(size_t index) const { return fFolders[fRows[index].FolderIndex]; }
    // The folder and the name joined by one "/".
    std::string FullPath(size_t index) const;
    size_t FolderCount() const { return fFolders.size(); }
    // The full path of a folder of the table (TFileData::FolderIndex).
    const std::string& Folder(size_t folderIndex) const { return fFolders[folderIndex]; }
    // The position of each folder when the folders are sorted by their text,
    // the letters A-Z folded (worked out on first use; UI thread only).
    const std::vector<uint32_t>& FolderRanks() const;
    // What deleting the row's entry would give back: 0 for a hard-linked
    // file, else its allocated size; a folder's own total.
    int64_t PotentialReclaimableSize(size_t index) const;

    // Bytes held, for the memory figures.
    size_t MemoryUsed() const;

private:
    // Sets the row's reclaimable size: kept beside the rows when the rule
    // does not give it. Only while the rows are built.
    void SetPotentialReclaimableSize(size_t index, int64_t value,
                                     std::vector<std::pair<uint32_t, int64_t>>& own);

    // The records, allocated once without being written: each is made by
    // the task that fills it, so that no thread clears them all first.
    struct TRowsRelease {
        void operator()(TFileData* rows) const;
    };
    void AllocateRows(size_t count);

    std::unique_ptr<TFileData[], TRowsRelease> fRows;
    size_t fCount = 0;
    std::unordered_map<uint32_t, int64_t> fOwnReclaimableSizes;
    std::vector<std::unique_ptr<char[]>> fNameBlocks;
    size_t fNameBytes = 0;
    std::vector<std::string> fFolders;
    mutable std::vector<uint32_t> fFolderRanks;
};

using TFileListRowsPtr = std::shared_ptr<const TFileListRows>;

// A file time as a row keeps it: its ticks, or 0 when it would show as no
// time (none, or a time that no local date can hold). offsetSeconds is the
// local time's offset from UTC.
uint64_t ShownFileTimeTicks(const FILETIME& value, int64_t offsetSeconds);

} // namespace bh
