/*
 * Reads a full artifact into a table of digests, one for each key, against which entries of a scan
 * can be tested for change. Stored records and live entries are reduced to the same row of words
 * and hashed alike, so equal fields give equal digests. A load takes the header first, then the
 * records, then the trailer. A caller finds a key's slot and passes it to SameStoredFields with
 * the entry.
 */
#include "savedscans/saved_delta_base.h"

#include "foundation/buffered_read_stream.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "savedscans/saved_records.h"
#include "savedscans/significant_folders.h"
#include "scan/indexed_folder.h"

#include <algorithm>
#include <xxhash.h>

namespace bh {

namespace {

// The fields a delta compares, in the order they are digested: a folder's
// sums after its own fields. An unknown count of a folder's own children
// reads as its lists', which a loaded folder has none of.
struct TComparedFields {
    // Four fields of the entry and a folder's nine sums make 13 words, which fit in the 14. AddSum
    // does not check the bound, so more sums need a larger array.
    int64_t Words[14] = {};
    size_t Count = 0;
};

TComparedFields Compared(bool isFolder, uint32_t attributes, int64_t size, int64_t allocated) {
    TComparedFields fields;
    fields.Words[0] = isFolder;
    fields.Words[1] = attributes;
    fields.Words[2] = size;
    fields.Words[3] = allocated;
    fields.Count = 4;
    return fields;
}

void AddSum(TComparedFields& fields, int64_t sum) {
    fields.Words[fields.Count++] = sum;
}

// Keyed by the process's secret, so that no file can choose fields of one digest.
uint64_t DigestOf(const TComparedFields& fields) {
    // Only the words in use are hashed: 4 * 8 = 32 bytes for a file, 13 * 8 = 104 for a folder.
    const uint64_t digest = XXH3_64bits_withSeed(fields.Words, fields.Count * sizeof(int64_t),
                                                 saved_keys::ProcessSecret().Words[0]);
    // The lowest bit is forced on because a digest of 0 marks a free slot. Digests 6 and 7
    // therefore both become 7.
    return digest | 1;
}

// The order and number of the sums must match DigestOfEntry exactly, or unchanged folders would
// compare as changed. A stored count of -1 is digested as 0.
uint64_t DigestOfRecord(const TStoredFolderFields& f, bool isFolder) {
    TComparedFields fields = Compared(isFolder, f.Attributes, f.Size, f.AllocatedSize);
    if (isFolder)
        for (int64_t sum : {f.TotalFolderSize, f.TotalFileNumber, f.TotalFolderNumber,
                            f.TotalCompressedNumber, f.TotalAllocatedFolderSize, f.ThisFolderSize,
                            f.ThisAllocatedSize, std::max<int64_t>(0, f.ThisFolderFileNumber),
                            std::max<int64_t>(0, f.ThisFolderSubfolderNumber)})
            AddSum(fields, sum);
    return DigestOf(fields);
}

uint64_t DigestOfEntry(const TIndexedFile& entry) {
    const TIndexedFolder* folder = entry.AsFolder();
    TComparedFields fields =
        Compared(folder != nullptr, entry.GetAttributes(), entry.GetSize(), entry.GetDisplayAllocatedSize());
    if (folder)
        for (int64_t sum :
             {folder->GetTotalFolderSize(), folder->GetTotalFileNumber(), folder->GetTotalFolderNumber(),
              folder->GetTotalCompressedNumber(), folder->GetTotalAllocatedFolderSize(),
              folder->GetThisFolderSize(), folder->GetThisAllocatedSize(), folder->GetThisFolderFileNumber(),
              folder->GetThisFolderSubfolderNumber()})
            AddSum(fields, sum);
    return DigestOf(fields);
}

} // namespace

void TSavedDeltaBase::Load(const std::string& fileName, size_t reserveAtMost,
                           const TIsCancelledFunc& isCancelled) {
    TFileStream file(fileName, TFileMode::OpenRead);
    CheckLoadableSize(file.GetSize());
    file.SetPosition(0);
    TBufferedReadStream stream(file);
    Load(stream, reserveAtMost, isCancelled);
    // Set after the load, which replaces the whole header.
    fHeader.FileName = fileName;
}

void TSavedDeltaBase::Load(TStream& stream, size_t reserveAtMost, const TIsCancelledFunc& isCancelled) {
    fHeader = ReadScanHeader(stream);
    // A delta is no base: its header alone tells so.
    if (fHeader.ArtifactKind != sakFull)
        return;
    // Negative counts are taken as 0, and the caller's limit caps the sum. A header claiming 3
    // folders and 1,000,000 files under a limit of 500,000 reserves 500,000 entries.
    const int64_t claimed = std::max<int64_t>(0, fHeader.NumFolders) + std::max<int64_t>(0, fHeader.NumFiles);
    const size_t reserved =
        static_cast<size_t>(std::min<int64_t>(claimed, static_cast<int64_t>(reserveAtMost)));
    fTable.Reserve(reserved);
    const TRepeatedKeys repeated = RepeatedKeysOf(fHeader);
    // Returns the hash along with asking for the slot, so that an insert need not hash the key
    // again unless the table has changed its secret meanwhile.
    auto prefetch = [&](uint64_t key) {
        const auto hashed = fTable.HashKey(key);
        fTable.Prefetch(hashed);
        return hashed;
    };
    ReadSavedRecords(stream, fHeader, isCancelled, prefetch,
                     [&](const TSavedRecord& record, bool isFolder, int64_t, const auto& key) {
                         const TDigest digest{DigestOfRecord(record.Fields, isFolder)};
                         // May grow or rehash the table, so the slot holds only until the next
                         // insert.
                         const size_t slot = fTable.SlotForInsert(key);
                         if (fTable.IsUsed(slot)) {
                             // Where repeats are allowed the later record wins. Its digest is
                             // written over the old one, since Fill takes free slots only and
                             // would count the key twice.
                             if (repeated == TRepeatedKeys::Refuse)
                                 RaiseRepeatedKey(isFolder);
                             fTable.SlotValue(slot) = digest;
                         } else {
                             fTable.Fill(slot, record.Key, digest);
                         }
                         if (record.HasPath)
                             fEntryPaths[record.Key] = record.Path;
                     });
    // A damaged trailer fails the load, and so the base.
    ReadSignificantFolders(stream, fHeader.Version);
}

// The slot must be a used one, not npos. A file never passes for a folder by its fields, as the
// kind is the first word digested.
bool TSavedDeltaBase::SameStoredFields(size_t slot, const TIndexedFile& entry) const {
    return fTable.SlotValue(slot).Value == DigestOfEntry(entry);
}

const std::string* TSavedDeltaBase::StoredPathOf(uint64_t key) const {
    if (fEntryPaths.empty())
        return nullptr;
    // The pointer leads into the map itself and is good only while that map entry stays.
    auto it = fEntryPaths.find(key);
    return it == fEntryPaths.end() ? nullptr : &it->second;
}

} // namespace bh
