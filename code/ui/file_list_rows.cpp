#include "ui/file_list_rows.h"

#include "foundation/parallel.h"
#include "platform/file_attributes.h"
#include "platform/text.h"
#include "scan/indexed_folder.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace bh {

namespace {

// 10000-01-01 00:00 in FILETIME ticks: no local date reaches it.
constexpr uint64_t kTicksOfYear10000 = 2'650'467'744'000'000'000ull;

// The names of one slice of the entries, copied by one task, and the
// reclaimable sizes of its rows that the rule does not give.
struct TSlice {
    std::unique_ptr<char[]> Names;
    size_t NameBytes = 0;
    std::vector<std::pair<uint32_t, int64_t>> OwnReclaimableSizes;
};

// What deleting a file gives back when nothing else is known of it.
int64_t RuleReclaimableSize(const TFileData& row) {
    return row.HardLinkCount > 1 ? 0 : row.AllocatedSize;
}

} // namespace

uint64_t ShownFileTimeTicks(const FILETIME& value, int64_t offsetSeconds) {
    const uint64_t ticks = FileTimeTicks(value);
    if (ticks == 0 || ticks >= 0x8000000000000000ull)
        return 0;
    const int64_t local = static_cast<int64_t>(ticks) + offsetSeconds * kFileTimeTicksPerSecond;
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
    if (path.empty() || path.back() != '/')
        path += '/';
    path += FileName(index);
    return path;
}

const std::vector<uint32_t>& TFileListRows::FolderRanks() const {
    if (fFolderRanks.size() == fFolders.size())
        return fFolderRanks;
    std::vector<uint32_t> order(fFolders.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return CompareTextAscii(fFolders[a], fFolders[b]) < 0; });
    fFolderRanks.assign(fFolders.size(), 0);
    uint32_t rank = 0;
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
    if (!(row.Flags & TFileData::kOwnReclaimableSize))
        return RuleReclaimableSize(row);
    auto found = fOwnReclaimableSizes.find(static_cast<uint32_t>(index));
    return found == fOwnReclaimableSizes.end() ? 0 : found->second;
}

void TFileListRows::SetPotentialReclaimableSize(size_t index, int64_t value,
                                                std::vector<std::pair<uint32_t, int64_t>>& own) {
    TFileData& row = fRows[index];
    if (value == RuleReclaimableSize(row))
        return;
    row.Flags |= TFileData::kOwnReclaimableSize;
    own.emplace_back(static_cast<uint32_t>(index), value);
}

size_t TFileListRows::MemoryUsed() const {
    size_t bytes = sizeof(*this) + fRows.capacity() * sizeof(TFileData) + fNameBytes +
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
    list->fRows.resize(entries.size());
    const int64_t offset = CurrentUtcOffsetSeconds();
    const int32_t tasks = std::min(parallel_detail::EffectiveTaskCount(-1), count);
    const std::vector<TIndexRange> ranges = MakeIndexRanges(count, tasks);
    std::vector<TSlice> slices(ranges.size());
    std::vector<TFileData>& rows = list->fRows;
    TForEach<TIndexRange>::ForEach(
        ranges, nullptr,
        [&](const TIndexRange& range, int32_t sliceIndex) {
            TSlice& slice = slices[sliceIndex];
            for (int32_t k = range.FirstIndex; k <= range.LastIndex; ++k)
                slice.NameBytes += entries[k]->GetName().size();
            slice.Names = std::make_unique<char[]>(std::max<size_t>(slice.NameBytes, 1));
            char* names = slice.Names.get();
            for (int32_t k = range.FirstIndex; k <= range.LastIndex; ++k) {
                const TIndexedFile* entry = entries[k];
                TFileData& row = rows[k];
                const std::string_view name = entry->GetName();
                std::memcpy(names, name.data(), name.size());
                row.NameText = names;
                row.NameLength = static_cast<uint16_t>(name.size());
                names += name.size();
                row.Size = entry->GetSize();
                row.AllocatedSize = entry->GetDisplayAllocatedSize();
                row.Created = ShownFileTimeTicks(entry->GetCreationTime(), offset);
                row.Modified = ShownFileTimeTicks(entry->GetLastWriteTime(), offset);
                row.Accessed = ShownFileTimeTicks(entry->GetLastAccessTime(), offset);
                row.Attributes =
                    entry->GetAttributes() | (entry->IsFolder() ? uint32_t{FILE_ATTRIBUTE_DIRECTORY} : 0u);
                row.HardLinkCount = entry->GetHardLinkCount();
                row.Flags = (entry->GetWin32ActionsSafe() ? TFileData::kWin32ActionsSafe : 0) |
                            (!entry->GetIsHardLinked() || entry->GetAllocationAttributed()
                                 ? TFileData::kCarriesAllocation
                                 : 0);
                list->SetPotentialReclaimableSize(k, entry->GetPotentialReclaimableSize(),
                                                  slice.OwnReclaimableSizes);
            }
        },
        tasks);
    for (TSlice& slice : slices) {
        list->fNameBytes += slice.NameBytes;
        list->fNameBlocks.push_back(std::move(slice.Names));
        list->fOwnReclaimableSizes.insert(slice.OwnReclaimableSizes.begin(), slice.OwnReclaimableSizes.end());
    }

    // One text per folder: rows of a sorted list come from any folder in any
    // order, so the folders are numbered in one pass, consecutive rows of one
    // folder asking once.
    std::unordered_map<const TIndexedFolder*, uint32_t> folderIndexes;
    const TIndexedFolder* lastFolder = nullptr;
    uint32_t lastIndex = 0;
    for (int32_t k = 0; k < count; ++k) {
        TIndexedFolder* parent = entries[k]->GetParent();
        if (parent != lastFolder || k == 0) {
            auto [found, added] = folderIndexes.emplace(parent, static_cast<uint32_t>(list->fFolders.size()));
            if (added) {
                std::string path;
                if (parent) {
                    parent->Protect();
                    path = parent->GetFullPath();
                    parent->Unprotect();
                }
                list->fFolders.push_back(std::move(path));
            }
            lastFolder = parent;
            lastIndex = found->second;
        }
        rows[k].FolderIndex = lastIndex;
    }
    return list;
}

std::shared_ptr<const TFileListRows> TFileListRows::FromFields(const std::vector<TFileRowFields>& fields) {
    auto list = std::make_shared<TFileListRows>();
    size_t nameBytes = 0;
    for (const TFileRowFields& field : fields)
        nameBytes += field.FileName.size();
    auto block = std::make_unique<char[]>(std::max<size_t>(nameBytes, 1));
    char* names = block.get();
    const int64_t offset = CurrentUtcOffsetSeconds();
    std::unordered_map<std::string, uint32_t> folderIndexes;
    list->fRows.reserve(fields.size());
    std::vector<std::pair<uint32_t, int64_t>> own;
    for (const TFileRowFields& field : fields) {
        TFileData row;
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
        list->fRows.push_back(row);
        list->SetPotentialReclaimableSize(list->fRows.size() - 1, field.PotentialReclaimableSize, own);
    }
    list->fOwnReclaimableSizes.insert(own.begin(), own.end());
    list->fNameBytes = nameBytes;
    list->fNameBlocks.push_back(std::move(block));
    return list;
}

} // namespace bh
