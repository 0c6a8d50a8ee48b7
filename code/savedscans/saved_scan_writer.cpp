// The full artifact of a scan tree: every folder and file as a record keyed
// by the shortest hash that keeps the tree's paths apart, and the trailer of
// the largest folders.

#include "foundation/memory_stream.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "savedscans/save_cancellation.h"
#include "savedscans/saved_records.h"
#include "savedscans/saved_scan.h"
#include "savedscans/tree_render.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace bh {

namespace {

// Room for a header or a trailer of the largest folders.
constexpr size_t kHeaderBytes = 4096;

// Sorts a copy of the keys, because RenderFullArtifact later takes them by entry position and
// needs their original order. In the sorted copy equal keys lie side by side, so one pass over
// neighbours finds a collision.
uint8_t DetermineHashSize(const TTreeEntries& entries, const TReturnedPagesVector<uint64_t>& keys,
                          TPathKeys pathKeys, const TSaveScanOptions& options) {
    std::vector<uint64_t> sorted(keys.begin(), keys.end());
    SortKeys(sorted);
    // Forcing the full hash skips the size search but not the collision check: even 8 bytes cannot
    // tell apart two paths with the same 64-bit key.
    if (options.ForceFullHash) {
        const auto equal = std::adjacent_find(sorted.begin(), sorted.end());
        if (equal != sorted.end())
            RaiseKeyCollision(entries, *equal, pathKeys, options.IsCancelled);
        return 8;
    }
    try {
        return SelectHashSize(sorted);
    } catch (const ESavedScanPathHashCollision& e) {
        // SelectHashSize sees only the sorted numbers, so the colliding hash is passed on here
        // together with the entries. RaiseKeyCollision has to throw, since no value is returned
        // after it.
        RaiseKeyCollision(entries, e.GetPathHash(), pathKeys, options.IsCancelled);
    }
}

// The whole tree as a full artifact, rendered holding the root's save lock
// and a stable read of its tree.
TRenderedArtifact RenderFullArtifact(TIndexedRootFolder* root, const TScanArtifactMetadata& given,
                                     const TSaveScanOptions& options) {
    const TIsCancelledFunc& cancelled = options.IsCancelled;
    CheckSaveCancelled(cancelled);
    if (!root)
        throw EArgumentNilException("RootFolder");
    // The save lock is taken before the stable read begins. Both last until the function returns,
    // and being destroyed in reverse order, the read ends before the lock is released.
    std::lock_guard saving(root->GetSaveCriticalSection());
    TTreeStableRead stableRead(root->GetTreeEpoch());

    const TTreeEntries entries = CollectTreeEntries(*root, cancelled);
    if (entries.Count() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EStreamError("Too many saved-scan entries");
    const TEntryKeys chosen = ChooseEntryKeys(entries, PathKeysOfTree(*root), cancelled);
    const TPathKeys pathKeys = chosen.Rule;
    const TReturnedPagesVector<uint64_t>& keys = chosen.Keys;
    const uint8_t hashSize = DetermineHashSize(entries, keys, pathKeys, options);
    // The first folder entry is left out of the ranking. The subspan needs Folders to hold at
    // least that one entry.
    const std::vector<TSavedSignificantFolder> significant =
        BuildSignificantFolders(std::span(entries.Folders).subspan(1), cancelled);

    TScanArtifactMetadata artifact = given;
    // An id given by the caller is kept; only an empty one is replaced by a new id.
    if (artifact.ArtifactId.IsEmpty())
        artifact.ArtifactId = CreateArtifactId();
    if (artifact.ArtifactKind != sakFull)
        throw EStreamError("A full saved-scan payload must use the full artifact kind.");
    // A full artifact stands on its own, so base references in the given metadata are dropped from
    // the copy.
    artifact.BaseArtifactId = {};
    artifact.BaseFileNameHint.clear();
    TScanHeader header =
        MakeTreeHeader(*root, entries, pathKeys, options.Flags, options.DisplayName, artifact);
    // This must be the size the keys are truncated to below, or the header would not describe the
    // width of the records' keys.
    header.HashSize = hashSize;

    TRenderedArtifact rendered;
    WriteScanHeader(rendered.AddPiece(kHeaderBytes), header);
    const size_t folderCount = entries.Folders.size();
    rendered.RenderRecords(
        folderCount,
        [&](size_t i, TStream& stream) {
            WriteSavedRecord(stream, *entries.Folders[i], TruncatePathHash(keys[i], hashSize), hashSize,
                             nullptr);
        },
        cancelled);
    rendered.RenderRecords(
        entries.Files.size(),
        [&](size_t i, TStream& stream) {
            // The keys of the files follow those of the folders: with 3 folders, the first file
            // uses keys[3].
            WriteSavedRecord(stream, *entries.Files[i], TruncatePathHash(keys[folderCount + i], hashSize),
                             hashSize, nullptr);
        },
        cancelled);
    CheckSaveCancelled(cancelled);
    WriteSignificantFolders(rendered.AddPiece(kHeaderBytes), significant, cancelled);
    return rendered;
}

} // namespace

void TSavedScan::SaveScan(TIndexedRootFolder* rootFolder, TStream& aStream,
                          const TScanArtifactMetadata& artifact, const TSaveScanOptions& options) {
    // Rendering finishes before the stream is touched, so an error or a cancel while rendering
    // leaves its content as it was.
    const TRenderedArtifact rendered = RenderFullArtifact(rootFolder, artifact, options);
    aStream.SetPosition(0);
    rendered.WriteTo(aStream, options.IsCancelled);
    // Cuts off what remains of longer earlier content: 3000 bytes written over 5000 leave a stream
    // of 3000.
    aStream.SetSize(aStream.GetPosition());
}

void TSavedScan::SaveScan(TIndexedRootFolder* rootFolder, TStream& aStream, const TSaveScanOptions& options) {
    SaveScan(rootFolder, aStream, CreateScanArtifactMetadata(), options);
}

void TSavedScan::SaveScanToFile(TIndexedRootFolder* rootFolder, TFileStream& file,
                                const TScanArtifactMetadata& artifact, const TSaveScanOptions& options) {
    // The tree is free again before the file is written.
    const TRenderedArtifact rendered = RenderFullArtifact(rootFolder, artifact, options);
    file.SetPosition(0);
    rendered.WriteTo(file, options.IsCancelled);
    file.SetSize(file.GetPosition());
}

void TSavedScan::SaveScan(TIndexedRootFolder* rootFolder, const std::string& fileName,
                          const TScanArtifactMetadata& artifact, const TSaveScanOptions& options) {
    // Checked before the file is opened in Create mode, so a save that is already cancelled does
    // not touch the path.
    CheckSaveCancelled(options.IsCancelled);
    TFileStream file(fileName, TFileMode::Create);
    SaveScanToFile(rootFolder, file, artifact, options);
}

void TSavedScan::SaveScan(TIndexedRootFolder* rootFolder, const std::string& fileName,
                          const TSaveScanOptions& options) {
    SaveScan(rootFolder, fileName, CreateScanArtifactMetadata(), options);
}

} // namespace bh
