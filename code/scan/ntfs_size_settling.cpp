// Settling the sizes of the NTFS tree build's files: each file node is
// materialised with its record's sizes when they are settled, and deferred
// otherwise; derived compressed sizes are checked on samples and taken or
// measured as a whole; deferred files are measured on the mounted volume in
// parallel. A measurement that fails leaves the file with its record's
// values: it is never dropped from the tree.

#include "foundation/diagnostic_log.h"
#include "foundation/parallel.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"
#include "scan/ntfs_node_predicates.h"
#include "scan/ntfs_tree_build.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace bh {

namespace {

constexpr size_t kMaxDeferredCapacity = 131072;
constexpr size_t kMaxDerivedSamples = 512;
constexpr size_t kMaxRequiredSuccesses = 32;
constexpr size_t kMaxNamedDataListing = 32;
constexpr int32_t kDetailLines = 5;

bool IsCompressedNode(const TNode& node) {
    return (node.dwAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
}

bool IsRecallNode(const TNode& node) {
    return (node.dwAttributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) != 0;
}

void Count(std::atomic<int32_t>& counter) {
    counter.fetch_add(1, std::memory_order_relaxed);
}

int32_t Suppressed(int32_t count) {
    return std::max(count - kDetailLines, 0);
}

// Records of plain files a task of the file pass takes at a time, and the
// records from which the pass goes by chunks: fewer are over before the
// link tables' lock matters, and go in ranges, each in record order.
constexpr uint32_t kFileChunk = 512;
constexpr uint32_t kMinChunkedRecords = 8 * kFileChunk;
// Hard-linked files a lane takes at a time: a lane that starts late leaves
// little of them behind.
constexpr uint32_t kLinkedChunk = 64;

// Tasks of the file pass that start with the hard-linked files, whose names
// all go through the root's one lock: their share of the pass, a record of
// theirs (two names or more) weighing about twenty plain files. None without
// such files, and at least one task left for the others.
int32_t LinkedFileTasksFor(size_t linkedRecords, size_t records, int32_t tasks) {
    if (linkedRecords == 0 || tasks < 2)
        return 0;
    const double linked = 20.0 * static_cast<double>(linkedRecords);
    const double plain = static_cast<double>(records - std::min(records, linkedRecords));
    const auto share = static_cast<int32_t>(std::ceil(linked / (linked + plain) * tasks));
    return std::clamp(share, 1, tasks - 1);
}

// The folder a lane's files went into last, kept locked while the next
// files go there too: a chunk's files lie in few folders, and the lock of a
// folder held already is taken again without an atomic operation. Only one
// folder is ever held, so lanes never wait on each other in a circle. The
// own sums its files left in its record reach it as it is let go, while its
// lines are still at hand.
class TFolderHold {
public:
    TFolderHold() = default;
    TFolderHold(const TFolderHold&) = delete;
    TFolderHold& operator=(const TFolderHold&) = delete;
    ~TFolderHold() { Release(); }

    // Holds `folder`, whose record is `pending` (none: holds nothing).
    void Take(TIndexedFolder* folder, TPendingFolderSums* pending) {
        if (folder == fHeld)
            return;
        Release();
        if (folder)
            folder->Protect();
        fHeld = folder;
        fPending = pending;
    }

private:
    void Release() {
        if (!fHeld)
            return;
        SettlePendingOwnSums(fHeld, *fPending);
        fHeld->Unprotect();
        fHeld = nullptr;
    }

    TIndexedFolder* fHeld = nullptr;
    TPendingFolderSums* fPending = nullptr;
};

} // namespace

TDerivedValidation ValidateDerivedSamples(size_t count,
                                          const std::function<TSampleOutcome(size_t)>& measure) {
    TDerivedValidation v;
    if (count == 0)
        return v;
    const size_t samples = std::min(count, kMaxDerivedSamples);
    v.Samples = static_cast<int32_t>(samples);
    v.RequiredSuccesses = static_cast<int32_t>(std::min(samples, kMaxRequiredSuccesses));
    for (size_t i = 0; i < samples; ++i) {
        switch (measure(static_cast<size_t>(static_cast<uint64_t>(i) * count / samples))) {
        case TSampleOutcome::Equal:
            ++v.SuccessfulComparisons;
            break;
        case TSampleOutcome::Different:
            ++v.SuccessfulComparisons;
            ++v.Mismatches;
            break;
        case TSampleOutcome::Failed:
            ++v.MeasurementFailures;
            break;
        }
    }
    v.Accepted = v.SuccessfulComparisons >= v.RequiredSuccesses && v.Mismatches == 0;
    return v;
}

bool TNtfsTreeBuild::TryQueryNodeAllocation(const std::string& path, TNode& node, DWORD& error) {
    int64_t size = 0;
    if (!fProbe.QueryAllocation(path, size, error) || size < 0)
        return false;
    SetQueriedAllocation(node, size);
    return true;
}

// A file of the root folder, on the builder thread: an allocation the record
// cannot settle is asked for first.
void TNtfsTreeBuild::MaterializeRootFile(const TNode& node) {
    TNode work = node;
    if (!IsTrustedAllocationSource(work)) {
        Count(fSizes.AllocationFallback);
        const std::string path = fReader.HasValidParentReference(work) ? fReader.GetNodeFullPath(work) : "";
        DWORD error = ERROR_PATH_NOT_FOUND;
        if (path.empty() || !TryQueryNodeAllocation(path, work, error)) {
            Count(fSizes.AllocationFallbackFailure);
            if (NextDetail(fSizes.AllocationFallbackDetail))
                Log(fmt::format(
                    "Root file allocation query failed; using logical-size fallback. Path=\"{}\"; "
                    "Error={}; Message=\"{}\"",
                    path, error, SysErrorMessage(error)));
        }
    }
    MaterializeFile(work, -1, fInvalidFileNodes, nullptr);
}

void TNtfsTreeBuild::AppendDeferred(std::vector<TNode>& list, const TNode& node) {
    std::lock_guard lock(fListLock);
    list.push_back(node);
}

// The file pass: materialises a file whose sizes are settled, defers one whose
// sizes must be measured or checked.
void TNtfsTreeBuild::AddFileNode(const TNode& node) {
    if (node.ParentNodeIndex == ntfs::kRootDirectoryRecord || node.IsDirectory() || IsSystemNode(node))
        return;
    auto validParent = [&] { return fReader.HasValidParentReference(node); };
    const uint8_t evidence = node.DataAttributeEvidence;
    if (IsCompressedNode(node)) {
        const bool sizes = node.CompressedSize != 0 && node.Size != 0;
        if (sizes && node.CompressedSizeSource != kCompressedSizeRunClusters) {
            Count(fSizes.CompressedHeader);
            MaterializeFile(node, static_cast<int64_t>(node.CompressedSize), fInvalidFileNodes, &fMetrics);
        } else if (IsCompressionSampleCandidate(node) && !IsCompressionSample(node)) {
            // Resident compressed data counts with its logical size.
            Count(fSizes.CompressedResidentLogical);
            MaterializeFile(node, static_cast<int64_t>(node.Size), fInvalidFileNodes, &fMetrics);
        } else if (sizes && node.HasAttributeList == 0) {
            if (!validParent()) {
                Count(fInvalidFileNodes);
                return;
            }
            AppendDeferred(fDerivedCompressedFiles, node);
            Count(fSizes.CompressedDerivedCandidate);
        } else {
            if (!validParent()) {
                Count(fInvalidFileNodes);
                return;
            }
            AppendDeferred(fFilesToRecalc, node);
            Count(fSizes.CompressedFallback);
            if (node.HasAttributeList != 0)
                Count(fSizes.CompressedFallbackAttributeList);
            else if (evidence & kEvidenceResidentUnnamed)
                Count(fSizes.CompressedFallbackResidentUnnamed);
            else if (evidence & kEvidenceNonResidentUnnamed) {
                if (!(evidence & kEvidenceFirstUnnamedExtent))
                    Count(fSizes.CompressedFallbackNoInitialExtent);
                else if (!(evidence & kEvidenceUnnamedRunsDecoded))
                    Count(fSizes.CompressedFallbackInvalidRuns);
                else if (evidence & kEvidenceUnnamedRunsAllocated)
                    Count(fSizes.CompressedFallbackDerivationNotSelected);
                else
                    Count(fSizes.CompressedFallbackSparseOnly);
            } else if (node.Size != 0)
                Count(fSizes.CompressedFallbackNoUnnamedData);
            else
                Count(fSizes.CompressedFallbackMissingLogicalSize);
            if (evidence & kEvidenceNonResidentNamed)
                Count(fSizes.CompressedFallbackNamedData);
            if (evidence & kEvidenceNamedRunsDecoded)
                Count(fSizes.CompressedFallbackNamedValidRuns);
            if (evidence & kEvidenceNamedRunsAllocated)
                Count(fSizes.CompressedFallbackNamedAllocatedRuns);
        }
        return;
    }
    const bool dataKnown = node.HasAttributeList == 0 || node.HasDataAttribute != kDataAttributeNone;
    const bool sample = IsAttributeListSample(node);
    if (dataKnown && !sample && (!IsRecallNode(node) || node.Size != 0) && IsTrustedAllocationSource(node)) {
        MaterializeFile(node, -1, fInvalidFileNodes, &fMetrics);
        return;
    }
    if (!validParent()) {
        Count(fInvalidFileNodes);
        return;
    }
    AppendDeferred(fFilesToRecalc, node);
    if (!dataKnown)
        Count(fSizes.AttributeListFallback);
    else if (sample)
        Count(fSizes.AttributeListResolvedSample);
    else
        Count(fSizes.RecallFallback);
}

TNtfsTreeBuild::TFolderBuild* TNtfsTreeBuild::OnlyFolderOf(const TNode& node) {
    if (node.NodeIndex >= fSlots || node.NameIndex <= 0 || node.IsDirectory() ||
        node.ParentNodeIndex == ntfs::kRootDirectoryRecord || fReader.GetFileNameLinkCount(node) != 1)
        return nullptr;
    const uint32_t parent = fReader.GetFileNameLink(node, 0).ParentNodeIndex;
    if (parent >= fSlots || !IsMapped(parent))
        return nullptr;
    TFolderBuild& build = fFolders[fFolderOfSlot[parent]];
    return build.Folder ? &build : nullptr;
}

bool TNtfsTreeBuild::IsLinkedFile(const TNode& node) const {
    return node.LinkCount > 1 && !node.IsDirectory() && fReader.GetFileNameLinkCount(node) > 1;
}

// Every name of a hard-linked file takes the root's lock of the link tables
// for a while: tasks that meet them among plain files queue there, and the
// whole pass ends up waiting on that lock. So a few lanes take the
// hard-linked files first, a chunk at a time; then every lane takes chunks
// of plain files until none is left, and then what is left of the
// hard-linked files: the lanes on them end with the others. The calling
// thread runs a lane too, so neither part waits for a pool thread that
// starts late.
void TNtfsTreeBuild::AddFileNodes() {
    if (fSlots < kMinChunkedRecords) {
        TParallel<TNode>::ParallelImmutable(fNodes, nullptr, [this](const TNode& node, int32_t) {
            if (!Cancelled())
                AddFileNode(node);
        });
        return;
    }
    const int32_t tasks = GetLogicalProcessorCount();
    std::vector<uint32_t> linked = fReader.GetMultiNameRecords();
    std::erase_if(linked, [&](uint32_t slot) { return slot >= fSlots || !IsLinkedFile(fNodes[slot]); });
    const int32_t linkedTasks = LinkedFileTasksFor(linked.size(), fSlots, tasks);
    // Two names or more each.
    fRoot.ReserveHardLinks(linked.size(), 2 * linked.size());
    std::atomic<size_t> nextLinked{0};
    std::atomic<uint64_t> nextChunk{0};
    auto addLinkedFiles = [&] {
        for (;;) {
            const size_t first = nextLinked.fetch_add(kLinkedChunk, std::memory_order_relaxed);
            if (first >= linked.size() || Cancelled())
                return;
            const size_t end = std::min(linked.size() - first, size_t{kLinkedChunk}) + first;
            for (size_t i = first; i < end; ++i)
                AddFileNode(fNodes[linked[i]]);
        }
    };
    RunLanes(tasks, [&](int32_t lane) {
        if (lane < linkedTasks)
            addLinkedFiles();
        AddPlainFiles(linked, nextChunk);
        // The hard-linked files still waiting are shared by every lane
        // out of plain files.
        addLinkedFiles();
    });
}

// Chunks of records until none is left, but the hard-linked files among
// them; a folder is held only here, so a lane never holds two.
void TNtfsTreeBuild::AddPlainFiles(const std::vector<uint32_t>& linked, std::atomic<uint64_t>& nextChunk) {
    TFolderHold hold;
    for (;;) {
        const uint64_t chunk = nextChunk.fetch_add(kFileChunk, std::memory_order_relaxed);
        if (chunk >= fSlots || Cancelled())
            return;
        const auto first = static_cast<uint32_t>(chunk);
        const uint32_t end = std::min(fSlots - first, kFileChunk) + first;
        // The hard-linked files of the chunk, met in the same order.
        auto skipped = std::lower_bound(linked.begin(), linked.end(), first);
        for (uint32_t slot = first; slot < end; ++slot) {
            if (skipped != linked.end() && *skipped == slot) {
                ++skipped;
                continue;
            }
            const TNode& node = fNodes[slot];
            TFolderBuild* build = OnlyFolderOf(node);
            hold.Take(build ? build->Folder : nullptr, build ? &build->Pending : nullptr);
            AddFileNode(node);
        }
    }
}

void TNtfsTreeBuild::AddFiles() {
    // A file's sums wait in its folder's record with the ancestors' part:
    // four locked additions on the folder saved a file. Nothing reads the
    // tree before the build ends; the folders' own sums are settled as a
    // lane lets a folder go, the rest when the pass ends however it ends,
    // and the totals are rebuilt from them.
    for (TFolderBuild& build : fFolders)
        build.Pending.OwnSums = TOwnSums::Pending;
    struct TOwnSumsSettlement {
        std::vector<TFolderBuild>& Folders;
        ~TOwnSumsSettlement() {
            for (TFolderBuild& build : Folders)
                if (build.Folder)
                    SettlePendingOwnSums(build.Folder, build.Pending);
        }
    } settlement{fFolders};
    const size_t capacity = std::min<size_t>(fSlots, kMaxDeferredCapacity);
    fFilesToRecalc.reserve(capacity);
    fDerivedCompressedFiles.reserve(capacity);
    const uint64_t start = GetTickCount64();
    AddFileNodes();
    LogFilePassSummary(MillisecondsSince(start));
    if (!LogNamedDataFallbacks())
        return;
    const TMaterializationMetrics& m = fMetrics;
    const int64_t samples = m.SampleCount.load();
    if (samples > 0) {
        // Performance-counter ticks are nanoseconds.
        auto averageUs = [&](const std::atomic<int64_t>& ticks) {
            return static_cast<double>(ticks.load()) / 1000.0 / static_cast<double>(samples);
        };
        Log(fmt::format(
            "File materialization sample. Samples={}; PrepareAvgUs={:.2f}; FolderLockWaitAvgUs={:.2f}; "
            "AddChildAvgUs={:.2f}; HardLinkedPhysicalFiles={}; HardLinkPaths={}",
            samples, averageUs(m.PrepareTicks), averageUs(m.LockWaitTicks), averageUs(m.AddChildTicks),
            m.HardLinkedPhysicalFiles.load(), m.HardLinkPaths.load()));
    }
    ValidateDerivedCompressedFiles();
    if (Cancelled())
        return;
    RecalculateDeferredFiles();
    fFilesToRecalc = {};
    fDerivedCompressedFiles = {};
    fMeasurementFailed = {};
}

void TNtfsTreeBuild::LogFilePassSummary(uint32_t filePassMs) {
    const TSizeCounters& s = fSizes;
    Log(fmt::format("File entries added in {} ms. FilesToRecalc={}; DerivedCompressedCandidates={}; "
                    "CompressedHeader={}; CompressedResidentLogical={}; CompressedFallback={}; "
                    "AttributeListFallback={}; AttributeListResolvedSamples={}; RecallFallback={}; "
                    "InvalidFolders={}; InvalidFiles={}; FindDataFailures={}",
                    filePassMs, fFilesToRecalc.size(), fDerivedCompressedFiles.size(),
                    s.CompressedHeader.load(), s.CompressedResidentLogical.load(),
                    s.CompressedFallback.load(), s.AttributeListFallback.load(),
                    s.AttributeListResolvedSample.load(), s.RecallFallback.load(), fInvalidFolders.load(),
                    fInvalidFileNodes.load(), fFindDataFailures.load()));
    Log(fmt::format(
        "Compressed fallback reasons. Total={}; MissingLogicalSize={}; AttributeList={}; "
        "NoUnnamedData={}; ResidentUnnamedData={}; NoInitialUnnamedExtent={}; InvalidUnnamedRuns={}; "
        "SparseOnlyUnnamedRuns={}; DerivationNotSelected={}; WithNamedNonResidentData={}; "
        "WithValidNamedRuns={}; WithAllocatedNamedRuns={}",
        s.CompressedFallback.load(), s.CompressedFallbackMissingLogicalSize.load(),
        s.CompressedFallbackAttributeList.load(), s.CompressedFallbackNoUnnamedData.load(),
        s.CompressedFallbackResidentUnnamed.load(), s.CompressedFallbackNoInitialExtent.load(),
        s.CompressedFallbackInvalidRuns.load(), s.CompressedFallbackSparseOnly.load(),
        s.CompressedFallbackDerivationNotSelected.load(), s.CompressedFallbackNamedData.load(),
        s.CompressedFallbackNamedValidRuns.load(), s.CompressedFallbackNamedAllocatedRuns.load()));
}

// The first compressed fallbacks with named non-resident streams, by path.
// False when the root was cancelled meanwhile.
bool TNtfsTreeBuild::LogNamedDataFallbacks() {
    const int32_t count = fSizes.CompressedFallbackNamedData.load();
    if (count <= 0)
        return true;
    std::string files;
    size_t logged = 0;
    for (const TNode& node : fFilesToRecalc) {
        if (Cancelled())
            return false;
        if (logged == kMaxNamedDataListing)
            break;
        if (!IsCompressedNode(node) || !(node.DataAttributeEvidence & kEvidenceNonResidentNamed))
            continue;
        std::string path = fReader.GetNodeFullPath(node);
        if (path.empty())
            path = "<unresolved>";
        std::string quoted;
        for (char c : path)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        if (logged++ != 0)
            files += " | ";
        files += fmt::format("NodeIndex={}; Path=\"{}\"", node.NodeIndex, quoted);
    }
    Log(fmt::format("Compressed fallback files with named nonresident data streams. Count={}; Logged={}; "
                    "Suppressed={}; Files={}",
                    count, logged, std::max<int64_t>(count - static_cast<int64_t>(logged), 0), files));
    return true;
}

void TNtfsTreeBuild::ValidateDerivedCompressedFiles() {
    const size_t count = fDerivedCompressedFiles.size();
    if (count == 0) {
        Log("Derived compressed allocation validation skipped. Candidates=0");
        return;
    }
    const uint64_t start = GetTickCount64();
    int32_t mismatchLines = 0;
    const TDerivedValidation v = ValidateDerivedSamples(count, [&](size_t position) {
        const TNode& node = fDerivedCompressedFiles[position];
        const std::string path = fReader.GetNodeFullPath(node);
        int64_t measured = 0;
        DWORD error = 0;
        if (path.empty() || !fProbe.QueryCompressedFileSize(path, measured, error))
            return TSampleOutcome::Failed;
        if (static_cast<uint64_t>(measured) == node.CompressedSize)
            return TSampleOutcome::Equal;
        if (++mismatchLines <= kDetailLines)
            Log(fmt::format("Derived compressed allocation mismatch. NodeIndex={}; MftDataRuns={}; Win32={}; "
                            "Path=\"{}\"",
                            node.NodeIndex, node.CompressedSize, static_cast<uint64_t>(measured), path));
        return TSampleOutcome::Different;
    });
    if (v.Accepted) {
        const std::vector<TNode> candidates = fDerivedCompressedFiles;
        TParallel<TNode>::ParallelImmutable(candidates, nullptr, [this](const TNode& node, int32_t) {
            if (!Cancelled())
                MaterializeFile(node, static_cast<int64_t>(node.CompressedSize), fInvalidFileNodes,
                                &fMetrics);
        });
    } else {
        fFilesToRecalc.reserve(fFilesToRecalc.size() + count);
        fFilesToRecalc.insert(fFilesToRecalc.end(), fDerivedCompressedFiles.begin(),
                              fDerivedCompressedFiles.end());
    }
    Log(fmt::format("Derived compressed allocation validation completed in {} ms. Candidates={}; Samples={}; "
                    "SuccessfulComparisons={}; Mismatches={}; MeasurementFailures={}; RequiredSuccesses={}; "
                    "Accepted={}; DerivedFilesUsed={}; AddedToFallback={}",
                    MillisecondsSince(start), count, v.Samples, v.SuccessfulComparisons, v.Mismatches,
                    v.MeasurementFailures, v.RequiredSuccesses, v.Accepted ? "True" : "False",
                    v.Accepted ? count : 0, v.Accepted ? 0 : count));
}

// Measures the deferred files in parallel, then adds them all on the builder
// thread in list order. False when the root was cancelled meanwhile.
bool TNtfsTreeBuild::RecalculateDeferredFiles() {
    const size_t count = fFilesToRecalc.size();
    if (count == 0)
        return true;
    Log(fmt::format("Recalculating file sizes. Count={}", count));
    const uint64_t start = GetTickCount64();
    fMeasurementFailed.assign(count, 0);
    const std::vector<TNode> work = fFilesToRecalc;
    TParallel<TNode>::ParallelImmutable(
        work, nullptr, [this](const TNode& node, int32_t position) { RecalculateFileNode(node, position); });
    if (Cancelled())
        return false;
    const int32_t failures =
        static_cast<int32_t>(std::count(fMeasurementFailed.begin(), fMeasurementFailed.end(), 1));
    const TSizeCounters& s = fSizes;
    const int32_t details = s.CompressedSizeFailureDetail.load();
    Log(fmt::format("File sizes recalculated in {} ms. Adding recalculated files. Count={}; "
                    "CompressedSizeFailures={}; FailureDetailsLogged={}; FailureDetailsSuppressed={}",
                    MillisecondsSince(start), count, failures, std::min(details, kDetailLines),
                    Suppressed(details)));
    Log(fmt::format("Compressed fallback measurements. ResidentSampleZero={}; ResidentSampleLogicalSize={}; "
                    "ResidentSampleOther={}; ResidentSampleFailures={}; SparseZero={}; SparseLogicalSize={}; "
                    "SparseOther={}; SparseFailures={}",
                    s.CompressedResidentSampleZero.load(), s.CompressedResidentSampleLogical.load(),
                    s.CompressedResidentSampleOther.load(), s.CompressedResidentSampleFailure.load(),
                    s.CompressedSparseMeasuredZero.load(), s.CompressedSparseMeasuredLogical.load(),
                    s.CompressedSparseMeasuredOther.load(), s.CompressedSparseMeasurementFailure.load()));
    Log(fmt::format(
        "Attribute-list resolved-size validation. Samples={}; Matches={}; Mismatches={}; Failures={}",
        s.AttributeListResolvedSample.load(), s.AttributeListResolvedSampleMatch.load(),
        s.AttributeListResolvedSampleMismatch.load(), s.AttributeListResolvedSampleFailure.load()));
    const int32_t allocationDetails = s.AllocationFallbackDetail.load();
    Log(fmt::format("Allocation fallbacks. Queries={}; Failures={}; FailureDetailsLogged={}; "
                    "FailureDetailsSuppressed={}",
                    s.AllocationFallback.load(), s.AllocationFallbackFailure.load(),
                    std::min(allocationDetails, kDetailLines), Suppressed(allocationDetails)));
    // A file whose measurement failed goes in with its record's values.
    for (size_t i = 0; i < count; ++i) {
        const TNode& node = fFilesToRecalc[i];
        int64_t compressedSize = static_cast<int64_t>(node.CompressedSize);
        if (fMeasurementFailed[i] && IsCompressedNode(node) && compressedSize == 0)
            compressedSize = static_cast<int64_t>(node.Size); // its query failed already: no second one
        MaterializeFile(node, compressedSize, fInvalidFileNodes, nullptr);
    }
    return true;
}

// One deferred file: measures what its record could not settle and stores
// the node back at its position; a failed measurement is recorded and the
// record's values stand.
void TNtfsTreeBuild::RecalculateFileNode(const TNode& original, int32_t position) {
    if (Cancelled())
        return;
    TSizeCounters& s = fSizes;
    TNode node = original;
    auto failed = [&] { fMeasurementFailed[static_cast<size_t>(position)] = 1; };
    auto detail = [&](const std::string& text) {
        if (NextDetail(s.CompressedSizeFailureDetail))
            Log(text);
    };
    const bool listSample = IsAttributeListSample(node);
    const std::string path = fReader.GetNodeFullPath(node);
    if (path.empty()) {
        if (listSample) {
            Count(s.AttributeListResolvedSampleFailure);
            detail(
                fmt::format("Skipping attribute-list validation because the MFT path could not be resolved. "
                            "NodeIndex={}; ParentNodeIndex={}",
                            node.NodeIndex, node.ParentNodeIndex));
            return;
        }
        if (IsCompressionSample(node))
            Count(s.CompressedResidentSampleFailure);
        else if (IsSparseOnlyDataNode(node))
            Count(s.CompressedSparseMeasurementFailure);
        failed();
        detail(fmt::format("Skipping fallback size measurement because the MFT path could not be resolved. "
                           "NodeIndex={}; ParentNodeIndex={}",
                           node.NodeIndex, node.ParentNodeIndex));
        return;
    }
    if (node.HasAttributeList != 0 && (node.HasDataAttribute == kDataAttributeNone || listSample)) {
        const int64_t logical = fProbe.GetFileSize(path);
        if (logical < 0) {
            if (listSample) {
                Count(s.AttributeListResolvedSampleFailure);
                detail(fmt::format("Attribute-list validation GetFileSize failed. Path=\"{}\"; NodeIndex={}",
                                   path, node.NodeIndex));
            } else {
                failed();
                detail(fmt::format("GetFileSize failed. Path=\"{}\"; NodeIndex={}", path, node.NodeIndex));
            }
            return;
        }
        if (!listSample)
            node.Size = static_cast<uint64_t>(logical);
        else if (static_cast<uint64_t>(logical) == node.Size)
            Count(s.AttributeListResolvedSampleMatch);
        else
            Count(s.AttributeListResolvedSampleMismatch);
    } else if (IsCompressedNode(node) || IsRecallNode(node)) {
        int64_t measured = 0;
        DWORD error = 0;
        if (fProbe.QueryCompressedFileSize(path, measured, error)) {
            const auto c = static_cast<uint64_t>(measured);
            if (IsCompressionSample(node))
                Count(c == 0           ? s.CompressedResidentSampleZero
                      : c == node.Size ? s.CompressedResidentSampleLogical
                                       : s.CompressedResidentSampleOther);
            else if (IsSparseOnlyDataNode(node))
                Count(c == 0           ? s.CompressedSparseMeasuredZero
                      : c == node.Size ? s.CompressedSparseMeasuredLogical
                                       : s.CompressedSparseMeasuredOther);
            if (c != 0 && node.Size == 0) {
                const int64_t logical = fProbe.GetFileSize(path);
                if (logical < 0) {
                    failed();
                    detail(
                        fmt::format("GetFileSize failed. Path=\"{}\"; NodeIndex={}", path, node.NodeIndex));
                    return;
                }
                node.Size = static_cast<uint64_t>(logical);
            }
            node.CompressedSize = c;
            SetQueriedAllocation(node, measured);
        } else {
            if (IsCompressionSample(node))
                Count(s.CompressedResidentSampleFailure);
            else if (IsSparseOnlyDataNode(node))
                Count(s.CompressedSparseMeasurementFailure);
            failed();
            detail(fmt::format("GetCompressedFileSize failed. Path=\"{}\"; Error={}; Message=\"{}\"", path,
                               error, SysErrorMessage(error)));
        }
    }
    if (!IsTrustedAllocationSource(node)) {
        Count(s.AllocationFallback);
        DWORD error = 0;
        if (!TryQueryNodeAllocation(path, node, error)) {
            Count(s.AllocationFallbackFailure);
            if (NextDetail(s.AllocationFallbackDetail))
                Log(fmt::format(
                    "File allocation query failed; using logical-size fallback. Path=\"{}\"; Error={}; "
                    "Message=\"{}\"",
                    path, error, SysErrorMessage(error)));
        }
    }
    fFilesToRecalc[static_cast<size_t>(position)] = node;
}

} // namespace bh
