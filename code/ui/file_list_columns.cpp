/*
 * Supplies the file list's columns, cell texts and row order. Sorting rearranges a vector of row
 * numbers and leaves the rows themselves alone; numeric columns compare a key read from each row,
 * folders compare by rank, and names go through precomputed 16-byte keys. CompareFileListRows
 * gives the order of two single rows and has to agree with SortFileListRows column by column, so a
 * change to one needs the same change in the other.
 */
#include "ui/file_list_columns.h"

#include "foundation/display_time.h"
#include "foundation/parallel_sort.h"
#include "foundation/size_format.h"
#include "platform/text.h"

namespace bh {

namespace {

// Looked up by column number without a range check, so the order must match the column enum.
const TListColumnInfo kColumns[kFileListColumnCount] = {
    {"Filename", 400, false, true}, {"Size", 100, true, false},     {"Allocated Size", 100, true, false},
    {"Created", 120, true, false},  {"Modified", 120, true, false}, {"Accessed", 120, true, false},
    {"Folder", 500, false, true},
};

int Sign(int64_t a, int64_t b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::string TimeText(uint64_t ticks) {
    // A time of zero shows as an empty cell instead of a date.
    return ticks == 0 ? std::string() : FormatFileTimeForDisplay(FileTimeFromTicks(ticks));
}

// Descending swaps the arguments and does not negate the result: a negated "less" would call equal
// keys less than each other, which a sort must not be told.
template <typename Key> void SortBy(std::vector<uint32_t>& order, bool ascending, const Key& key) {
    if (ascending)
        ParallelSort(order, [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    else
        ParallelSort(order, [&](uint32_t a, uint32_t b) { return key(b) < key(a); });
}

// The first 16 bytes of a name with the letters a-z upper-cased, as two
// numbers that order as CompareTextAscii orders those bytes (a shorter name
// is padded with zero bytes, which no name holds).
struct TNameKey {
    uint64_t High = 0;
    uint64_t Low = 0;
    // Travels with the key through the sort, both to find the full name on a tie and to give the
    // row number back at the end.
    uint32_t Row = 0;
};

constexpr size_t kNameKeyBytes = 16;

// The first byte lands in the highest bits, so comparing the numbers compares the names from the
// left. "ab" becomes 0x41 << 56 | 0x42 << 48 in High and 0 in Low.
TNameKey MakeNameKey(std::string_view name, uint32_t row) {
    TNameKey key;
    key.Row = row;
    for (size_t i = 0; i < kNameKeyBytes; ++i) {
        // Without the unsigned cast a byte above 0x7F could turn negative, and its sign bits would
        // spill over the rest of the key.
        const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
        const uint64_t upper = (c >= 'a' && c <= 'z') ? c - 32 : c;
        // Bytes 0 to 7 fill High and bytes 8 to 15 fill Low, each from shift 56 down to 0.
        if (i < 8)
            key.High |= upper << (8 * (7 - i));
        else
            key.Low |= upper << (8 * (15 - i));
    }
    return key;
}

// Names by their keys, the rest of the text only where the keys are equal.
void SortByName(const TFileListRows& rows, std::vector<uint32_t>& order, bool ascending) {
    // Each key is made once up front, so most comparisons that differ early need two integers and
    // no access to the rows.
    std::vector<TNameKey> keys(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        keys[i] = MakeNameKey(rows.FileName(order[i]), order[i]);
    auto less = [&rows](const TNameKey& a, const TNameKey& b) {
        if (a.High != b.High)
            return a.High < b.High;
        if (a.Low != b.Low)
            return a.Low < b.Low;
        const std::string_view x = rows.FileName(a.Row);
        const std::string_view y = rows.FileName(b.Row);
        // With equal keys, a name of at most 16 bytes is either the same text as the other or its
        // beginning, so the length decides. A 16-byte name comes before the same name with ".txt"
        // added, as 16 < 20.
        if (x.size() <= kNameKeyBytes || y.size() <= kNameKeyBytes)
            return x.size() < y.size();
        // Both names are longer than the key here, and their first 16 bytes are known to match.
        return CompareTextAscii(x.substr(kNameKeyBytes), y.substr(kNameKeyBytes)) < 0;
    };
    if (ascending)
        ParallelSort(keys, less);
    else
        ParallelSort(keys, [&less](const TNameKey& a, const TNameKey& b) { return less(b, a); });
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].Row;
}

} // namespace

const TListColumnInfo& GetFileListColumn(int32_t column) {
    return kColumns[column];
}

std::string FormatAllocatedSizeWithLinks(int64_t allocatedSize, uint16_t hardLinkCount) {
    std::string text = FormatByteSize(allocatedSize);
    // A file with a single link has its allocation to itself and gets the plain size.
    if (hardLinkCount >= 2)
        return text + " shared (" + std::to_string(hardLinkCount) + " links)";
    return text;
}

std::string FileListCellText(const TFileListRows& rows, size_t row, int32_t column) {
    const TFileData& data = rows.Row(row);
    switch (column) {
    case flcFileName:
        return ToDisplayName(data.FileName());
    case flcSize:
        return FormatByteSize(data.Size);
    case flcAllocatedSize:
        return FormatAllocatedSizeWithLinks(data.AllocatedSize, data.HardLinkCount);
    case flcCreated:
        return TimeText(data.Created);
    case flcModified:
        return TimeText(data.Modified);
    case flcAccessed:
        return TimeText(data.Accessed);
    case flcFolder:
        return ToDisplayName(rows.ParentFolder(row));
    default:
        return {};
    }
}

int CompareFileListRows(const TFileListRows& rows, uint32_t a, uint32_t b, int32_t column) {
    const TFileData& x = rows.Row(a);
    const TFileData& y = rows.Row(b);
    switch (column) {
    case flcFileName:
        return CompareTextAscii(x.FileName(), y.FileName());
    case flcSize:
        return Sign(x.Size, y.Size);
    case flcAllocatedSize:
        return Sign(x.AllocatedSize, y.AllocatedSize);
    case flcCreated:
        // The cast to signed keeps the order for tick counts below 2^63.
        return Sign(static_cast<int64_t>(x.Created), static_cast<int64_t>(y.Created));
    case flcModified:
        return Sign(static_cast<int64_t>(x.Modified), static_cast<int64_t>(y.Modified));
    case flcAccessed:
        return Sign(static_cast<int64_t>(x.Accessed), static_cast<int64_t>(y.Accessed));
    case flcFolder: {
        // Ranks are indexed by folder, so rows of the same folder compare as equal without a look
        // at the path text.
        const std::vector<uint32_t>& ranks = rows.FolderRanks();
        return Sign(ranks[x.FolderIndex], ranks[y.FolderIndex]);
    }
    default:
        return 0;
    }
}

// The vector may hold any selection of valid row numbers; it is reordered in place, and a column
// without a case leaves it as it was.
void SortFileListRows(const TFileListRows& rows, std::vector<uint32_t>& order, int32_t column,
                      bool ascending) {
    switch (column) {
    case flcFileName:
        return SortByName(rows, order, ascending);
    case flcSize:
        return SortBy(order, ascending, [&](uint32_t i) { return rows.Row(i).Size; });
    case flcAllocatedSize:
        return SortBy(order, ascending, [&](uint32_t i) { return rows.Row(i).AllocatedSize; });
    case flcCreated:
        return SortBy(order, ascending, [&](uint32_t i) { return rows.Row(i).Created; });
    case flcModified:
        return SortBy(order, ascending, [&](uint32_t i) { return rows.Row(i).Modified; });
    case flcAccessed:
        return SortBy(order, ascending, [&](uint32_t i) { return rows.Row(i).Accessed; });
    case flcFolder: {
        // Fetched once before the sort, so that each comparison is down to two lookups.
        const std::vector<uint32_t>& ranks = rows.FolderRanks();
        return SortBy(order, ascending, [&](uint32_t i) { return ranks[rows.Row(i).FolderIndex]; });
    }
    default:
        return;
    }
}

} // namespace bh
