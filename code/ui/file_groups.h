#pragma once
// The Qt-free part of the file-groups window: sets of files as groups of
// rows, their captions, columns and order, what a deletion leaves of them,
// and the checks before possible duplicates are deleted.
//
// A group keeps the index it was installed with for as long as the window
// shows it: sorting, and the removal of other groups, never change it, so a
// file row always finds its own group.

#include "scan/duplicate_match.h"
#include "ui/file_list_columns.h"
#include "ui/file_list_rows.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace bh {

class TIndexedFile;

enum TFileGroupColumn : int32_t {
    fgcFileName = 0,
    fgcFiles = 1,
    fgcSize = 2,
    fgcAllocatedSize = 3,
    fgcFolder = 4
};
constexpr int32_t kFileGroupColumnCount = 5;

const TListColumnInfo& GetFileGroupColumn(int32_t column);

// The groups a window shows: the rows of all their files and, per group
// index, the rows of that group in their first order, with the group's
// logical and allocated totals. Made where the groups are found (a task), so
// that the window only installs them.
struct TFileGroupsData {
    TFileListRowsPtr Rows;
    std::vector<std::vector<uint32_t>> Groups;
    std::vector<int64_t> Sizes;          // by group: SumOfSizes
    std::vector<int64_t> AllocatedSizes; // by group: SumOfAllocatedSizes

    // Groups of consecutive rows: group i holds `sizes[i]` rows.
    static TFileGroupsData FromSizes(TFileListRowsPtr rows, const std::vector<size_t>& sizes);
    // The sets of scan entries as rows, in their order (the caller holds a
    // lease on their tree); the links of one file count once in a set's totals.
    static TFileGroupsData FromEntries(const std::vector<std::vector<TIndexedFile*>>& sets);
};

// The shell's type description of a file name (for the file-type captions).
using TTypeDescriptionFunc = std::function<std::string(std::string_view fileName)>;

// The caption of a group from its first file and the match set: the
// extension and its type ("no extension" for none) for exactly dmExtension;
// the name and size for dmName with dmSize; the name for dmName; the size
// and the common name pattern for dmSize; otherwise "Group %d" with the
// group's position among its siblings. "" for a group without files.
std::string FileGroupCaption(TDuplicateMatches match, const TFileListRows& rows,
                             const std::vector<uint32_t>& files, int32_t position,
                             const TTypeDescriptionFunc& typeDescription);

// The sum of the logical sizes of the rows.
int64_t SumOfSizes(const TFileListRows& rows, const std::vector<uint32_t>& files);
// The sum of the rows' allocation, each physical file once (ChargedAllocatedSize).
int64_t SumOfAllocatedSizes(const TFileListRows& rows, const std::vector<uint32_t>& files);

// The text of a file row's cell ("" for the "Files" column; "Allocated
// Size" as the file list shows it).
std::string FileGroupFileCellText(const TFileListRows& rows, uint32_t row, int32_t column);
// "%s (shared allocation, %d links)" for more than one link, else the size alone.
std::string FormatGroupFileSize(int64_t size, uint16_t hardLinkCount);

// -1, 0 or 1 of two file rows of one group: the name with the letters A-Z
// folded, 1 each for "Files", the logical size, the allocated size, the
// folder's text.
int CompareFileGroupFiles(const TFileListRows& rows, uint32_t a, uint32_t b, int32_t column);

// One file of a deletion: its group's index, its row and its full path.
struct TGroupDeletionFile {
    uint32_t Group = 0;
    uint32_t Row = 0;
    std::string Path;
};

// What a deletion changed in one group.
struct TChangedFileGroup {
    uint32_t Group = 0;
    std::vector<uint32_t> Remaining; // in the group's order
    int64_t RemainingSize = 0;
    int64_t RemainingAllocatedSize = 0;
    // No file is left, or fewer than 2 of possible duplicates.
    bool Removed = false;
};

// The groups that lost files, in group order. `groups` are the groups as the
// deletion started (only those of the deleted files are read); `deleted`
// holds the paths the operation reports deleted (exact comparison).
std::vector<TChangedFileGroup> ReconcileGroupDeletion(const TFileListRows& rows,
                                                      const std::vector<std::vector<uint32_t>>& groups,
                                                      const std::vector<TGroupDeletionFile>& files,
                                                      const std::unordered_set<std::string>& deleted,
                                                      bool possibleCandidates);

// The answer of the check before possible duplicates are deleted.
struct TPossibleDuplicateVerdict {
    bool Allowed = false;
    std::string Caption; // of the box that tells why not; "" for no box
    std::string Text;
};

// The current size on disk of a path; -1 when it is missing or a folder.
using TCurrentFileSizeFunc = std::function<int64_t(const std::string& path)>;

// Every selected file must still have the size the scan recorded, and every
// group it belongs to must keep another file that does; paths compare
// exactly. `groups` are the window's current groups.
TPossibleDuplicateVerdict CheckPossibleDuplicateDeletion(const TFileListRows& rows,
                                                         const std::vector<std::vector<uint32_t>>& groups,
                                                         const std::vector<TGroupDeletionFile>& selected,
                                                         const TCurrentFileSizeFunc& currentSize);

} // namespace bh
