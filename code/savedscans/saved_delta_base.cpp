#include "savedscans/saved_delta_base.h"

#include "foundation/buffered_read_stream.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/memory_populate.h"
#include "savedscans/saved_records.h"
#include "savedscans/significant_folders.h"
#include "scan/indexed_folder.h"

#include <algorithm>
#include <limits>

namespace bh {

void TSavedDeltaBase::Load(const std::string& fileName, size_t reserveAtMost,
                           const TIsCancelledFunc& isCancelled) {
    TFileStream file(fileName, TFileMode::OpenRead);
    CheckLoadableSize(file.GetSize());
    file.SetPosition(0);
    TBufferedReadStream stream(file);
    Load(stream, reserveAtMost, isCancelled);
    fHeader.FileName = fileName;
}

void TSavedDeltaBase::Load(TStream& stream, size_t reserveAtMost, const TIsCancelledFunc& isCancelled) {
    fHeader = ReadScanHeader(stream);
    // A delta is no base: its header alone tells so.
    if (fHeader.ArtifactKind != sakFull)
        return;
    const int64_t claimed = std::max<int64_t>(0, fHeader.NumFolders) + std::max<int64_t>(0, fHeader.NumFiles);
    const size_t reserved =
        static_cast<size_t>(std::min<int64_t>(claimed, static_cast<int64_t>(reserveAtMost)));
    fTable.Reserve(reserved);
    fEntries.reserve(reserved);
    AdviseHugePages(fEntries.data(), reserved * sizeof(TFields));
    const TRepeatedKeys repeated = RepeatedKeysOf(fHeader);
    auto prefetch = [&](uint64_t key) {
        const auto hashed = fTable.HashKey(key);
        fTable.Prefetch(hashed);
        return hashed;
    };
    ReadSavedRecords(
        stream, fHeader, isCancelled, prefetch,
        [&](const TSavedRecord& record, bool isFolder, int64_t, const auto& key) {
            const TStoredFolderFields& f = record.Fields;
            TFields fields{.Size = f.Size, .AllocatedSize = f.AllocatedSize, .Attributes = f.Attributes};
            if (isFolder) {
                if (fFolders.size() >= std::numeric_limits<uint32_t>::max() - 1)
                    throw EStreamError("Too many saved-scan entries");
                fields.Folder = 1 + static_cast<uint32_t>(fFolders.size());
                // An unknown count of this folder's own children reads as its
                // lists', which a loaded folder has none of.
                fFolders.push_back(
                    {.TotalFolderSize = f.TotalFolderSize,
                     .TotalFileNumber = f.TotalFileNumber,
                     .TotalFolderNumber = f.TotalFolderNumber,
                     .TotalCompressedNumber = f.TotalCompressedNumber,
                     .TotalAllocatedFolderSize = f.TotalAllocatedFolderSize,
                     .ThisFolderSize = f.ThisFolderSize,
                     .ThisAllocatedSize = f.ThisAllocatedSize,
                     .ThisFolderFileNumber = std::max<int64_t>(0, f.ThisFolderFileNumber),
                     .ThisFolderSubfolderNumber = std::max<int64_t>(0, f.ThisFolderSubfolderNumber)});
            }
            const size_t slot = fTable.SlotForInsert(key);
            if (fTable.IsUsed(slot)) {
                if (repeated == TRepeatedKeys::Refuse)
                    RaiseRepeatedKey(isFolder);
                fEntries[fTable.SlotValue(slot).Entry - 1] = fields;
            } else {
                if (fEntries.size() >= std::numeric_limits<uint32_t>::max() - 1)
                    throw EStreamError("Too many saved-scan entries");
                fEntries.push_back(fields);
                fTable.Fill(slot, record.Key, TEntryRef{static_cast<uint32_t>(fEntries.size())});
            }
            if (record.HasPath)
                fEntryPaths[record.Key] = record.Path;
        });
    // A damaged trailer fails the load, and so the base.
    ReadSignificantFolders(stream, fHeader.Version);
}

bool TSavedDeltaBase::SameStoredFields(size_t slot, const TIndexedFile& entry) const {
    const TFields& saved = fEntries[fTable.SlotValue(slot).Entry - 1];
    const TIndexedFolder* folder = entry.AsFolder();
    if ((saved.Folder != 0) != (folder != nullptr))
        return false;
    if (entry.GetAttributes() != saved.Attributes || entry.GetSize() != saved.Size ||
        entry.GetDisplayAllocatedSize() != saved.AllocatedSize)
        return false;
    if (!folder)
        return true;
    const TFolderSums current{.TotalFolderSize = folder->GetTotalFolderSize(),
                              .TotalFileNumber = folder->GetTotalFileNumber(),
                              .TotalFolderNumber = folder->GetTotalFolderNumber(),
                              .TotalCompressedNumber = folder->GetTotalCompressedNumber(),
                              .TotalAllocatedFolderSize = folder->GetTotalAllocatedFolderSize(),
                              .ThisFolderSize = folder->GetThisFolderSize(),
                              .ThisAllocatedSize = folder->GetThisAllocatedSize(),
                              .ThisFolderFileNumber = folder->GetThisFolderFileNumber(),
                              .ThisFolderSubfolderNumber = folder->GetThisFolderSubfolderNumber()};
    return current == fFolders[saved.Folder - 1];
}

const std::string* TSavedDeltaBase::StoredPathOf(uint64_t key) const {
    if (fEntryPaths.empty())
        return nullptr;
    auto it = fEntryPaths.find(key);
    return it == fEntryPaths.end() ? nullptr : &it->second;
}

} // namespace bh
