/*
 * Turns a scan entry into the text of a tree cell and into the key its column sorts by. Both paths
 * branch on the column index and draw on the same small helpers for counts, sizes and
 * counterparts, so what is shown and what is sorted stay in step. A loose-files node is counted by
 * its folder's own numbers, any other folder by its totals. Nothing is kept between calls: the
 * reference to compare with comes in with each call, and an absent one shows as no difference.
 */
#include "main/folder_tree_columns.h"

#include "foundation/display_time.h"
#include "foundation/file_time_helpers.h"
#include "foundation/size_format.h"
#include "main/fake_folder.h"
#include "platform/locale_format.h"
#include "platform/text.h"
#include "scan/entry_comparison.h"
#include "scan/indexed_folder.h"

#include <cstdio>

namespace bh {

namespace {

using enum TColumnAlignment;

// The position in the table is the column index, so the rows must stay in the order of
// TFolderTreeColumn. A row too few would still compile and leave a null caption at the end.
const TFolderTreeColumnInfo kColumns[kFolderTreeColumnCount] = {
    {"Name", 350, caLeft, true},
    {"Size Change", 100, caRight, false, "+999.9 MB"},
    {"Size", 100, caRight, true, "999.9 MB"},
    // A file with hard links: its share and the number of links.
    {"Allocated Size", 100, caRight, true, "999.9 MB shared (99 links)"},
    {"Files", 120, caRight, true, "1,000,000"},
    {"Folders", 120, caRight, true, "100,000"},
    {"% of Parent", 100, caCenter, true, "100.0 %"},
    {"Created", 150, caRight, true},
    {"Modified", 150, caRight, true},
    {"Accessed", 150, caRight, true},
    {"Type", 70, caLeft, true, "Plain text document"},
    {"Path", 150, caLeft, true},
};

// The counterpart an entry is drawn and sorted against: only in the
// difference view with a reference loaded.
const TIndexedFile* DifferenceCounterpart(const TIndexedFile* entry,
                                          const TFolderTreeComparison& comparison) {
    // MatchingEntry is tested before it is called, because calling an empty std::function throws.
    if (!comparison.DifferenceView || !comparison.MatchingEntry)
        return nullptr;
    // May still be null with a reference loaded, when the entry has no match there. Callers then
    // show the plain count and sort by it.
    return comparison.MatchingEntry(entry);
}

// The file count of "Files" and the difference against the counterpart.
int64_t FileCountOf(const TIndexedFile* entry) {
    // The loose-files test comes first: such a node is a folder too and would otherwise be counted
    // by its total. A plain file counts as 1, which serves as its sort key, since its "Files" cell
    // stays blank.
    if (const TFakeFolder* fake = TFakeFolder::From(entry))
        return fake->GetThisFolderFileNumber();
    const TIndexedFolder* folder = entry->AsFolder();
    return folder ? folder->GetTotalFileNumber() : 1;
}

// Both sides must be counted the same way. A loose-files node with 7 files against a folder with 5
// files of its own and 40 in total gives 7 - 5 = 2; taking the total would give -33.
int64_t FileCountDifference(const TIndexedFile* entry, const TIndexedFile* counterpart) {
    const int64_t count = FileCountOf(entry);
    const TIndexedFolder* other = counterpart->AsFolder();
    if (!other)
        return 0;
    return count -
           (TFakeFolder::From(entry) ? other->GetThisFolderFileNumber() : other->GetTotalFileNumber());
}

int64_t FolderCountOf(const TIndexedFile* entry) {
    const TIndexedFolder* folder = entry->AsFolder();
    if (!folder)
        return 0;
    return TFakeFolder::From(entry) ? folder->GetThisFolderSubfolderNumber() : folder->GetTotalFolderNumber();
}

int64_t FolderCountDifference(const TIndexedFile* entry, const TIndexedFile* counterpart) {
    // A loose-files node stands for files alone, so its folder count never shows a difference.
    if (TFakeFolder::From(entry))
        return 0;
    const int64_t count = FolderCountOf(entry);
    const TIndexedFolder* other = counterpart->AsFolder();
    return other ? count - other->GetTotalFolderNumber() : count - 1;
}

// With a count of 12, a difference of 3 gives "12 (+3)", and 0 gives just "12". A negative
// difference gets no sign here, because the formatted number brings its own minus.
std::string CountWithDifference(int64_t count, int64_t difference) {
    std::string text = FormatCount(count);
    if (difference > 0)
        text += " (+" + FormatCount(difference) + ")";
    else if (difference < 0)
        text += " (" + FormatCount(difference) + ")";
    return text;
}

int64_t SizeOf(const TIndexedFile* entry) {
    const TIndexedFolder* folder = entry->AsFolder();
    return folder ? folder->GetTotalFolderSize() : entry->GetSize();
}

// One 64-bit number lets times be compared as plain integers, like the other number keys.
int64_t TimeKey(const FILETIME& time) {
    return FileTimeToInt64(time);
}

} // namespace

const TFolderTreeColumnInfo& GetFolderTreeColumn(int32_t column) {
    // There is no range check: an index outside the table reads past it.
    return kColumns[column];
}

TSortDirection DefaultSortDirection(int32_t column) {
    return column == ftcName || column == ftcType || column == ftcPath ? sdAscending : sdDescending;
}

int64_t NodeSizeChange(const TIndexedFile* entry, const TFolderTreeComparison& comparison) {
    if (!entry || !comparison.MatchingEntry)
        return 0;
    // DifferenceView is not asked here, unlike for the counts: the size change is worked out
    // whenever a reference is loaded.
    const TIndexedFile* counterpart = comparison.MatchingEntry(entry);
    if (const TFakeFolder* fake = TFakeFolder::From(entry)) {
        const TIndexedFolder* other = counterpart ? counterpart->AsFolder() : nullptr;
        // Without a matching folder the node's whole own size counts as the change.
        int64_t change = fake->GetThisFolderSize() - (other ? other->GetThisFolderSize() : 0);
        // Equal sizes can still take a different amount of disk space, so the allocated size
        // decides then. With 500 bytes on both sides and 4096 against 8192 allocated, the change
        // is -4096.
        if (change == 0)
            change = fake->GetThisAllocatedSize() - (other ? other->GetThisAllocatedSize() : 0);
        return change;
    }
    // The counterpart may be null here; the comparison is handed that as it is.
    return CompareEntrySizeChange(entry, counterpart);
}

std::string FormatPercent(double fraction) {
    char text[64];
    // The input is a fraction, not a percentage: 0.1234 becomes "12.3 %".
    std::snprintf(text, sizeof text, "%.1f %%", fraction * 100);
    std::string result = text;
    // The separator is put in as a string, so it need not be a single character. Text without a
    // dot is left as it is.
    if (size_t dot = result.find('.'); dot != std::string::npos)
        result.replace(dot, 1, UserFormatSettings().DecimalSeparator);
    return result;
}

std::string FolderTreeCellText(int32_t column, const TIndexedFile* entry, const std::string& name,
                               const std::string& description, const TFolderTreeComparison& comparison) {
    if (!entry)
        return {};
    const TIndexedFolder* folder = entry->AsFolder();
    switch (column) {
    case ftcName:
        return ToDisplayName(name);
    case ftcSizeChange:
        return FormatByteSize(NodeSizeChange(entry, comparison), true);
    case ftcSize:
        return FormatByteSize(SizeOf(entry));
    case ftcAllocatedSize:
        if (folder)
            return FormatByteSize(folder->GetTotalAllocatedFolderSize());
        // Only a file gets here, as folders returned above. For a hard-linked one the size shown
        // is its display share, followed by the number of links.
        if (entry->GetIsHardLinked()) {
            char text[48];
            std::snprintf(text, sizeof text, " shared (%d links)",
                          static_cast<int>(entry->GetHardLinkCount()));
            return FormatByteSize(entry->GetDisplayAllocatedSize()) + text;
        }
        return FormatByteSize(entry->GetAllocatedSize());
    case ftcFiles:
    case ftcFolders: {
        // Blank for a file, although the count helpers have a value for it.
        if (!folder)
            return {};
        const TIndexedFile* counterpart = DifferenceCounterpart(entry, comparison);
        if (column == ftcFiles)
            return CountWithDifference(FileCountOf(entry),
                                       counterpart ? FileCountDifference(entry, counterpart) : 0);
        return CountWithDifference(FolderCountOf(entry),
                                   counterpart ? FolderCountDifference(entry, counterpart) : 0);
    }
    case ftcPercentOfParent:
        return FormatPercent(entry->GetPercentOfParent());
    case ftcCreated:
        return FormatFileTimeForDisplay(entry->GetCreationTime());
    case ftcModified:
        return FormatFileTimeForDisplay(entry->GetLastWriteTime());
    case ftcAccessed:
        return FormatFileTimeForDisplay(entry->GetLastAccessTime());
    case ftcType:
        return description;
    case ftcPath:
        return entry->GetFullPath();
    default:
        return {};
    }
}

// Tells the sorter which key to ask for: the entry's texts, RealSortKey or NumberSortKey. The text
// columns are the same three that start ascending.
TSortKeyKind SortKeyKindOf(int32_t column) {
    if (column == ftcName || column == ftcType || column == ftcPath)
        return TSortKeyKind::skText;
    return column == ftcPercentOfParent ? TSortKeyKind::skReal : TSortKeyKind::skNumber;
}

// The entry must not be null here, while FolderTreeCellText accepts null and gives an empty text.
int64_t NumberSortKey(int32_t column, const TIndexedFile* entry, const TFolderTreeComparison& comparison) {
    const TIndexedFolder* folder = entry->AsFolder();
    switch (column) {
    case ftcSizeChange:
        // Without a reference each change would be 0 and the order meaningless, so the column
        // sorts by size instead.
        return comparison.MatchingEntry ? NodeSizeChange(entry, comparison) : SizeOf(entry);
    case ftcSize:
        return SizeOf(entry);
    case ftcAllocatedSize:
        return folder ? folder->GetTotalAllocatedFolderSize() : entry->GetDisplayAllocatedSize();
    case ftcFiles: {
        const TIndexedFile* counterpart = DifferenceCounterpart(entry, comparison);
        // In the difference view the difference is the key, not the count. An entry without a
        // counterpart sorts by its full count: a folder new with 10 files ranks like one that
        // gained 10.
        return counterpart ? FileCountDifference(entry, counterpart) : FileCountOf(entry);
    }
    case ftcFolders: {
        const TIndexedFile* counterpart = DifferenceCounterpart(entry, comparison);
        return counterpart ? FolderCountDifference(entry, counterpart) : FolderCountOf(entry);
    }
    case ftcCreated:
        return TimeKey(entry->GetCreationTime());
    case ftcModified:
        return TimeKey(entry->GetLastWriteTime());
    case ftcAccessed:
        return TimeKey(entry->GetLastAccessTime());
    // Text columns and "% of Parent" have no number key; 0 makes all their entries equal.
    default:
        return 0;
    }
}

// The unrounded fraction is the key, so 0.1234 and 0.1231 keep their order though both cells read
// "12.3 %".
double RealSortKey(const TIndexedFile* entry) {
    return entry->GetPercentOfParent();
}

} // namespace bh
