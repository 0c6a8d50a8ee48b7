/*
 * Sorts file indexes by a review column without touching the file records during the sort. One
 * pass copies what the order needs into compact keys and appends the case-folded names to a single
 * block; a folder sort also turns folder texts into integer ranks. TKeyComparer then orders the
 * keys, mostly by integer comparisons, and the sorted keys give back their indexes. The order has
 * to stay the same as that of CompareReviewRows, so a change to either rule belongs in both.
 */
#include "ui/review_sort_keys.h"

#include "platform/text.h"
#include "ui/review_rows.h"
#include "ui/review_sort_context.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bh {

namespace {

// The cancel callback is asked once per 1024 comparisons, which keeps its cost out of nearly all
// of them.
constexpr uint32_t kCancelCheckInterval = 1024;
constexpr size_t kPrefixBytes = 16;

// What the sort needs of one row. The name is held as an offset, not a pointer, because the block
// may move in memory while names are still being appended.
struct TRowKey {
    uint64_t NamePrefix[2] = {0, 0}; // the folded name's first 16 bytes, big-endian, zero-padded
    size_t NameOffset = 0;           // of the folded name in the block
    size_t NameLength = 0;
    int64_t Size = 0;
    int64_t Modified = 0;
    int32_t FolderRank = 0; // equal folders (ignoring ASCII case) share a rank
    int32_t Index = 0;
};

// Folds to upper case and leaves other bytes alone, including those of UTF-8 sequences. The
// direction matters for the signs between the two alphabets: '_' comes after 'Z' but before 'a'.
char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

template <typename T> int32_t Order(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The rank of every row's folder: folders are few, so they are sorted once.
std::vector<int32_t> FolderRanks(const std::vector<TDownloadReviewFile>& files,
                                 const std::vector<int32_t>& indexes) {
    // The views point into the Folder strings of files, which must not change while the ranks are
    // made.
    std::unordered_map<std::string_view, int32_t> distinct;
    std::vector<std::string_view> folders;
    std::vector<int32_t> rowFolder(indexes.size());
    for (size_t row = 0; row < indexes.size(); ++row) {
        const std::string& folder = files.at(static_cast<size_t>(indexes[row])).Folder;
        // Numbers folders in order of first appearance; a folder seen before keeps its number.
        // Spellings that differ in case are still separate here and meet only in the ranks.
        auto [at, added] = distinct.emplace(folder, static_cast<int32_t>(folders.size()));
        if (added)
            folders.push_back(folder);
        rowFolder[row] = at->second;
    }
    std::vector<int32_t> order(folders.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int32_t>(i);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return CompareTextAscii(folders[static_cast<size_t>(a)], folders[static_cast<size_t>(b)]) < 0;
    });
    std::vector<int32_t> rankOf(folders.size());
    int32_t rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // The rank grows only where the text differs from its sorted neighbour: "b", "A" and "a"
        // get ranks 1, 0 and 0, so the tie between "A" and "a" falls through to the names.
        if (i > 0 && CompareTextAscii(folders[static_cast<size_t>(order[i - 1])],
                                      folders[static_cast<size_t>(order[i])]) != 0)
            ++rank;
        rankOf[static_cast<size_t>(order[i])] = rank;
    }
    // Replaces each row's folder number by the rank of that folder.
    for (int32_t& folder : rowFolder)
        folder = rankOf[static_cast<size_t>(folder)];
    return rowFolder;
}

// Keeps a reference to the folded names, so the block has to be complete and outlive the comparer.
class TKeyComparer {
public:
    TKeyComparer(const std::string& folded, int32_t column, bool ascending)
        : fFolded(folded), fColumn(column), fAscending(ascending) {}

    // CompareReviewRows on the keys.
    int32_t Compare(const TRowKey& a, const TRowKey& b) const {
        int32_t result = fColumn == rcName        ? CompareNames(a, b)
                         : fColumn == rcFolder    ? Order(a.FolderRank, b.FolderRank)
                         : fColumn == rcAllocated ? Order(a.Size, b.Size)
                                                  : Order(a.Modified, b.Modified);
        // Negated before the tie-breaks, so these keep their own direction whichever way the
        // column is sorted.
        if (!fAscending)
            result = -result;
        if (result == 0 && fColumn == rcModified)
            result = Order(b.Size, a.Size);
        if (result == 0 && fColumn == rcAllocated)
            result = Order(a.Modified, b.Modified);
        // Under the name column the names have already been compared, and a second look could not
        // break the tie.
        if (result == 0 && fColumn != rcName)
            result = CompareNames(a, b);
        return result;
    }

private:
    // Folded bytes compare as CompareTextAscii compares the names.
    int32_t CompareNames(const TRowKey& a, const TRowKey& b) const {
        // Big-endian packing makes an integer comparison equal to comparing eight bytes from the
        // left. Zero padding puts a shorter name first: "AB" is below "ABC".
        if (a.NamePrefix[0] != b.NamePrefix[0])
            return Order(a.NamePrefix[0], b.NamePrefix[0]);
        if (a.NamePrefix[1] != b.NamePrefix[1])
            return Order(a.NamePrefix[1], b.NamePrefix[1]);
        const size_t shorter = std::min(a.NameLength, b.NameLength);
        // Both prefixes are equal here, so only bytes from the 17th on can differ, and they exist
        // in both names only when the shorter is longer than 16.
        if (shorter > kPrefixBytes) {
            const int tail =
                std::memcmp(fFolded.data() + a.NameOffset + kPrefixBytes,
                            fFolded.data() + b.NameOffset + kPrefixBytes, shorter - kPrefixBytes);
            if (tail != 0)
                return tail < 0 ? -1 : 1;
        }
        // With all shared bytes equal the shorter name comes first.
        return Order(a.NameLength, b.NameLength);
    }

    const std::string& fFolded;
    int32_t fColumn;
    bool fAscending;
};

} // namespace

std::vector<int32_t> SortReviewIndexes(const std::vector<TDownloadReviewFile>& files,
                                       const std::vector<int32_t>& indexes, int32_t column, bool ascending,
                                       const std::function<bool()>& cancelled) {
    std::vector<TRowKey> keys(indexes.size());
    std::string folded;
    for (size_t row = 0; row < indexes.size(); ++row) {
        const TDownloadReviewFile& file = files.at(static_cast<size_t>(indexes[row]));
        TRowKey& key = keys[row];
        key.Index = indexes[row];
        key.Size = file.AllocatedSize;
        key.Modified = file.Modified;
        key.NameOffset = folded.size();
        key.NameLength = file.Name.size();
        for (size_t i = 0; i < file.Name.size(); ++i) {
            const char c = FoldAscii(file.Name[i]);
            folded.push_back(c);
            // Byte 0 goes to the top of the first word (shift 56), byte 7 to its bottom (shift 0),
            // byte 8 to the top of the second. The cast to unsigned char keeps bytes from 0x80 up
            // from spreading sign bits over the word.
            if (i < kPrefixBytes)
                key.NamePrefix[i / 8] |= static_cast<uint64_t>(static_cast<unsigned char>(c))
                                         << (56 - 8 * (i % 8));
        }
    }
    // Ranks cost a sort of their own and are read only under the folder column; otherwise they
    // stay 0.
    if (column == rcFolder) {
        const std::vector<int32_t> ranks = FolderRanks(files, indexes);
        for (size_t row = 0; row < keys.size(); ++row)
            keys[row].FolderRank = ranks[row];
    }
    const TKeyComparer comparer(folded, column, ascending);
    uint32_t comparisons = 0;
    // The exception leaves std::sort with the keys in a mixed order, which does no harm: they are
    // local, and the caller's indexes are untouched. An empty cancelled function means the sort
    // cannot be stopped.
    std::sort(keys.begin(), keys.end(), [&](const TRowKey& a, const TRowKey& b) {
        if (++comparisons % kCancelCheckInterval == 0 && cancelled && cancelled())
            throw EReviewSortCancelled("Review sort cancelled");
        return comparer.Compare(a, b) < 0;
    });
    std::vector<int32_t> sorted(keys.size());
    for (size_t row = 0; row < keys.size(); ++row)
        sorted[row] = keys[row].Index;
    return sorted;
}

} // namespace bh
