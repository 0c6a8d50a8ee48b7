#include "savedscans/saved_scan.h"

#include "foundation/buffered_read_stream.h"
#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "savedscans/path_hash.h"
#include "savedscans/save_cancellation.h"
#include "savedscans/saved_file_dates.h"
#include "savedscans/saved_records.h"
#include "scan/indexed_root_folder.h"
#include "scan/path_compare.h"

#include <algorithm>
#include <cassert>
#include <optional>

namespace bh {

namespace {

// Entries the table makes room for before any record is read.
constexpr int64_t kEntriesReservedAhead = 1 << 20;

TNameComparison ComparisonOfKeys(TPathKeys keys) {
    return keys == TPathKeys::KeepCase ? TNameComparison::Exact : TNameComparison::CaseInsensitive;
}

} // namespace

TSavedScan::TSavedScan() = default;

TSavedScan::~TSavedScan() {
    Clear();
}

void TSavedScan::Clear() {
    // The entries live in the loaded root's arena, which goes with it next.
    fEntries.Clear(TArenaBlocks::LeaveToTree);
    fFacts.Clear();
    fEntryPaths.clear();
    fRootFolder.reset();
    fSignificantFolders.clear();
    fRootAllocatedSize = 0;
}

TScanHeader TSavedScan::GetHeader(TStream& aStream) {
    return ReadScanHeader(aStream);
}

TScanHeader TSavedScan::GetHeader(const std::string& fileName) {
    TFileStream stream(fileName, TFileMode::OpenRead);
    TScanHeader header = ReadScanHeader(stream);
    header.FileName = fileName;
    // The dates of the file read, whatever its name leads to by now.
    TFileStatus status;
    if (stream.GetStatus(status) == ERROR_SUCCESS)
        ApplyFileCreationDate(header, status);
    return header;
}

size_t TSavedScan::GetEntryCount() const {
    return fContent == TSavedScanContent::Entries ? fEntries.Size() : fFacts.Size();
}

void TSavedScan::LoadScan(const std::string& fileName, const TIsCancelledFunc& isCancelled) {
    LoadScan(fileName, TLoadScanOptions{.IsCancelled = isCancelled});
}

void TSavedScan::LoadScan(const std::string& fileName, const TLoadScanOptions& options) {
    TFileStream file(fileName, TFileMode::OpenRead);
    fContent = options.Content;
    LoadFile(file, options.IsCancelled);
}

void TSavedScan::LoadFile(TFileStream& file, const TIsCancelledFunc& isCancelled) {
    CheckLoadableSize(file.GetSize());
    file.SetPosition(0);
    TBufferedReadStream stream(file);
    const TScanHeader header = ReadScanHeader(stream);
    stream.SetPosition(0);
    if (header.ArtifactKind == sakDelta)
        LoadDelta(stream, file.GetFileName(), isCancelled);
    else
        LoadFull(stream, isCancelled);
    fHeader.FileName = file.GetFileName();
}

void TSavedScan::LoadScan(TStream& stream, const TIsCancelledFunc& isCancelled) {
    fContent = TSavedScanContent::Entries;
    LoadFull(stream, isCancelled);
}

void TSavedScan::LoadFull(TStream& stream, const TIsCancelledFunc& isCancelled) {
    Clear();
    fHeader = ReadScanHeader(stream);
    if (fHeader.ArtifactKind == sakDelta)
        throw EStreamError("This saved-scan delta requires delta reconstruction support.");
    // The counts are only claims (a sparse file is large at no cost): room
    // beyond the first records grows with the records actually read.
    auto reserved = [](int64_t claimed) {
        return static_cast<size_t>(std::clamp<int64_t>(claimed, 0, kEntriesReservedAhead));
    };
    if (fContent == TSavedScanContent::ComparisonFacts) {
        fFacts.Reserve(reserved(fHeader.NumFolders), reserved(fHeader.NumFiles));
        ReadEntries(stream, isCancelled);
        fSignificantFolders = ReadSignificantFolders(stream, fHeader.Version);
        return;
    }
    // A saved scan's root: nothing of its volume is asked of the system.
    fRootFolder =
        std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = fHeader.RootFolder,
                                                         .MountPoint = fHeader.VolumeRoot,
                                                         .SerialNumber = fHeader.VolumeSerialNumber},
                                             ComparisonOfKeys(fHeader.GetPathKeys()));
    fEntries.Reserve(
        static_cast<size_t>(std::min<int64_t>(fHeader.NumFolders + fHeader.NumFiles, kEntriesReservedAhead)));
    ReadEntries(stream, isCancelled);
    fSignificantFolders = ReadSignificantFolders(stream, fHeader.Version);
}

void TSavedScan::ReadEntries(TStream& stream, const TIsCancelledFunc& isCancelled) {
    const TRepeatedKeys repeated = RepeatedKeysOf(fHeader);
    if (fContent == TSavedScanContent::ComparisonFacts) {
        ReadSavedRecords(
            stream, fHeader, isCancelled, [&](uint64_t key) { return fFacts.PrefetchForInsert(key); },
            [&](const TSavedRecord& record, bool isFolder, int64_t i, const TSavedFactsMap::THashedKey& key) {
                if (isFolder && i == 0)
                    fRootAllocatedSize = record.Fields.TotalAllocatedFolderSize;
                if (repeated == TRepeatedKeys::Refuse) {
                    if (!fFacts.TryInsert(key, record.Fields, isFolder))
                        RaiseRepeatedKey(isFolder);
                } else {
                    fFacts.Put(key, record.Fields, isFolder);
                }
                if (record.HasPath)
                    fEntryPaths[record.Key] = record.Path;
            });
        return;
    }
    auto prefetch = [&](uint64_t key) { return fEntries.PrefetchForInsert(key); };
    ReadSavedRecords(
        stream, fHeader, isCancelled, prefetch,
        [&](const TSavedRecord& record, bool isFolder, int64_t i, const TSavedEntryMap::THashedKey& key) {
            TIndexedFilePtr entry = MakeEntry(record, isFolder);
            if (isFolder && i == 0)
                fRootAllocatedSize = record.Fields.TotalAllocatedFolderSize;
            if (repeated == TRepeatedKeys::Refuse) {
                if (!fEntries.TryInsert(key, entry))
                    RaiseRepeatedKey(isFolder);
            } else {
                fEntries.Put(key, std::move(entry));
            }
            if (record.HasPath)
                fEntryPaths[record.Key] = record.Path;
        });
}

TIndexedFilePtr TSavedScan::MakeEntry(const TSavedRecord& record, bool isFolder) {
    TIndexedRootFolder* root = fRootFolder.get();
    // A stored path names the entry at once, in its own block.
    const std::string name = record.HasPath ? ExtractFileName(record.Path) : std::string();
    TIndexedFilePtr entry = isFolder ? TIndexedFolder::CreateStored(root, root, record.Fields, name)
                                     : TIndexedFile::CreateStored(root, record.Fields, name);
    if (record.HasPath)
        entry->SetFullPath(record.Path);
    return entry;
}

const std::string* TSavedScan::StoredPathOf(uint64_t key) const {
    if (fEntryPaths.empty())
        return nullptr;
    auto it = fEntryPaths.find(key);
    return it == fEntryPaths.end() ? nullptr : &it->second;
}

uint64_t TSavedScan::LookupKey(const std::string& savedPath) const {
    return TruncatePathHash(ComputePathHash(savedPath, fHeader.GetPathKeys()), fHeader.HashSize);
}

TIndexedFile* TSavedScan::FindSavedEntry(const std::string& savedPath) const {
    if (!fRootFolder)
        return nullptr;
    return FindSavedEntry(LookupKey(savedPath), savedPath);
}

TIndexedFile* TSavedScan::FindSavedEntry(uint64_t key, const std::string& savedPath) const {
    return CheckedEntry(fEntries.Find(key), key, savedPath);
}

bool TSavedScan::StoredPathMatches(uint64_t key, const std::string& savedPath) const {
    if (const std::string* stored = StoredPathOf(key);
        stored && !SameStoredPath(*stored, savedPath, fHeader.GetPathKeys())) {
        LogDiagnostic("SavedScan", "Ignored a path-hash collision while matching. Saved=\"" + *stored +
                                       "\"; Current=\"" + savedPath + "\"");
        return false;
    }
    return true;
}

TIndexedFile* TSavedScan::CheckedEntry(TIndexedFile* entry, uint64_t key,
                                       const std::string& savedPath) const {
    return entry && StoredPathMatches(key, savedPath) ? entry : nullptr;
}

bool TSavedScan::HoldsKey(uint64_t key) const {
    return fContent == TSavedScanContent::Entries ? fEntries.Find(key) != nullptr : fFacts.Contains(key);
}

TIndexedFile* TSavedScan::GetMatchingFileOrFolder(const TIndexedFile* fileOrFolder) const {
    assert(fContent == TSavedScanContent::Entries);
    if (!fRootFolder || !fileOrFolder)
        return nullptr;
    return FindSavedEntry(MapCurrentPathToSaved(fileOrFolder->GetFullPath()));
}

TSavedEntryFacts TSavedScan::GetMatchingFacts(const TIndexedFile* fileOrFolder) const {
    if (fContent == TSavedScanContent::Entries)
        return FactsOfSavedEntry(GetMatchingFileOrFolder(fileOrFolder));
    if (!fileOrFolder || fFacts.Size() == 0)
        return {};
    const std::string savedPath = MapCurrentPathToSaved(fileOrFolder->GetFullPath());
    const uint64_t key = LookupKey(savedPath);
    const TSavedEntryFacts facts = fFacts.Find(key);
    return facts.Found && StoredPathMatches(key, savedPath) ? facts : TSavedEntryFacts{};
}

namespace {

// A batch's items are read this many ahead of their keys.
constexpr size_t kItemsReadAhead = 8;
// A key's slot is asked for this many items before it is read, so that
// the slots of that many items wait for memory together.
constexpr size_t kSlotsAhead = 16;
static_assert((kSlotsAhead & (kSlotsAhead - 1)) == 0);

} // namespace

template <typename TEntry, typename TTable, typename TTake>
void TSavedScan::MatchKeys(std::span<TEntry* const> items, const TTable& table, TTake&& take) const {
    // Siblings share their folder's path: that start is hashed once, then
    // each name. Whole paths are built only where they are mapped onto the
    // saved volume or a key's stored path is compared with them. A folder's
    // path is composed, not cached in the tree: a comparison asks for every
    // folder's, which the tree would keep for its whole life.
    const bool comparePaths = !fEntryPaths.empty();
    const bool wholePaths = comparePaths || !fComparisonCurrentVolumeRoot.empty();
    std::vector<std::string> paths(comparePaths ? items.size() : 0);
    const TIndexedFolder* parent = nullptr;
    std::optional<TChildPathHashes> siblings;
    std::string parentPath, path;
    auto keyOf = [&](const TIndexedFile* item, size_t i) {
        if (!item->GetParent()) {
            path = item->GetFullPath();
        } else {
            if (item->GetParent() != parent) {
                parent = item->GetParent();
                parent->ComposeFullPathInto(parentPath);
                AppendEntryName(parentPath, {}); // the separator its children's paths add
                if (!wholePaths)
                    siblings.emplace(parentPath, fHeader.GetPathKeys());
            }
            if (!wholePaths)
                return TruncatePathHash(siblings->Of(item->GetName()), fHeader.HashSize);
            path.assign(parentPath);
            path.append(item->GetName());
        }
        if (!fComparisonCurrentVolumeRoot.empty())
            path = MapCurrentPathToSaved(path);
        if (comparePaths)
            paths[i] = path;
        return LookupKey(path);
    };
    // A pipeline over the items: item i's key is computed and its slot asked
    // for, while the slot of item i - kSlotsAhead, asked for then, is read.
    static const std::string kNoPath;
    uint64_t keys[kSlotsAhead];
    size_t homes[kSlotsAhead];
    for (size_t step = 0; step < items.size() + kSlotsAhead; ++step) {
        // The slot read first: the key computed next takes its place in the ring.
        if (step >= kSlotsAhead) {
            const size_t i = step - kSlotsAhead;
            const size_t ring = i % kSlotsAhead;
            take(i, homes[ring], keys[ring], comparePaths ? paths[i] : kNoPath);
        }
        if (step < items.size()) {
            if (step + kItemsReadAhead < items.size())
                __builtin_prefetch(items[step + kItemsReadAhead]);
            const size_t ring = step % kSlotsAhead;
            keys[ring] = keyOf(items[step], step);
            table.PrefetchHome(homes[ring] = table.HomeOf(keys[ring]));
        }
    }
}

template <typename TEntry>
void TSavedScan::MatchEntries(std::span<TEntry* const> items, std::vector<TIndexedFile*>& matches) const {
    assert(fContent == TSavedScanContent::Entries);
    matches.assign(items.size(), nullptr);
    if (!fRootFolder || items.empty())
        return;
    // The entries are read by the caller: a folder's totals lie beyond its
    // first cache lines. Their size is told by the item asked for, which is
    // at hand; asking the entry itself would wait for it here.
    MatchKeys(items, fEntries, [&](size_t i, size_t home, uint64_t key, const std::string& savedPath) {
        if (TIndexedFile* entry = matches[i] = CheckedEntry(fEntries.FindFrom(home, key), key, savedPath))
            for (size_t line = 0;
                 line < (items[i]->IsFolder() ? sizeof(TIndexedFolder) : sizeof(TIndexedFile)); line += 64)
                __builtin_prefetch(reinterpret_cast<const char*>(entry) + line);
    });
}

template <typename TEntry>
void TSavedScan::MatchFacts(std::span<TEntry* const> items, std::vector<TSavedEntryFacts>& facts) const {
    facts.assign(items.size(), {});
    if (fContent == TSavedScanContent::Entries) {
        std::vector<TIndexedFile*> matches;
        MatchEntries(items, matches);
        for (size_t i = 0; i < items.size(); ++i)
            facts[i] = FactsOfSavedEntry(matches[i]);
        return;
    }
    if (fFacts.Size() == 0 || items.empty())
        return;
    MatchKeys(items, fFacts, [&](size_t i, size_t home, uint64_t key, const std::string& savedPath) {
        if (TSavedEntryFacts found = fFacts.FindFrom(home, key);
            found.Found && StoredPathMatches(key, savedPath))
            facts[i] = found;
    });
}

void TSavedScan::GetMatchingFilesOrFolders(std::span<TIndexedFile* const> items,
                                           std::vector<TIndexedFile*>& matches) const {
    MatchEntries(items, matches);
}

void TSavedScan::GetMatchingFilesOrFolders(std::span<TIndexedFolder* const> items,
                                           std::vector<TIndexedFile*>& matches) const {
    MatchEntries(items, matches);
}

void TSavedScan::GetMatchingFacts(std::span<TIndexedFile* const> items,
                                  std::vector<TSavedEntryFacts>& facts) const {
    MatchFacts(items, facts);
}

void TSavedScan::GetMatchingFacts(std::span<TIndexedFolder* const> items,
                                  std::vector<TSavedEntryFacts>& facts) const {
    MatchFacts(items, facts);
}

} // namespace bh
