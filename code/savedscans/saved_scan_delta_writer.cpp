// A delta artifact: the records of the tree that differ from a full base
// artifact, and the keys of the base's entries that are gone. Every failure
// but cancellation ends the attempt with a reason, so that the caller can
// write a full artifact instead.

#include "foundation/diagnostic_log.h"
#include "foundation/stream_helper.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/thread_pool.h"
#include "savedscans/delta_block.h"
#include "savedscans/save_cancellation.h"
#include "savedscans/saved_delta_base.h"
#include "savedscans/saved_records.h"
#include "savedscans/saved_scan.h"
#include "savedscans/tree_render.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace bh {

namespace {

// Ends a delta attempt with its reason.
class EDeltaFallback : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EDeltaFallback"; }
};

// The base's read on the pool, waited for on every way out of the scope
// whose locals it uses; a failure met on a way out that failed already is
// only logged.
class TBaseRead {
public:
    explicit TBaseRead(ITaskPtr task) : fTask(std::move(task)) {}
    ~TBaseRead() {
        if (!fTask)
            return;
        try {
            fTask->Wait();
        } catch (const std::exception& e) {
            LogDiagnostic("SavedScan", std::string("Delta base read ended after its save: ") + e.what());
        }
    }
    TBaseRead(const TBaseRead&) = delete;
    TBaseRead& operator=(const TBaseRead&) = delete;

    // Waits, raising what ended the read.
    void Wait() { std::exchange(fTask, nullptr)->Wait(); }

private:
    ITaskPtr fTask;
};

// Room for a header with the delta block, or for a trailer of the largest folders.
constexpr size_t kHeadBytes = 4096;

// The entries a base's table makes room for before its records are read:
// what a loader makes room for, or a little more than the tree holds (a
// base of the same root holds about as many; beyond that the table grows
// with the records actually read, for the header's counts are only claims).
size_t BaseEntriesReservedAhead(const TIndexedRootFolder& root) {
    const size_t tree = static_cast<size_t>(std::max<int64_t>(0, root.GetTotalFolderNumber()) +
                                            std::max<int64_t>(0, root.GetTotalFileNumber()) + 1);
    return std::max<size_t>(size_t{1} << 20, tree + tree / 8);
}

TIndexedFile* EntryAt(const TTreeEntries& entries, size_t index) {
    return index < entries.Folders.size() ? static_cast<TIndexedFile*>(entries.Folders[index])
                                          : entries.Files[index - entries.Folders.size()];
}

// The first two entries of the lists with the key, by their paths.
[[noreturn]] void RaiseDuplicateKey(const TTreeEntries& entries, const TReturnedPagesVector<uint64_t>& keys,
                                    uint64_t key) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < keys.size() && paths.size() < 2; ++i)
        if (keys[i] == key)
            paths.push_back(EntryAt(entries, i)->GetFullPath());
    paths.resize(2);
    throw EDeltaFallback("Current scan contains duplicate 8-byte path hashes. Hash=" + PathHashToHex(key) +
                         "; First=\"" + paths[0] + "\"; Second=\"" + paths[1] + "\"");
}

// A file left half written is emptied; a failure of that is only logged.
void EmptyQuietly(TStream& file) {
    try {
        file.SetSize(0);
    } catch (const std::exception& e) {
        LogDiagnostic("SavedScan", std::string("Could not empty an unfinished delta: ") + e.what());
    }
}

std::string FormatRatioReason(int64_t deltaSize, double ratio, int64_t baseSize) {
    char percent[64];
    std::snprintf(percent, sizeof percent, "%.0f", ratio * 100);
    return "Delta size " + std::to_string(deltaSize) + " bytes reached " + percent + "% of base size " +
           std::to_string(baseSize) + " bytes.";
}

} // namespace

bool TSavedScan::TrySaveDelta(TIndexedRootFolder* rootFolder, const std::string& baseFileName,
                              const std::string& fileName, const TScanArtifactMetadata& artifact,
                              const TSaveDeltaOptions& options, std::string& fallbackReason) {
    fallbackReason.clear();
    bool written = false;
    try {
        CheckSaveCancelled(options.IsCancelled);
        TFileStream file(fileName, TFileMode::Create);
        written = TrySaveDelta(rootFolder, baseFileName, file, artifact, options, fallbackReason);
    } catch (const EAbort&) {
        DeleteFileByPath(fileName);
        throw;
    } catch (const std::exception& e) {
        fallbackReason = e.what();
    }
    if (!written)
        DeleteFileByPath(fileName);
    return written;
}

bool TSavedScan::TrySaveDelta(TIndexedRootFolder* rootFolder, const std::string& baseFileName,
                              TFileStream& file, const TScanArtifactMetadata& artifact,
                              const TSaveDeltaOptions& options, std::string& fallbackReason) {
    fallbackReason.clear();
    const TIsCancelledFunc& cancelled = options.IsCancelled;
    bool written = false;
    bool started = false;
    try {
        CheckSaveCancelled(cancelled);
        if (options.MaximumBaseSizeRatio <= 0)
            throw EDeltaFallback("The maximum delta-to-base size ratio must be positive.");
        if (!rootFolder)
            throw EArgumentNilException("RootFolder");
        // Only the base's keys and stored fields are compared: no tree is
        // built of it. It is read on the pool while the tree's entries and
        // keys are made; its failures count first, as if it had been read first.
        TSavedDeltaBase base;
        const size_t reserved = BaseEntriesReservedAhead(*rootFolder);
        TBaseRead reading(TThreadPool::Default().Run([&] { base.Load(baseFileName, reserved, cancelled); }));

        std::lock_guard saving(rootFolder->GetSaveCriticalSection());
        TTreeStableRead stableRead(rootFolder->GetTreeEpoch());

        const TTreeEntries entries = CollectTreeEntries(*rootFolder, cancelled);
        const TEntryKeys chosen = ChooseEntryKeys(entries, PathKeysOfTree(*rootFolder), cancelled);
        try {
            reading.Wait();
        } catch (const EAbort&) {
            CheckSaveCancelled(cancelled);
            throw;
        }
        const TScanHeader& baseHeader = base.GetHeader();
        if (baseHeader.ArtifactKind != sakFull || baseHeader.Version < 9 || baseHeader.HashSize != 8)
            throw EDeltaFallback("The selected base is not a supported full scan with 8-byte hashes.");
        if (baseHeader.VolumeSerialNumber != rootFolder->GetVolumeSerialNumber() ||
            baseHeader.RootFolder != rootFolder->GetFullPath() ||
            baseHeader.VolumeRoot != rootFolder->GetVolumeRoot())
            throw EDeltaFallback("The current scan no longer matches the base volume and root.");
        if (baseHeader.ScheduleId != artifact.ScheduleId)
            throw EDeltaFallback("The selected base belongs to a different schedule.");

        const TPathKeys pathKeys = chosen.Rule;
        const TReturnedPagesVector<uint64_t>& keys = chosen.Keys;
        // Keys of the other rule would never meet the base's.
        if (baseHeader.GetPathKeys() != pathKeys)
            throw EDeltaFallback("The selected base is not a supported full scan with 8-byte hashes.");

        // Classify on slices. Two entries of one key are found on the way, with
        // no sorted copy of the keys: both meet the same base slot, or both
        // miss the base. They are named before any conflict with the base, the
        // smallest such key first.
        TReturnedPagesVector<std::atomic<uint8_t>> seen(base.SlotCount());
        struct TSliceFindings {
            std::vector<size_t> Changed;
            std::vector<uint64_t> Missing; // the keys the base lacks
            std::optional<uint64_t> Repeated;
            std::optional<std::string> Conflict; // the first one's reason
        };
        std::vector<TSliceFindings> slices(SliceCount(keys.size()));
        RunSlices(keys.size(), [&](size_t slice, size_t first, size_t last) {
            TSliceFindings& findings = slices[slice];
            std::vector<size_t>& changed = findings.Changed;
            // The keys' slots lie anywhere: each is asked for a few keys ahead.
            constexpr size_t kAhead = 16;
            std::array<saved_keys::THashedKey, kAhead> ahead;
            for (size_t i = first; i < std::min(last, first + kAhead); ++i)
                ahead[i % kAhead] = base.PrefetchKey(keys[i]);
            for (size_t i = first; i < last; ++i) {
                CheckSaveCancelled(cancelled);
                TIndexedFile* entry = EntryAt(entries, i);
                const saved_keys::THashedKey key = ahead[i % kAhead];
                if (i + kAhead < last)
                    ahead[i % kAhead] = base.PrefetchKey(keys[i + kAhead]);
                const size_t slot = base.FindSlot(key);
                if (slot == TSavedDeltaBase::npos) {
                    changed.push_back(i);
                    findings.Missing.push_back(keys[i]);
                    continue;
                }
                if (seen[slot].exchange(1, std::memory_order_relaxed)) {
                    findings.Repeated = std::min(findings.Repeated.value_or(keys[i]), keys[i]);
                    continue;
                }
                if (findings.Conflict)
                    continue;
                if (const std::string* stored = base.StoredPathOf(keys[i])) {
                    const std::string path = entry->GetFullPath();
                    if (!SameStoredPath(*stored, path, baseHeader.GetPathKeys())) {
                        findings.Conflict =
                            "The base and current scan contain conflicting 8-byte path hashes. Hash=" +
                            PathHashToHex(keys[i]) + "; Base=\"" + *stored + "\"; Current=\"" + path + "\"";
                        continue;
                    }
                }
                if (!base.SameStoredFields(slot, *entry))
                    changed.push_back(i);
            }
        });
        std::optional<uint64_t> repeatedKey;
        std::vector<uint64_t> missing;
        for (TSliceFindings& slice : slices) {
            if (slice.Repeated)
                repeatedKey = std::min(repeatedKey.value_or(*slice.Repeated), *slice.Repeated);
            missing.insert(missing.end(), slice.Missing.begin(), slice.Missing.end());
            slice.Missing = {};
        }
        SortKeys(missing);
        if (const auto equal = std::adjacent_find(missing.begin(), missing.end()); equal != missing.end())
            repeatedKey = std::min(repeatedKey.value_or(*equal), *equal);
        missing = {};
        if (repeatedKey)
            RaiseDuplicateKey(entries, keys, *repeatedKey);
        for (const TSliceFindings& slice : slices)
            if (slice.Conflict)
                throw EDeltaFallback(*slice.Conflict);
        std::vector<size_t> changedFolders, changedFiles;
        for (const TSliceFindings& slice : slices)
            for (size_t i : slice.Changed)
                (i < entries.Folders.size() ? changedFolders : changedFiles).push_back(i);

        std::vector<uint64_t> deleted;
        for (size_t slot = 0; slot < base.SlotCount(); ++slot) {
            if (!base.IsUsed(slot) || seen[slot].load(std::memory_order_relaxed))
                continue;
            CheckSaveCancelled(cancelled);
            deleted.push_back(base.SlotKey(slot));
        }
        const std::vector<TSavedSignificantFolder> significant =
            BuildSignificantFolders(std::span(entries.Folders).subspan(1), cancelled);

        TScanArtifactMetadata deltaArtifact = artifact;
        deltaArtifact.ArtifactKind = sakDelta;
        deltaArtifact.BaseArtifactId = baseHeader.ArtifactId;
        deltaArtifact.BaseFileNameHint = ExtractFileName(baseFileName);
        TScanHeader header =
            MakeTreeHeader(*rootFolder, entries, pathKeys, options.Flags, options.DisplayName, deltaArtifact);
        header.HashSize = 8;

        TRenderedArtifact delta;
        TStream& head = delta.AddPiece(kHeadBytes + 8 * deleted.size());
        WriteScanHeader(head, header);
        WriteDeltaBlock(head, {.ChangedFolderCount = static_cast<int64_t>(changedFolders.size()),
                               .ChangedFileCount = static_cast<int64_t>(changedFiles.size()),
                               .DeletedEntryCount = static_cast<int64_t>(deleted.size())});
        for (uint64_t key : deleted)
            TStreamHelper::WriteInt64(head, static_cast<int64_t>(key));
        for (const std::vector<size_t>* list : {&changedFolders, &changedFiles})
            delta.RenderRecords(
                list->size(),
                [&](size_t i, TStream& stream) {
                    const size_t index = (*list)[i];
                    WriteSavedRecord(stream, *EntryAt(entries, index), keys[index], 8, nullptr);
                },
                cancelled);
        WriteSignificantFolders(delta.AddPiece(kHeadBytes), significant, cancelled);

        const int64_t deltaSize = delta.GetSize();
        LogDiagnostic("SavedScan",
                      "Delta candidate: changed folders=" + std::to_string(changedFolders.size()) +
                          "; changed files=" + std::to_string(changedFiles.size()) +
                          "; deleted entries=" + std::to_string(deleted.size()) +
                          "; size=" + std::to_string(deltaSize) + " bytes; base=\"" + baseFileName + "\"");
        const int64_t baseSize = GetFileSizeFromPath(baseFileName);
        if (baseSize > 0 &&
            deltaSize >= static_cast<int64_t>(static_cast<double>(baseSize) * options.MaximumBaseSizeRatio))
            throw EDeltaFallback(FormatRatioReason(deltaSize, options.MaximumBaseSizeRatio, baseSize));

        started = true;
        file.SetPosition(0);
        delta.WriteTo(file, cancelled);
        file.SetSize(file.GetPosition());
        written = true;
    } catch (const EAbort&) {
        if (started)
            EmptyQuietly(file);
        throw;
    } catch (const std::exception& e) {
        fallbackReason = e.what();
    }
    if (!written && started)
        EmptyQuietly(file);
    return written;
}

} // namespace bh
