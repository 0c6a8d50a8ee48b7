#pragma once
// The folder tree's twelve columns: captions, widths, alignment, the texts of
// their cells and the keys they sort by. The column index is its identity
// everywhere (sort column, options, export).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bh {

class TIndexedFile;
class TIndexedFolder;

enum TFolderTreeColumn : int32_t {
    ftcName = 0,
    ftcSizeChange = 1,
    ftcSize = 2,
    ftcAllocatedSize = 3,
    ftcFiles = 4,
    ftcFolders = 5,
    ftcPercentOfParent = 6,
    ftcCreated = 7,
    ftcModified = 8,
    ftcAccessed = 9,
    ftcType = 10,
    ftcPath = 11,
};
constexpr int32_t kFolderTreeColumnCount = 12;

enum class TColumnAlignment { caLeft, caRight, caCenter };
enum TSortDirection { sdAscending, sdDescending };

// The folder tree as the export takes it over.
struct TFolderTreePresentation {
    // Every column in display order from left to right, with its visibility.
    std::vector<std::pair<int32_t, bool>> DisplayOrder;
    int32_t SortColumn = -1; // -1: none
    bool SortDescending = false;
    // The tree leaves out folders without files.
    bool HidesEmptyFolders = false;
    // The selected folder, the parent of a selected file, else the scan root.
    TIndexedFolder* SelectedFolder = nullptr;
};

struct TFolderTreeColumnInfo {
    const char* Caption;
    int32_t Width;
    TColumnAlignment Alignment;
    bool InitiallyVisible;
    // The widest text the column commonly shows; the column starts wide
    // enough for it in the window's font. Null: the width is enough.
    const char* CommonText = nullptr;
};

// The column's definition; column must be 0..11.
const TFolderTreeColumnInfo& GetFolderTreeColumn(int32_t column);

// The direction a click on a column that is not the sort column starts with:
// ascending for "Name", "Type" and "Path", descending for every other.
TSortDirection DefaultSortDirection(int32_t column);

// A loaded comparison reference: the saved entry that matches an entry of the
// scan, or null. Empty while no reference is loaded.
using TCounterpartFunc = std::function<const TIndexedFile*(const TIndexedFile* entry)>;

struct TFolderTreeComparison {
    TCounterpartFunc MatchingEntry; // empty: no reference loaded
    bool DifferenceView = false;    // the view filter is fkDifference
};

// 0 without a reference; a loose-files node's own sizes against its
// counterpart's; any other entry through CompareEntrySizeChange.
int64_t NodeSizeChange(const TIndexedFile* entry, const TFolderTreeComparison& comparison);

// Whether the entry differs from its counterpart in the reference: the scan
// root always does, an entry without counterpart is new, a loose-files node
// compares its own sizes and file count; false without a reference.
bool EntryDiffersFromReference(const TIndexedFile* entry, const TIndexedFile* scanRoot,
                               const TFolderTreeComparison& comparison);

// The text of one cell. `name` and `description` are the node record's.
std::string FolderTreeCellText(int32_t column, const TIndexedFile* entry, const std::string& name,
                               const std::string& description, const TFolderTreeComparison& comparison);

// Sort keys: columns 0, 10 and 11 compare texts (ordinal, ASCII letters
// folded), column 6 a double, every other column a 64-bit number.
enum class TSortKeyKind { skText, skReal, skNumber };
TSortKeyKind SortKeyKindOf(int32_t column);
int64_t NumberSortKey(int32_t column, const TIndexedFile* entry, const TFolderTreeComparison& comparison);
double RealSortKey(const TIndexedFile* entry);

// The percentage of "% of Parent": Format "%.1f %%" with the user's decimal separator.
std::string FormatPercent(double fraction);

} // namespace bh
