// Loading a delta artifact: its full base is found in the delta's folder and
// loaded, then the delta's deleted keys and changed records are applied.

#include "foundation/stream_helper.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "savedscans/delta_block.h"
#include "savedscans/save_cancellation.h"
#include "savedscans/saved_records.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"

namespace bh {

namespace {

// The size test comes first because the subtraction is unsigned: a text shorter than the suffix
// would otherwise wrap round to a huge offset.
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The "*.scan" files directly in the folder, in the listing's order.
std::vector<std::string> ListScanFiles(const std::string& folder) {
    std::vector<std::string> files;
    TUniqueFd fd;
    // A folder that can't be opened gives an empty list, so the search for a base ends as
    // "missing" in LoadDelta, not with an error of its own.
    if (OpenNamedDirectory(folder, fd) != ERROR_SUCCESS)
        return files;
    TDirectoryEnumerator enumerator;
    enumerator.List(fd.Get());
    for (const TDirectoryEntry& entry : enumerator.Entries())
        if (entry.Status.Kind != fkDirectory && EndsWith(entry.Name, ".scan"))
            files.push_back(JoinPath(folder, std::string(entry.Name)));
    return files;
}

// The full artifact of the folder whose identity the delta names, open: the
// hinted file first, then every "*.scan" file. Unreadable candidates are
// skipped; the base is loaded from the descriptor its header was read from,
// so nothing put under its name meanwhile is taken for it.
std::unique_ptr<TFileStream> OpenDeltaBase(const std::string& folder, const TScanHeader& delta) {
    // Gives the open file when it is the wanted base, else null. An exception from opening or
    // parsing one candidate counts as "not this one", so a damaged scan doesn't end the search.
    auto open = [&](const std::string& path) -> std::unique_ptr<TFileStream> {
        try {
            auto file = std::make_unique<TFileStream>(path, TFileMode::OpenRead);
            const TScanHeader header = ReadScanHeader(*file);
            // The identity decides, not the name: a renamed base is still found, and another scan
            // under the hinted name is passed over. Asking for a full artifact keeps a delta from
            // resting on another delta.
            if (header.ArtifactKind == sakFull && header.ArtifactId == delta.BaseArtifactId)
                return file;
        } catch (const std::exception&) {
        }
        return nullptr;
    };
    // Only the last component of the hint is used, so the base is looked for beside the delta even
    // when the hint holds a folder.
    if (!delta.BaseFileNameHint.empty())
        if (auto hinted = open(JoinPath(folder, ExtractFileName(delta.BaseFileNameHint))))
            return hinted;
    for (const std::string& candidate : ListScanFiles(folder))
        if (auto file = open(candidate))
            return file;
    return nullptr;
}

} // namespace

// Moves the tables together with the root folder that their entries were made under. The header is
// not taken, since LoadDelta has already put the delta's own there, and fContent must be equal on
// both sides.
void TSavedScan::TakeOver(TSavedScan& other) {
    fEntries = std::move(other.fEntries);
    fFacts = std::move(other.fFacts);
    fEntryPaths = std::move(other.fEntryPaths);
    fRootFolder = std::move(other.fRootFolder);
}

// Reads the stream strictly in its stored order: header, block counts, deleted keys, changed
// folders, changed files, significant folders. The base's tables have to be in place before the
// first key is applied.
void TSavedScan::LoadDelta(TStream& stream, const std::string& fileName,
                           const TIsCancelledFunc& isCancelled) {
    Clear();
    fHeader = ReadScanHeader(stream);
    if (fHeader.ArtifactKind != sakDelta)
        throw EStreamError("The saved scan is not a delta artifact.");
    if (fHeader.Version < 9)
        throw EStreamError("Unsupported saved-scan delta version.");
    if (fHeader.HashSize != 8)
        throw EStreamError("Saved-scan deltas require 8-byte path hashes.");
    if (fileName.empty())
        throw EStreamError("A saved-scan delta must be loaded from a file so its base can be located.");

    const std::unique_ptr<TFileStream> baseFile =
        OpenDeltaBase(ExtractFileDir(NormalizeDirectoryPath(fileName)), fHeader);
    if (!baseFile)
        throw EStreamError(
            "The base scan required by this delta is missing. Base=" + GuidToString(fHeader.BaseArtifactId) +
            "; Hint=\"" + fHeader.BaseFileNameHint + "\"");
    {
        TSavedScan base;
        // Set before loading, so that the base fills the same table, fEntries or fFacts, that the
        // steps below change.
        base.fContent = fContent;
        base.LoadFile(*baseFile, isCancelled);
        const TScanHeader& baseHeader = base.fHeader;
        // Keys of the other rule would never meet the delta's.
        if (baseHeader.Version <= 8 || baseHeader.HashSize != 8 ||
            baseHeader.GetPathKeys() != fHeader.GetPathKeys())
            throw EStreamError("The base scan does not use a supported 8-byte delta-base format.");
        // Keys are hashes of paths, so base and delta must describe the same root on the same
        // volume for equal keys to mean the same entry.
        if (baseHeader.VolumeSerialNumber != fHeader.VolumeSerialNumber ||
            baseHeader.RootFolder != fHeader.RootFolder || baseHeader.VolumeRoot != fHeader.VolumeRoot)
            throw EStreamError("The saved-scan delta does not match its base volume and root.");
        TakeOver(base);
    }

    const TDeltaBlock block = ReadDeltaBlock(stream);
    // The check also runs at index 0, so even a short list asks once for cancellation.
    for (int64_t i = 0; i < block.DeletedEntryCount; ++i) {
        if (i % kRecordsPerCancellationCheck == 0)
            CheckLoadCancelled(isCancelled);
        // Keys are stored as signed numbers; the cast keeps their bits, so a stored -1 is the key
        // 0xFFFFFFFFFFFFFFFF.
        const uint64_t key = static_cast<uint64_t>(TStreamHelper::ReadInt64(stream));
        // Deletions come before the changed records, so a key found in both lists ends up present.
        if (fContent == TSavedScanContent::Entries ? fEntries.Erase(key) : fFacts.Erase(key))
            fEntryPaths.erase(key);
    }
    TSavedRecord record;
    auto applyChanged = [&](int64_t count, bool isFolder) {
        for (int64_t i = 0; i < count; ++i) {
            if (i % kRecordsPerCancellationCheck == 0)
                CheckLoadCancelled(isCancelled);
            ReadSavedRecord(stream, fHeader, isFolder, record);
            // A different stored path under the same key means that two paths share a hash, and
            // putting the record would overwrite an unrelated entry. Without a stored path on both
            // sides there is nothing to compare.
            if (record.HasPath && HoldsKey(record.Key)) {
                const std::string* old = StoredPathOf(record.Key);
                if (old && !SameStoredPath(*old, record.Path, fHeader.GetPathKeys()))
                    throw EStreamError(
                        "Saved-scan delta path hash collision. Hash=" + PathHashToHex(record.Key) +
                        "; Base=\"" + *old + "\"; Delta=\"" + record.Path + "\"");
            }
            if (fContent == TSavedScanContent::Entries)
                fEntries.Put(record.Key, MakeEntry(record, isFolder));
            else
                fFacts.Put(record.Key, record.Fields, isFolder);
            // The stored path follows the record: one left over from the base would otherwise be
            // checked against an entry that it no longer belongs to.
            if (record.HasPath)
                fEntryPaths[record.Key] = record.Path;
            else
                fEntryPaths.erase(record.Key);
        }
    };
    // Whether a record is a folder comes from the list it stands in, and is passed on to the
    // parser, so the two calls can't change places.
    applyChanged(block.ChangedFolderCount, true);
    applyChanged(block.ChangedFileCount, false);

    int64_t folders = 0, files = 0;
    if (fContent == TSavedScanContent::Entries) {
        for (size_t slot = 0; slot < fEntries.SlotCount(); ++slot)
            if (TIndexedFile* entry = fEntries.SlotEntry(slot))
                ++(entry->IsFolder() ? folders : files);
    } else {
        folders = static_cast<int64_t>(fFacts.FolderCount());
        files = static_cast<int64_t>(fFacts.FileCount());
    }
    // Checks the merged result against the delta's header. With 100 files in the base, 3 deleted
    // and 5 changed records of which 2 are new, 99 files must remain.
    if (folders != fHeader.NumFolders || files != fHeader.NumFiles)
        throw EStreamError("Saved-scan delta reconstructed unexpected entry counts. Folders=" +
                           std::to_string(folders) + "/" + std::to_string(fHeader.NumFolders) +
                           "; Files=" + std::to_string(files) + "/" + std::to_string(fHeader.NumFiles) + ".");
    // The root is looked up by its hashed path like any other entry; if it is absent or not a
    // folder, fRootAllocatedSize is not set here.
    const uint64_t rootKey = ComputePathHash(fHeader.RootFolder, fHeader.GetPathKeys());
    if (fContent == TSavedScanContent::Entries) {
        if (const TIndexedFile* root = fEntries.Find(rootKey))
            if (const TIndexedFolder* folder = root->AsFolder())
                fRootAllocatedSize = folder->GetTotalAllocatedFolderSize();
    } else if (const TSavedEntryFacts root = fFacts.Find(rootKey); root.IsFolder) {
        fRootAllocatedSize = root.AllocatedSize;
    }
    fSignificantFolders = ReadSignificantFolders(stream, fHeader.Version);
}

} // namespace bh
