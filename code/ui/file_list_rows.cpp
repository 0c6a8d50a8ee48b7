/*
 * Builds the immutable row list from scan entries or from plain fields, and answers questions
 * about its rows. The entry path runs in passes: tasks fill the rows slice by slice, each with its
 * own names and folder numbers; one thread merges the slices; tasks then read the folder paths
 * and, where needed, renumber the rows. The field path does the same in one serial loop. Rows
 * point into name blocks that the list owns, so both must live and die together. Reclaimable sizes
 * that the rule cannot give sit in a side map keyed by row index.
 */
#include "ui/file_list_rows.h"

#include "foundation/parallel.h"
#include "platform/file_attributes.h"
#include "platform/text.h"
#include "scan/indexed_folder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <type_traits>

namespace bh {

namespace {

// 10000-01-01 00:00 in FILETIME ticks: no local date reaches it.
constexpr uint64_t kTicksOfYear10000 = 2'650'467'744'000'000'000ull;

// The names of one slice of the entries, copied by one task, the
// reclaimable sizes of its rows that the rule does not give, and the folders
// of its rows in the order they first appear there: a row's FolderIndex is
// first its folder's position in Folders, then FolderIndexes maps that to
// the list's own numbering.
struct TSlice {
    // Moving this pointer into the list leaves the characters where they are, so the NameText
    // pointers already stored in rows stay valid.
    std::unique_ptr<char[]> Names;
    size_t NameBytes = 0;
    std::vector<std::pair<uint32_t, int64_t>> OwnReclaimableSizes;
    std::vector<TIndexedFolder*> Folders;
    std::vector<uint32_t> FolderIndexes;
};

// Released without destructors.
static_assert(std::is_trivially_destructible_v<TFileData>);

// What deleting a file gives back when nothing else is known of it.
int64_t RuleReclaimableSize(const TFileData& row) {
    // An allocated size of 4096 gives 4096 with one link and 0 with two, as the other name still
    // holds the blocks.
    return row.HardLinkCount > 1 ? 0 : row.AllocatedSize;
}

} // namespace

uint64_t ShownFileTimeTicks(const FILETIME& value, int64_t offsetSeconds) {
    const uint64_t ticks = FileTimeTicks(value);
    // Values with the top bit set would turn negative in the signed arithmetic below.
    if (ticks == 0 || ticks >= 0x8000000000000000ull)
        return 0;
    const int64_t local = static_cast<int64_t>(ticks) + offsetSeconds * kFileTimeTicksPerSecond;
    // The offset serves only this test; the result stays in UTC. A time 30 minutes after the
    // FILETIME epoch with an offset of -3600 seconds gives a negative local time, so it counts as
    // none.
    if (local < 0 || static_cast<uint64_t>(local) >= kTicksOfYear10000)
        return 0;
    return ticks;
}

bool TFileData::IsFolder() const {
    return (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string TFileListRows::FullPath(size_t index) const {
    const std::string& folder = ParentFolder(index);
    std::string path;
    path.reserve(folder.size() + 1 + fRows[index].NameLength);
    path = folder;
    // A folder that already ends in a slash gets no second one: "/" and "etc" give "/etc". An
    // empty folder text also yields a leading slash.
    if (path.empty() || path.back() != '/')
        path += '/';
    path += FileName(index);
    return path;
}

const std::vector<uint32_t>& TFileListRows::FolderRanks() const {
    // Equal sizes mean the ranks were already worked out, or that there are no folders. The folder
    // table does not change after building, so the size is test enough; the cache is filled
    // without a lock.
    if (fFolderRanks.size() == fFolders.size())
        return fFolderRanks;
    std::vector<uint32_t> order(fFolders.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return CompareTextAscii(fFolders[a], fFolders[b]) < 0; });
    fFolderRanks.assign(fFolders.size(), 0);
    uint32_t rank = 0;
    // Ranks are positions in the sorted order, so ties leave gaps: "/b", "/A", "/a" get 2, 0, 0.
    for (size_t i = 0; i < order.size(); ++i) {
        // Folders whose texts compare equal share their rank.
        if (i > 0 && CompareTextAscii(fFolders[order[i - 1]], fFolders[order[i]]) != 0)
            rank = static_cast<uint32_t>(i);
        fFolderRanks[order[i]] = rank;
    }
    return fFolderRanks;
}

int64_t TFileListRows::PotentialReclaimableSize(size_t index) const {
    const TFileData& row = fRows[index];
    // The flag spares most lookups: a row without it follows the rule and has no entry in the map.
    if (!(row.Flags & TFileData::kOwnReclaimableSize))
        return RuleReclaimableSize(row);
    auto found = fOwnReclaimableSizes.find(static_cast<uint32_t>(index));
    return found == fOwnReclaimableSizes.end() ? 0 : found->second;
}

// Needs the row's AllocatedSize, HardLinkCount and Flags already set, since the rule reads the
// first two and a later assignment to Flags would drop the bit added here. The value goes to the
// caller's vector rather than the shared map, so parallel tasks can call this for different rows.
void TFileListRows::SetPotentialReclaimableSize(size_t index, int64_t value,
                                                std::vector<std::pair<uint32_t, int64_t>>& own) {
    TFileData& row = fRows[index];
    if (value == RuleReclaimableSize(row))
        return;
    row.Flags |= TFileData::kOwnReclaimableSize;
    own.emplace_back(static_cast<uint32_t>(index), value);
}

// Pairs with the raw operator new in AllocateRows; delete[] would not match it.
void TFileListRows::TRowsRelease::operator()(TFileData* rows) const {
    ::operator delete(rows);
}

// May run once per list. An empty list keeps a null pointer and a zero count; otherwise the memory
// holds no objects until construct_at makes each one.
void TFileListRows::AllocateRows(size_t count) {
    assert(!fRows && fCount == 0);
    if (count == 0)
        return;
    fRows.reset(static_cast<TFileData*>(::operator new(count * sizeof(TFileData))));
    fCount = count;
}

// An estimate: each map entry is counted as its pair plus two pointers, and folder texts of up to
// 15 characters as stored inside the string object.
size_t TFileListRows::MemoryUsed() const {
    size_t bytes = sizeof(*this) + fCount * sizeof(TFileData) + fNameBytes +
                   fOwnReclaimableSizes.size() * (sizeof(std::pair<uint32_t, int64_t>) + 2 * sizeof(void*)) +
                   fNameBlocks.capacity() * sizeof(fNameBlocks[0]) +
                   fFolderRanks.capacity() * sizeof(uint32_t);
    for (const std::string& folder : fFolders)
        bytes += sizeof(folder) + (folder.capacity() > 15 ? folder.capacity() + 1 : 0);
    return bytes;
}

std::shared_ptr<const TFileListRows> TFileListRows::FromEntries(std::span<TIndexedFile* const> entries) {
    auto list = std::make_shared<TFileListRows>();
    const int32_t count = static_cast<int32_t>(entries.size());
    if (count == 0)
        return list;
    list->AllocateRows(entries.size());
    // Read once, so that every row is judged by the same offset.
    const int64_t offset = CurrentUtcOffsetSeconds();
    const int32_t tasks = std::min(parallel_detail::EffectiveTaskCount(-1), count);
    const std::vector<TIndexRange> ranges = MakeIndexRanges(count, tasks);
    std::vector<TSlice> slices(ranges.size());
    TFileData* const rows = list->fRows.get();
    TForEach<TIndexRange>::ForEach(
        ranges, nullptr,
        [&](const TIndexRange& range, int32_t sliceIndex) {
            TSlice& slice = slices[sliceIndex];
            // Summing the lengths first lets one block hold all names of the slice; a block that
            // grew would move and leave earlier NameText pointers dangling.
            for (int32_t k = range.FirstIndex; k <= range.LastIndex; ++k)
                slice.NameBytes += entries[k]->GetName().size();
            slice.Names = std::make_unique_for_overwrite<char[]>(std::max<size_t>(slice.NameBytes, 1));
            char* names = slice.Names.get();
            // Rows of a sorted list come from any folder in any order:
            // consecutive rows of one folder ask the table once.
            std::unordered_map<const TIndexedFolder*, uint32_t> folderIndexes;
            const TIndexedFolder* lastFolder = nullptr;
            uint32_t lastIndex = 0;
            for (int32_t k = range.FirstIndex; k <= range.LastIndex; ++k) {
                const TIndexedFile* entry = entries[k];
                TFileData& row = *std::construct_at(rows + k);
                const std::string_view name = entry->GetName();
                std::memcpy(names, name.data(), name.size());
                row.NameText = names;
                row.NameLength = static_cast<uint16_t>(name.size());
                names += name.size();
                // A folder shows its totals, as the tree does.
                const TIndexedFolder* folder = entry->AsFolder();
                row.Size = folder ? folder->GetTotalFolderSize() : entry->GetSize();
                row.AllocatedSize =
                    folder ? folder->GetTotalAllocatedFolderSize() : entry->GetDisplayAllocatedSize();
                row.Created = ShownFileTimeTicks(entry->GetCreationTime(), offset);
                row.Modified = ShownFileTimeTicks(entry->GetLastWriteTime(), offset);
                row.Accessed = ShownFileTimeTicks(entry->GetLastAccessTime(), offset);
                row.Attributes =
                    entry->GetAttributes() | (entry->IsFolder() ? uint32_t{FILE_ATTRIBUTE_DIRECTORY} : 0u);
                row.HardLinkCount = entry->GetHardLinkCount();
                // This assignment overwrites all bits, so it must come before
                // SetPotentialReclaimableSize, which may add one.
                row.Flags = (entry->GetWin32ActionsSafe() ? TFileData::kWin32ActionsSafe : 0) |
                            (!entry->GetIsHardLinked() || entry->GetAllocationAttributed()
                                 ? TFileData::kCarriesAllocation
                                 : 0);
                list->SetPotentialReclaimableSize(k, entry->GetPotentialReclaimableSize(),
                                                  slice.OwnReclaimableSizes);
                TIndexedFolder* parent = entry->GetParent();
                // The test for the first row matters when its parent is null: that equals the
                // initial lastFolder, and without the test the null folder would never enter the
                // slice's table.
                if (parent != lastFolder || k == range.FirstIndex) {
                    auto [found, added] =
                        folderIndexes.emplace(parent, static_cast<uint32_t>(slice.Folders.size()));
                    if (added)
                        slice.Folders.push_back(parent);
                    lastFolder = parent;
                    lastIndex = found->second;
                }
                // Still the slice's own number; it cannot index the list's folders until the merge
                // has shown both numberings agree or the last pass has replaced it.
                row.FolderIndex = lastIndex;
            }
        },
        tasks);

    // One text per folder, numbered in the order the rows first name them.
    std::unordered_map<const TIndexedFolder*, uint32_t> folderIndexes;
    std::vector<TIndexedFolder*> folders;
    bool renumbered = false;
    // Runs on one thread once the slices are filled, and in slice order, which makes the numbering
    // independent of how the tasks were timed.
    for (TSlice& slice : slices) {
        list->fNameBytes += slice.NameBytes;
        list->fNameBlocks.push_back(std::move(slice.Names));
        list->fOwnReclaimableSizes.insert(slice.OwnReclaimableSizes.begin(), slice.OwnReclaimableSizes.end());
        slice.FolderIndexes.reserve(slice.Folders.size());
        for (TIndexedFolder* folder : slice.Folders) {
            auto [found, added] = folderIndexes.emplace(folder, static_cast<uint32_t>(folders.size()));
            if (added)
                folders.push_back(folder);
            // With slices naming folders A, B and B, C the list's numbers are A 0, B 1, C 2. The
            // second slice maps 0 to 1 and 1 to 2, so its rows need renumbering; if every slice
            // named only A, the last pass would be skipped.
            renumbered |= found->second != slice.FolderIndexes.size();
            slice.FolderIndexes.push_back(found->second);
        }
    }
    // Sized before the tasks start, so each writes its own elements and the vector never
    // reallocates under them. A null folder keeps its empty text.
    list->fFolders.resize(folders.size());
    const int32_t folderCount = static_cast<int32_t>(folders.size());
    const int32_t folderTasks = std::min(tasks, folderCount);
    const std::vector<TIndexRange> folderRanges = MakeIndexRanges(folderCount, folderTasks);
    TForEach<TIndexRange>::ForEach(
        folderRanges, nullptr,
        [&](const TIndexRange& range, int32_t) {
            for (int32_t k = range.FirstIndex; k <= range.LastIndex; ++k)
                if (TIndexedFolder* folder = folders[k]) {
                    folder->Protect();
                    list->fFolders[k] = folder->GetFullPath();
                    folder->Unprotect();
                }
        },
        folderTasks);
    // Must use the same ranges as the filling pass, because sliceIndex selects the map that
    // belongs to those rows. It replaces indexes in place, so a second run would map them wrongly.
    if (renumbered)
        TForEach<TIndexRange>::ForEach(
            ranges, nullptr,
            [&](const TIndexRange& range, int32_t sliceIndex) {
                const std::vector<uint32_t>& indexes = slices[sliceIndex].FolderIndexes;
                for (int32_t k = range.FirstIndex; k <= range.LastIndex; ++k)
                    rows[k].FolderIndex = indexes[rows[k].FolderIndex];
            },
            tasks);
    return list;
}

// Folders are matched by exact text here, and a row gets its final folder number at once, so no
// renumbering follows. Names share a single block sized beforehand.
std::shared_ptr<const TFileListRows> TFileListRows::FromFields(const std::vector<TFileRowFields>& fields) {
    auto list = std::make_shared<TFileListRows>();
    size_t nameBytes = 0;
    for (const TFileRowFields& field : fields)
        nameBytes += field.FileName.size();
    auto block = std::make_unique<char[]>(std::max<size_t>(nameBytes, 1));
    char* names = block.get();
    const int64_t offset = CurrentUtcOffsetSeconds();
    std::unordered_map<std::string, uint32_t> folderIndexes;
    list->AllocateRows(fields.size());
    std::vector<std::pair<uint32_t, int64_t>> own;
    for (size_t k = 0; k < fields.size(); ++k) {
        const TFileRowFields& field = fields[k];
        TFileData& row = *std::construct_at(list->fRows.get() + k);
        std::memcpy(names, field.FileName.data(), field.FileName.size());
        row.NameText = names;
        row.NameLength = static_cast<uint16_t>(field.FileName.size());
        names += field.FileName.size();
        auto [found, added] =
            folderIndexes.emplace(field.ParentFolder, static_cast<uint32_t>(list->fFolders.size()));
        if (added)
            list->fFolders.push_back(field.ParentFolder);
        row.FolderIndex = found->second;
        row.Size = field.Size;
        row.AllocatedSize = field.AllocatedSize;
        row.Created = ShownFileTimeTicks(field.Created, offset);
        row.Modified = ShownFileTimeTicks(field.Modified, offset);
        row.Accessed = ShownFileTimeTicks(field.Accessed, offset);
        row.Attributes = field.Attributes;
        row.HardLinkCount = field.HardLinkCount;
        row.Flags = (field.Win32ActionsSafe ? TFileData::kWin32ActionsSafe : 0) |
                    (field.CarriesAllocation ? TFileData::kCarriesAllocation : 0);
        list->SetPotentialReclaimableSize(k, field.PotentialReclaimableSize, own);
    }
    list->fOwnReclaimableSizes.insert(own.begin(), own.end());
    list->fNameBytes = nameBytes;
    // Only ownership moves; the rows already point at these characters.
    list->fNameBlocks.push_back(std::move(block));
    return list;
}

} // namespace bh
