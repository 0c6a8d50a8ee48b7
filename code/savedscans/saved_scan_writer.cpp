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

uint8_t DetermineHashSize(const TTreeEntries& entries, const std::vector<uint64_t>& keys, TPathKeys pathKeys,
                          const TSaveScanOptions& options) {
    std::vector<uint64_t> sorted = keys;
    SortKeys(sorted);
    if (options.ForceFullHash) {
        const auto equal = std::adjacent_find(sorted.begin(), sorted.end());
        if (equal != sorted.end())
            RaiseKeyCollision(entries, *equal, pathKeys, options.IsCancelled);
        return 8;
    }
    try {
        return SelectHashSize(sorted);
    } catch (const ESavedScanPathHashCollision& e) {
        RaiseKeyCollision(entries, e.GetPathHash(), pathKeys, options.IsCancelled);
    }
}

} // namespace

void TSavedScan::SaveScan(TIndexedRootFolder* RootFolder, TStream& AStream,
                          const TScanArtifactMetadata& Artifact, const TSaveScanOptions& Options) {
    const TIsCancelledFunc& cancelled = Options.IsCancelled;
    CheckSaveCancelled(cancelled);
    if (!RootFolder)
        throw EArgumentNilException("RootFolder");
    std::lock_guard saving(RootFolder->GetSaveCriticalSection());
    TTreeStableRead stableRead(RootFolder->GetTreeEpoch());

    const TTreeEntries entries = CollectTreeEntries(*RootFolder, cancelled);
    if (entries.Count() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw EStreamError("Too many saved-scan entries");
    const TEntryKeys chosen = ChooseEntryKeys(entries, PathKeysOfTree(*RootFolder), cancelled);
    const TPathKeys pathKeys = chosen.Rule;
    const std::vector<uint64_t>& keys = chosen.Keys;
    const uint8_t hashSize = DetermineHashSize(entries, keys, pathKeys, Options);
    const std::vector<TSavedSignificantFolder> significant =
        BuildSignificantFolders(std::span(entries.Folders).subspan(1), cancelled);

    TScanArtifactMetadata artifact = Artifact;
    if (artifact.ArtifactId.IsEmpty())
        artifact.ArtifactId = CreateArtifactId();
    if (artifact.ArtifactKind != sakFull)
        throw EStreamError("A full saved-scan payload must use the full artifact kind.");
    artifact.BaseArtifactId = {};
    artifact.BaseFileNameHint.clear();
    TScanHeader header =
        MakeTreeHeader(*RootFolder, entries, pathKeys, Options.Flags, Options.DisplayName, artifact);
    header.HashSize = hashSize;

    AStream.SetPosition(0);
    WriteScanHeader(AStream, header);
    const size_t folderCount = entries.Folders.size();
    RenderRecords(
        folderCount,
        [&](size_t i, TStream& stream) {
            WriteSavedRecord(stream, *entries.Folders[i], TruncatePathHash(keys[i], hashSize), hashSize,
                             nullptr);
        },
        AStream, cancelled);
    RenderRecords(
        entries.Files.size(),
        [&](size_t i, TStream& stream) {
            WriteSavedRecord(stream, *entries.Files[i], TruncatePathHash(keys[folderCount + i], hashSize),
                             hashSize, nullptr);
        },
        AStream, cancelled);
    CheckSaveCancelled(cancelled);
    WriteSignificantFolders(AStream, significant, cancelled);
    AStream.SetSize(AStream.GetPosition());
}

void TSavedScan::SaveScan(TIndexedRootFolder* RootFolder, TStream& AStream, const TSaveScanOptions& Options) {
    SaveScan(RootFolder, AStream, CreateScanArtifactMetadata(), Options);
}

void TSavedScan::SaveScanToFile(TIndexedRootFolder* RootFolder, TFileStream& File,
                                const TScanArtifactMetadata& Artifact, const TSaveScanOptions& Options) {
    std::string buffer;
    if (RootFolder)
        buffer.reserve(static_cast<size_t>(74 * std::max<int64_t>(0, RootFolder->GetTotalFolderNumber()) +
                                           30 * std::max<int64_t>(0, RootFolder->GetTotalFileNumber()) +
                                           1024));
    TMemoryStream memory(std::move(buffer));
    // The tree is free again before the file is written.
    SaveScan(RootFolder, memory, Artifact, Options);
    File.SetPosition(0);
    CopyInPieces(memory.GetBytes(), File, Options.IsCancelled);
    File.SetSize(File.GetPosition());
}

void TSavedScan::SaveScan(TIndexedRootFolder* RootFolder, const std::string& FileName,
                          const TScanArtifactMetadata& Artifact, const TSaveScanOptions& Options) {
    CheckSaveCancelled(Options.IsCancelled);
    TFileStream file(FileName, TFileMode::Create);
    SaveScanToFile(RootFolder, file, Artifact, Options);
}

void TSavedScan::SaveScan(TIndexedRootFolder* RootFolder, const std::string& FileName,
                          const TSaveScanOptions& Options) {
    SaveScan(RootFolder, FileName, CreateScanArtifactMetadata(), Options);
}

} // namespace bh
