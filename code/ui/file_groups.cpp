/*
 * Turns sets of files into numbered groups of rows and answers what the window asks about them:
 * captions, cell texts, order and totals. FromEntries flattens the sets and lets FromSizes number
 * the rows, then replaces the totals so that links of one file count once. Around a deletion,
 * CheckPossibleDuplicateDeletion compares the selection with the disk beforehand, and
 * ReconcileGroupDeletion works out from the deleted paths what each touched group has left. Groups
 * are referred to by their index throughout, so callers must pass the same indexing to each step.
 */
#include "ui/file_groups.h"

#include "foundation/file_name_pattern.h"
#include "foundation/size_format.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "scan/duplicate_links.h"

#include <algorithm>
#include <map>

namespace bh {

namespace {

// In the order of TFileGroupColumn, whose values are the indexes.
const TListColumnInfo kColumns[kFileGroupColumnCount] = {
    {"Filename", 400, false, true},       {"Files", 60, true, false},   {"Size", 100, true, false},
    {"Allocated Size", 100, true, false}, {"Folder", 500, false, true},
};

// Compares instead of subtracting, since a 64-bit difference could overflow or lose its sign when
// narrowed to int.
int Sign(int64_t a, int64_t b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// The column must be 0 to kFileGroupColumnCount - 1; it is not checked here.
const TListColumnInfo& GetFileGroupColumn(int32_t column) {
    return kColumns[column];
}

// The sizes must not add up to more than the number of rows, because each numbered row is read for
// the totals.
TFileGroupsData TFileGroupsData::FromSizes(TFileListRowsPtr rows, const std::vector<size_t>& sizes) {
    TFileGroupsData data;
    data.Rows = std::move(rows);
    data.Groups.reserve(sizes.size());
    data.Sizes.reserve(sizes.size());
    data.AllocatedSizes.reserve(sizes.size());
    // The counter runs on across the groups: sizes 2 and 3 give the groups {0, 1} and {2, 3, 4}. A
    // size of 0 gives an empty group that still takes up an index.
    uint32_t next = 0;
    for (size_t size : sizes) {
        std::vector<uint32_t>& group = data.Groups.emplace_back(size);
        for (uint32_t& row : group)
            row = next++;
        data.Sizes.push_back(SumOfSizes(*data.Rows, group));
        data.AllocatedSizes.push_back(SumOfAllocatedSizes(*data.Rows, group));
    }
    return data;
}

TFileGroupsData TFileGroupsData::FromEntries(const std::vector<std::vector<TIndexedFile*>>& sets) {
    std::vector<TIndexedFile*> files;
    std::vector<size_t> sizes;
    size_t total = 0;
    for (const std::vector<TIndexedFile*>& set : sets)
        total += set.size();
    files.reserve(total);
    sizes.reserve(sets.size());
    for (const std::vector<TIndexedFile*>& set : sets) {
        // Files go in set by set, which makes member m of set g the row data.Groups[g][m]; the
        // loop over the totals below relies on it.
        files.insert(files.end(), set.begin(), set.end());
        sizes.push_back(set.size());
    }
    TFileGroupsData data = FromSizes(TFileListRows::FromEntries(files), sizes);
    // The links of one file in a set are that file once in the set's totals.
    for (size_t g = 0; g < sets.size(); ++g) {
        const std::vector<size_t> firstLinks = FirstLinkPositions(sets[g]);
        int64_t size = 0, allocated = 0;
        for (size_t m = 0; m < firstLinks.size(); ++m) {
            // A position that differs from m points to an earlier link of the same file. For the
            // positions {0, 1, 0} the third member is skipped and two files are counted.
            if (firstLinks[m] != m)
                continue;
            const TFileData& row = data.Rows->Row(data.Groups[g][m]);
            size += row.Size;
            // The repeated links in this set are already skipped, so a linked file counts here
            // with its whole allocation, and not with the share charged to this one row.
            allocated += row.HardLinkCount > 1 ? row.AllocatedSize : row.ChargedAllocatedSize();
        }
        data.Sizes[g] = size;
        data.AllocatedSizes[g] = allocated;
    }
    return data;
}

std::string FileGroupCaption(TDuplicateMatches match, const TFileListRows& rows,
                             const std::vector<uint32_t>& files, int32_t position,
                             const TTypeDescriptionFunc& typeDescription) {
    if (files.empty())
        return {};
    const TFileData& first = rows.Row(files.front());
    const std::string name(first.FileName());
    // The tests run from the narrowest match to the widest. This one needs exactly the extension
    // flag; an extension combined with name or size gets the caption of those instead.
    if (match == TDuplicateMatches{dmExtension}) {
        const std::string extension = ExtractFileExt(name);
        const std::string description =
            extension.empty() ? std::string("no extension") : (typeDescription ? typeDescription(name) : "");
        return ToDisplayName(extension) + " (" + description + ")";
    }
    if (match.Contains(dmName) && match.Contains(dmSize))
        return ToDisplayName(name) + " (" + FormatByteSize(first.Size) + ")";
    if (match.Contains(dmName))
        return ToDisplayName(name);
    // Files matched by size share it, so the first file's size speaks for the group, while the
    // names may differ and are reduced to their common pattern.
    if (match.Contains(dmSize)) {
        std::vector<std::string> names;
        names.reserve(files.size());
        for (uint32_t row : files)
            names.emplace_back(rows.FileName(row));
        return FormatByteSize(first.Size) + " (" + ToDisplayName(GetCommonFileNamePattern(names)) + ")";
    }
    return "Group " + std::to_string(position);
}

int64_t SumOfSizes(const TFileListRows& rows, const std::vector<uint32_t>& files) {
    int64_t total = 0;
    for (uint32_t row : files)
        total += rows.Row(row).Size;
    return total;
}

// Uses the charged size where the cells show AllocatedSize, so with hard links the cells of a
// group need not add up to its total.
int64_t SumOfAllocatedSizes(const TFileListRows& rows, const std::vector<uint32_t>& files) {
    int64_t total = 0;
    for (uint32_t row : files)
        total += rows.Row(row).ChargedAllocatedSize();
    return total;
}

std::string FormatGroupFileSize(int64_t size, uint16_t hardLinkCount) {
    std::string text = FormatByteSize(size);
    if (hardLinkCount > 1)
        return text + " (shared allocation, " + std::to_string(hardLinkCount) + " links)";
    return text;
}

std::string FileGroupFileCellText(const TFileListRows& rows, uint32_t row, int32_t column) {
    const TFileData& data = rows.Row(row);
    switch (column) {
    case fgcFileName:
        return ToDisplayName(data.FileName());
    case fgcSize:
        return FormatGroupFileSize(data.Size, data.HardLinkCount);
    case fgcAllocatedSize:
        return FormatAllocatedSizeWithLinks(data.AllocatedSize, data.HardLinkCount);
    case fgcFolder:
        return ToDisplayName(rows.ParentFolder(row));
    // The "Files" column ends up here, as it has no text for a single file.
    default:
        return {};
    }
}

// Rows that tie compare as 0, and so does every pair in a column without a case here; further
// ordering is up to the caller.
int CompareFileGroupFiles(const TFileListRows& rows, uint32_t a, uint32_t b, int32_t column) {
    switch (column) {
    case fgcFileName:
        return CompareTextAscii(rows.FileName(a), rows.FileName(b));
    case fgcSize:
        return Sign(rows.Row(a).Size, rows.Row(b).Size);
    case fgcAllocatedSize:
        return Sign(rows.Row(a).AllocatedSize, rows.Row(b).AllocatedSize);
    case fgcFolder:
        return CompareTextAscii(rows.ParentFolder(a), rows.ParentFolder(b));
    default:
        return 0;
    }
}

std::vector<TChangedFileGroup> ReconcileGroupDeletion(const TFileListRows& rows,
                                                      const std::vector<std::vector<uint32_t>>& groups,
                                                      const std::vector<TGroupDeletionFile>& files,
                                                      const std::unordered_set<std::string>& deleted,
                                                      bool possibleCandidates) {
    std::vector<TChangedFileGroup> changed;
    if (deleted.empty())
        return changed;
    // The deleted rows of each group the deletion touched.
    std::map<uint32_t, std::unordered_set<uint32_t>> deletedRows;
    // Files of an unknown group and files not reported as deleted are passed over, so a partly
    // failed deletion changes just the groups that really lost something.
    for (const TGroupDeletionFile& file : files)
        if (file.Group < groups.size() && deleted.count(file.Path))
            deletedRows[file.Group].insert(file.Row);
    // The map is ordered by group index, which gives the result its group order.
    for (const auto& [group, rowsGone] : deletedRows) {
        TChangedFileGroup change;
        change.Group = group;
        // Walking the original group keeps its order: {4, 5, 6} without row 5 leaves {4, 6}.
        for (uint32_t row : groups[group])
            if (!rowsGone.count(row)) {
                change.Remaining.push_back(row);
                change.RemainingSize += rows.Row(row).Size;
                change.RemainingAllocatedSize += rows.Row(row).ChargedAllocatedSize();
            }
        // A possible duplicate left alone duplicates nothing, so a pair that loses one file is
        // removed; in the other modes a group stays as long as it has one file.
        change.Removed = change.Remaining.empty() || (possibleCandidates && change.Remaining.size() < 2);
        changed.push_back(std::move(change));
    }
    return changed;
}

TPossibleDuplicateVerdict CheckPossibleDuplicateDeletion(const TFileListRows& rows,
                                                         const std::vector<std::vector<uint32_t>>& groups,
                                                         const std::vector<TGroupDeletionFile>& selected,
                                                         const TCurrentFileSizeFunc& currentSize) {
    std::unordered_set<std::string> selectedPaths;
    std::vector<uint32_t> touched;
    for (const TGroupDeletionFile& file : selected) {
        // The default verdict refuses the deletion with an empty caption, so no box is shown.
        if (file.Group >= groups.size())
            return {};
        // A missing file or a folder reports -1, which differs from any real size and so ends here
        // too.
        if (currentSize(file.Path) != rows.Row(file.Row).Size)
            return {false, "Possible duplicates changed",
                    "The selected file is missing or no longer has the size recorded by the scan:\r\n\r\n" +
                        file.Path + "\r\n\r\nRefresh the scan before deleting possible duplicates."};
        // The first loop must collect the whole selection before the second looks for survivors;
        // otherwise a file selected later could pass as the one that is kept.
        selectedPaths.insert(file.Path);
        if (std::find(touched.begin(), touched.end(), file.Group) == touched.end())
            touched.push_back(file.Group);
    }
    for (uint32_t group : touched) {
        // Looks for one file that is not selected and still has its recorded size on disk. With
        // two of three files selected, the third has to pass, or the deletion is refused. The path
        // test comes first, which spares the disk query for selected files.
        const bool keepsOne = std::any_of(groups[group].begin(), groups[group].end(), [&](uint32_t row) {
            const std::string path = rows.FullPath(row);
            return !selectedPaths.count(path) && currentSize(path) == rows.Row(row).Size;
        });
        if (!keepsOne)
            return {false, "Keep one file",
                    "Keep at least one current file from each possible duplicate set. The files were matched "
                    "only by filename and size, not by content."};
    }
    return {true, "", ""};
}

} // namespace bh
