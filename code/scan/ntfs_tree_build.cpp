/*
 * Turns the records of an NTFS master file table into the folders and files of a scan tree, and
 * keeps one build-side record for each slot that was settled as a folder or as none. Run maps the
 * root first, then adds the root's entries, the deeper folders and the files, and last settles
 * totals; Finish must follow however Run ended, since it closes what the constructor opened. A
 * slot's first value stands, so a failed folder stays mapped to none and whatever is walked up to
 * it is left out. The stages share the slot map, the record list and the chain of the latest walk.
 */
#include "scan/ntfs_tree_build.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "scan/ntfs_node_predicates.h"
#include "scan/path_compare.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader.h"

#include <algorithm>
#include <cassert>
#include <fmt/format.h>
#include <limits>

namespace bh {

namespace {

constexpr uint32_t kFirstUserRecord = 16;
// Bounds one upward walk at 16384 folders; WalkToKnownFolder gives up on a longer chain.
constexpr size_t kMaxFolderChain = 0x4000;
// Counted per counter, not per file: see LogStaleLink.
constexpr int32_t kStaleLinkLogLimit = 10;

enum : uint8_t { kNotVisited = 0, kOnChain = 1, kResolved = 2 };

// Records ahead fetched while the root's entries and the folders are sorted out.
constexpr size_t kRootLevelRecordPrefetch = 16;
// Folders ahead whose entries are fetched while the folders are completed.
constexpr size_t kFolderCompletionPrefetch = 8;

// Fetches the whole object for writing, one request for each 64 bytes: an object of 200 bytes
// takes four, at offsets 0, 64, 128 and 192.
void PrefetchFolder(const TIndexedFolder* folder) {
    const auto* bytes = reinterpret_cast<const char*>(folder);
    for (size_t offset = 0; offset < sizeof(TIndexedFolder); offset += 64)
        __builtin_prefetch(bytes + offset, 1);
}

// The metafiles a volume keeps in its root folder.
constexpr std::string_view kRootMetafileNames[] = {
    "$MFT",   "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "$Bitmap",  "$Boot",
    "$Quota", "$Secure",  "$UpCase",  "$Extend", "$ObjId",   "$Reparse", "$UsnJrnl",
};

} // namespace

void TNtfsTreeBuild::Log(const std::string& text) {
    LogDiagnostic("MftTree", text);
}

uint32_t TNtfsTreeBuild::MillisecondsSince(uint64_t startTicks) {
    return static_cast<uint32_t>(GetTickCount64() - startTicks);
}

bool IsNtfsSystemNode(const TNtfsReader& reader, const TNode& node) {
    // Every name past the table's first (the empty one) has text, so a name
    // is read only in the root: for the other folders it would be a miss in
    // the cache on the builder thread, one a folder.
    if (node.NodeIndex < kFirstUserRecord || node.NameIndex <= 0 ||
        static_cast<size_t>(node.NameIndex) > reader.GetNameCount())
        return true;
    // The parent test comes before the name is read, so entries outside the root cost no access to
    // the name table.
    if (node.ParentNodeIndex != ntfs::kRootDirectoryRecord)
        return false;
    const std::string_view name = reader.GetNodeNameView(node);
    assert(!name.empty());
    // Only the root holds metafiles.
    if (name[0] != '$')
        return false;
    // A leading '$' is not enough: "$Recycle.Bin" in the root is missing from the table and stays
    // a user's entry.
    return std::any_of(std::begin(kRootMetafileNames), std::end(kRootMetafileNames),
                       [&](std::string_view metafile) { return SameTextAscii(name, metafile); });
}

// The initializers depend on the members' declaration order: fSlots is taken from fNodes, and both
// slot tables are sized by fSlots, so moving a member in the class can break this. The body opens
// the root's pending build, which makes a call of Finish obligatory for every constructed build.
TNtfsTreeBuild::TNtfsTreeBuild(TIndexedRootFolder& root, TNtfsReader& reader,
                               const TNtfsBuildOptions& options)
    : fRoot(root), fReader(reader), fOptions(options), fNodes(reader.GetNodes()),
      fSlots(static_cast<uint32_t>(fNodes.size())),
      fProbe(reader.GetMountPoint() == reader.GetRootPath() ? reader.GetMountPoint() : std::string()),
      fStartTicks(GetTickCount64()), fFolderStates(fSlots, kNotVisited), fFolderOfSlot(fSlots, kUnmapped) {
    fRoot.ResetInitialScanBatchPropagationCount();
    Log(fmt::format("InitializeFromNtfsReader started. Root=\"{}\"; NodeSlots={}; ReaderFolders={}",
                    fRoot.GetFullPath(), fSlots, fReader.GetNumFolders()));
    fFolders.reserve(static_cast<size_t>(fReader.GetNumFolders()) + kFirstUserRecord);
    fRoot.BeginFolderInit();
    fRoot.ResetInitDone();
}

void TNtfsTreeBuild::Run() {
    if (fSlots <= ntfs::kRootDirectoryRecord)
        return; // not even the root's record: nothing below it
    // Counted before anything is added, because the answer decides later whether the root's child
    // list is sized and whether CompleteFolders can settle the totals from the records alone.
    int32_t rootFiles = 0, rootFolders = 0;
    fRoot.GetChildCounts(rootFiles, rootFolders);
    fRootStartedEmpty = rootFiles == 0 && rootFolders == 0;
    // With a file filter the plan is skipped, the count table stays empty and ChildEntryCount
    // gives 0 for any slot.
    if (!fRoot.GetFileFilter() && !PlanCapacities())
        return;
    // The root must be mapped before any walk: WalkToKnownFolder reads its record without testing
    // that there is one. Being first, it gets record 0, and with no parent record it is where the
    // totals stop.
    MapFolder(ntfs::kRootDirectoryRecord, &fRoot);
    fFolderStates[ntfs::kRootDirectoryRecord] = kResolved;
    // No folder is ever created through a metafile folder ($Extend): its subtree stays out.
    for (uint32_t slot = 0; slot < std::min(fSlots, kFirstUserRecord); ++slot)
        if (slot != ntfs::kRootDirectoryRecord && fNodes[slot].NodeIndex == slot &&
            fNodes[slot].IsDirectory()) {
            // A record without a folder that is not planned makes a walk reaching it fail, which
            // is what keeps everything below the metafile folder out.
            MapFolder(slot, nullptr);
            fFolderStates[slot] = kResolved;
        }

    AddRootLevelEntries();
    const uint64_t folderPhaseStart = GetTickCount64();
    AddFolderEntries();
    // A cancel during the root-level entries only ends that loop, so it is noticed here at the
    // latest, before files are added.
    if (Cancelled())
        return;

    Log(fmt::format("Adding file entries. FolderIndexCount={}; FolderPhaseMs={}", fFolders.size(),
                    MillisecondsSince(folderPhaseStart)));
    AddFiles();
    if (Cancelled())
        return;

    CompleteFolders();
    if (Cancelled())
        return;
    Log(fmt::format("InitializeFromNtfsReader completed in {} ms. Root=\"{}\"; FolderIndexCount={}; "
                    "NilFolders={}; InvalidFolders={}; InvalidFiles={}; FindDataFailures={}",
                    MillisecondsSince(fStartTicks), fRoot.GetFullPath(), fFolders.size(), fNilFolders,
                    fInvalidFolders.load(), fInvalidFileNodes.load(), fFindDataFailures.load()));
}

void TNtfsTreeBuild::Finish() noexcept {
    try {
        const uint64_t start = GetTickCount64();
        int64_t pendingFolders = 0;
        // Counted while the records still exist; they are dropped further down.
        for (const TFolderBuild& folder : fFolders)
            pendingFolders += folder.Pending.ChangeCount != 0 ? 1 : 0;
        // Needed when the root had entries beforehand, and also when Run returned early or threw
        // before CompleteFolders reached its end.
        if (!fTotalsRebuilt)
            RebuildInitialScanTotals(&fRoot);
        fRoot.SettleHardLinkAttribution();
        Log(fmt::format("Initial scan totals finalized in {} ms. BatchSize=128; BatchPropagations={}; "
                        "PendingFolders={}",
                        MillisecondsSince(start), fRoot.GetInitialScanBatchPropagationCount(),
                        pendingFolders));
    } catch (...) {
        // The completion event must be set whatever failed; the failure in flight propagates.
        LogDiagnostic("MftTree", DescribeException(std::current_exception()));
    }
    // These closing steps stand outside the try block so that a failure in the totals cannot skip
    // them. The completion event comes last, after the build's tables are dropped and the pending
    // build is closed.
    fRoot.EndFolderInit();
    fChildEntryCounts = {};
    fFolderOfSlot = {};
    fFolders = {};
    fRoot.SetInitDone();
}

// Child lists sized from the per-folder name counts; without a filter only,
// as a filter makes them unreliable. False when cancelled meanwhile.
bool TNtfsTreeBuild::PlanCapacities() {
    const uint64_t start = GetTickCount64();
    uint64_t entries = 0;
    uint32_t parents = 0;
    fChildEntryCounts = fReader.ExtractChildEntryCounts(entries, parents);
    const char* how = "MFT collection capacities adopted";
    // The reader's counts are adopted only if they have one entry for each slot; otherwise the
    // counts are made here from the names, starting again from zero.
    if (fChildEntryCounts.size() != fSlots) {
        how = "Initial collection capacities planned";
        fChildEntryCounts.assign(fSlots, 0);
        entries = 0;
        parents = 0;
        for (const TNode& node : fNodes) {
            if (Cancelled())
                return false;
            if (node.NodeIndex >= fSlots || node.NameIndex <= 0 || IsSystemNode(node))
                continue;
            // Each name counts in its own parent: a file with one name in folder A and one in
            // folder B adds one to both counters and two to the entries.
            const int32_t links = fReader.GetFileNameLinkCount(node);
            for (int32_t i = 0; i < links; ++i) {
                const TNtfsFileNameLink link = fReader.GetFileNameLink(node, i);
                if (!fReader.HasValidParentReference(node.NodeIndex, link))
                    continue;
                // The index relies on the parent check just above.
                uint32_t& counter = fChildEntryCounts[link.ParentNodeIndex];
                // Old value zero means the parent is met for the first time: three names in one
                // folder give three entries but one parent.
                if (counter++ == 0)
                    ++parents;
                ++entries;
            }
        }
    }
    Log(fmt::format("{} in {} ms. Entries={}; Parents={}; TemporaryBytes={}", how, MillisecondsSince(start),
                    entries, parents, uint64_t{fSlots} * 4));
    // The counts cover what the volume's records hold, not entries already in the root. The other
    // folders get their count when MakeFolder inserts them.
    if (fRootStartedEmpty)
        fRoot.PrepareChildCapacity(ChildEntryCount(ntfs::kRootDirectoryRecord));
    return true;
}

// Sorts the records by parent and kind: a folder elsewhere is only noted for AddFolderEntries, a
// metadata folder in the root is mapped to none, and the remaining entries of the root go into the
// tree at once.
void TNtfsTreeBuild::AddRootLevelEntries() {
    Log("Adding root-level entries.");
    const uint64_t start = GetTickCount64();
    // Only folders and entries of the root matter here: the reader's list of
    // them spares a read of every record on the builder thread.
    const std::vector<uint32_t>& records = fReader.GetFolderOrRootRecords();
    for (size_t i = 0; i < records.size(); ++i) {
        if (Cancelled())
            break;
        // The list comes from the reader, so the record ahead is checked against the table before
        // its address is formed, just as the current one is below.
        if (i + kRootLevelRecordPrefetch < records.size() && records[i + kRootLevelRecordPrefetch] < fSlots)
            __builtin_prefetch(&fNodes[records[i + kRootLevelRecordPrefetch]]);
        const uint32_t slot = records[i];
        if (slot >= fSlots)
            continue;
        const TNode& node = fNodes[slot];
        if (node.ParentNodeIndex != ntfs::kRootDirectoryRecord) {
            if (node.IsDirectory() && !IsSystemNode(node))
                fFolderSlots.push_back(node.NodeIndex);
            continue;
        }
        if (IsSystemNode(node)) {
            if (node.IsDirectory() && node.NodeIndex < fSlots) {
                // Does nothing for the folders Run already mapped; it catches folders with a
                // metafile's name or no name in higher records.
                MapFolder(node.NodeIndex, nullptr);
                fFolderStates[node.NodeIndex] = kResolved;
            }
            continue;
        }
        if (node.IsDirectory())
            AddFolder(node, -1);
        else
            MaterializeRootFile(node);
    }
    Log(fmt::format("Root-level entries added in {} ms.", MillisecondsSince(start)));
}

// The folders are made in an order with every parent before its subfolders
// (the build's records), so in the reverse order each folder's totals are
// final when it is met: they are set and added to its parent's record, with
// no walk of the tree, and the folder is marked in the same visit. A root that
// had entries before the build has subfolders the records do not know: its
// totals are left to a walk of the whole tree.
void TNtfsTreeBuild::CompleteFolders() {
    Log(fmt::format("Marking folders initialized. FolderIndexCount={}", fFolders.size()));
    // Fixed for the whole loop, since a half-settled set of totals could not be told from a
    // complete one.
    const bool settleTotals = fRootStartedEmpty;
    // Each record's subfolders' totals, summed as they are settled.
    std::vector<TFolderTotals> below(settleTotals ? fFolders.size() : 0);
    // Runs from the last record down to record 0. With root, A in the root and B in A as records
    // 0, 1 and 2, B's totals go to below[1], A is then settled with them and passes its own sum to
    // below[0].
    for (size_t i = fFolders.size(); i-- > 0;) {
        if (i >= kFolderCompletionPrefetch)
            if (const TIndexedFolder* ahead = fFolders[i - kFolderCompletionPrefetch].Folder)
                PrefetchFolder(ahead);
        const TFolderBuild& build = fFolders[i];
        TIndexedFolder* folder = build.Folder;
        if (!folder) {
            ++fNilFolders;
            continue;
        }
        if (settleTotals) {
            const TFolderTotals totals = SetFolderTotals(folder, below[i]);
            if (build.ParentRecord != kUnmapped) {
                // A parent with a higher number would already have been visited, and the totals
                // added to it here would be lost.
                assert(build.ParentRecord < i);
                below[build.ParentRecord] += totals;
            }
        }
        folder->SetIsInitialized(true);
        // Leaving here keeps fTotalsRebuilt false, so Finish walks the tree instead of relying on
        // partly settled totals.
        if (Cancelled())
            return;
        if (folder == &fRoot)
            continue;
        // Called after the folder is marked, and subfolders before their parents because of the
        // reverse order. The root is left out above.
        if (TFolderInitializedProc onInitialized = folder->GetOnInitialized())
            onInitialized(folder);
    }
    // Reached only when the loop ran through all records.
    fTotalsRebuilt = settleTotals;
}

// Gives a slot its record once; later calls for the same slot change nothing, which lets the
// failure paths map a whole chain without undoing folders already made. The push can move the
// list, so no reference into fFolders may be held across this call.
void TNtfsTreeBuild::MapFolder(uint32_t slot, TIndexedFolder* folder, uint32_t parentRecord) {
    if (IsMapped(slot))
        return;
    fFolderOfSlot[slot] = static_cast<uint32_t>(fFolders.size());
    fFolders.push_back({.Folder = folder, .ParentRecord = parentRecord});
}

// Walks up from `start` to the nearest folder already known, remembering the
// walk, then creates the folders from the top down. Every folder of a failed
// walk is mapped to none, so that what lies below it stays out.
TIndexedFolder* TNtfsTreeBuild::AddFolder(const TNode& start, int64_t compressedSize) {
    uint32_t knownRecord = kUnmapped;
    if (!WalkToKnownFolder(start, knownRecord))
        return FailFolderChain();
    // For C in B in A, with A already in the tree, the chain is C, B and the known record is A's:
    // B is made in A first, then C in B. If the start was already mapped the chain is empty and
    // its existing folder is returned.
    for (auto it = fChain.rbegin(); it != fChain.rend(); ++it) {
        const uint32_t slot = *it;
        TIndexedFolder* folder = MakeFolder(slot, knownRecord, compressedSize);
        // Mapped even when null, so the failure is remembered and later walks stop here. Folders
        // made earlier in this loop keep their records.
        MapFolder(slot, folder, knownRecord);
        if (!folder)
            return FailFolderChain();
        knownRecord = fFolderOfSlot[slot];
    }
    for (uint32_t slot : fChain)
        fFolderStates[slot] = kResolved;
    return fFolders[knownRecord].Folder;
}

void TNtfsTreeBuild::PlanFolder(const TNode& start, std::vector<TPlannedFolder>& planned) {
    uint32_t knownRecord = kUnmapped;
    if (!WalkToKnownFolder(start, knownRecord)) {
        // Nothing was added to the planned list at this point, so a failed walk leaves no
        // half-planned chain behind.
        FailFolderChain();
        return;
    }
    for (auto it = fChain.rbegin(); it != fChain.rend(); ++it) {
        // The record is made without a folder, and the Planned mark is what tells it from a failed
        // one: later walks accept it as known. Parents get the lower record numbers, the order
        // CompleteFolders depends on.
        MapFolder(*it, nullptr, knownRecord);
        knownRecord = fFolderOfSlot[*it];
        fFolders[knownRecord].Planned = true;
        planned.push_back({.Slot = *it, .Record = knownRecord});
    }
    for (uint32_t slot : fChain)
        fFolderStates[slot] = kResolved;
}

bool TNtfsTreeBuild::WalkToKnownFolder(const TNode& start, uint32_t& knownRecord) {
    // The chain is a shared member holding only the latest walk; callers must finish with it
    // before walking again.
    fChain.clear();
    const TNode* current = &start;
    for (;;) {
        const TNode& c = *current;
        const uint32_t slot = c.NodeIndex;
        // Comes first because the slot number indexes every table used below.
        if (slot >= fSlots || c.NameIndex <= 0 || !c.IsDirectory()) {
            if (slot < fSlots)
                MapFolder(slot, nullptr);
            ++fInvalidFolders;
            Log(fmt::format(
                "Skipping non-directory node passed to AddFolder. NodeIndex={}; ParentNodeIndex={}; "
                "Attributes=${:08X}",
                slot, c.ParentNodeIndex, c.dwAttributes));
            return false;
        }
        // A known slot ends the walk in either direction: a folder made or planned is a success, a
        // record of none a failure that the caller then spreads over the chain.
        if (IsMapped(slot)) {
            knownRecord = fFolderOfSlot[slot];
            const TFolderBuild& known = fFolders[knownRecord];
            return known.Folder || known.Planned;
        }
        // If A names B as its parent and B names A, the chain holds A and B when A turns up again.
        // Without the mark the walk would go round until the depth limit.
        if (fFolderStates[slot] == kOnChain) {
            MapFolder(slot, nullptr);
            ++fInvalidFolders;
            Log(fmt::format("Skipping folder cycle. NodeIndex={}; ParentNodeIndex={}", slot,
                            c.ParentNodeIndex));
            return false;
        }
        if (fChain.size() >= kMaxFolderChain) {
            MapFolder(slot, nullptr);
            ++fInvalidFolders;
            Log(fmt::format(
                "Skipping folder hierarchy deeper than {} levels. NodeIndex={}; ParentNodeIndex={}",
                kMaxFolderChain, slot, c.ParentNodeIndex));
            return false;
        }
        // A record that is its own parent could lead nowhere. NTFS does this for its root folder,
        // but the root is mapped and so was accepted earlier.
        if (c.ParentNodeIndex >= fSlots || c.ParentNodeIndex == slot) {
            MapFolder(slot, nullptr);
            ++fInvalidFolders;
            return false;
        }
        const TNode& parent = fNodes[c.ParentNodeIndex];
        // NTFS changes a record's sequence number when the record is reused, so an unequal number
        // means the folder once named as parent is gone and another entry may sit in its place.
        if (parent.NodeIndex != c.ParentNodeIndex || !parent.IsDirectory() ||
            parent.SequenceNumber != c.ParentSequenceNumber) {
            MapFolder(slot, nullptr);
            ++fInvalidFolders;
            Log(fmt::format(
                "Skipping folder with stale or non-directory parent. NodeIndex={}; ParentNodeIndex={}; "
                "ExpectedParentSequence={}; ActualParentSequence={}; ParentAttributes=${:08X}",
                slot, c.ParentNodeIndex, c.ParentSequenceNumber, parent.SequenceNumber, parent.dwAttributes));
            return false;
        }
        fFolderStates[slot] = kOnChain;
        fChain.push_back(slot);
        // Ends the walk at the root without putting the root's own record through the tests above.
        if (c.ParentNodeIndex == ntfs::kRootDirectoryRecord) {
            knownRecord = fFolderOfSlot[ntfs::kRootDirectoryRecord];
            return true;
        }
        current = &parent;
    }
}

// Inserts one folder into its parent's folder and adds no record: the caller maps the result. That
// is why the reference to the parent's record stays valid throughout.
TIndexedFolder* TNtfsTreeBuild::MakeFolder(uint32_t slot, uint32_t parentRecord, int64_t compressedSize) {
    TFolderBuild& parent = fFolders[parentRecord];
    TIndexedFolder* known = parent.Folder;
    assert(known);
    const TNode& node = fNodes[slot];
    TFindData findData;
    try {
        // A failure of this kind costs the folder and what lies below it, not the build; other
        // exception types pass on to the caller.
        findData = fReader.GetFindData(node);
    } catch (const Exception& e) {
        ++fFindDataFailures;
        Log(fmt::format(
            "GetFindData failed for folder. NodeIndex={}; ParentNodeIndex={}; NameIndex={}; {}: {}", slot,
            node.ParentNodeIndex, node.NameIndex, e.ClassName(), e.Message()));
        return nullptr;
    }
    if (!(findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ++fInvalidFolders;
        Log(fmt::format(
            "Skipping folder whose find data is not a directory. NodeIndex={}; ParentNodeIndex={}; "
            "Attributes=${:08X}",
            slot, node.ParentNodeIndex, findData.dwFileAttributes));
        return nullptr;
    }
    // Batched: the parent's count of subfolders waits in its record, not
    // walked up the tree per folder, as the totals are rebuilt when the
    // build ends. The lock stays for a reader of the published root.
    const TChildInsertion insertion{.CompressedSize = compressedSize,
                                    .ExpectedInitialChildCount = ChildEntryCount(slot),
                                    .AuthoritativeAllocatedSize = findData.AllocationSize,
                                    .ResolveHardLink = true};
    TIndexedFile* added = nullptr;
    // The pending sums are changed under the same lock as the child list, so the two stay in step.
    known->Protect([&] { added = known->AddChildBatched(findData, parent.Pending, insertion); });
    TIndexedFolder* folder = added ? added->AsFolder() : nullptr;
    // Tells an entry that came back as a file, which is counted and logged, from no entry at all.
    if (added && !folder) {
        ++fInvalidFolders;
        Log(fmt::format("DoAddChild returned a file for a folder node. NodeIndex={}; ParentNodeIndex={}; "
                        "Name=\"{}\"",
                        slot, node.ParentNodeIndex, added->GetName()));
    }
    return folder; // null: refused by the filter
}

// Settles the latest walk as failed. Slots that already have a folder keep it, as MapFolder
// ignores them, and the null result lets AddFolder return this call directly.
TIndexedFolder* TNtfsTreeBuild::FailFolderChain() {
    for (uint32_t slot : fChain) {
        MapFolder(slot, nullptr);
        fFolderStates[slot] = kResolved;
    }
    return nullptr;
}

void TNtfsTreeBuild::CountHardLinkedFile(TMaterializationMetrics* metrics, int32_t hardLinkCount) {
    // A file with three names adds one to the physical files and three to the paths; a file with a
    // single name is not counted.
    if (metrics && hardLinkCount > 1) {
        metrics->HardLinkedPhysicalFiles.fetch_add(1, std::memory_order_relaxed);
        metrics->HardLinkPaths.fetch_add(hardLinkCount, std::memory_order_relaxed);
    }
}

void TNtfsTreeBuild::LogStaleLink(const TNode& node, const TNtfsFileNameLink& link,
                                  std::atomic<int32_t>& counter) {
    // The counter goes on rising after the tenth line, so totals stay right. MaterializeFile
    // raises the same counter for records it rejects, and those use up part of the ten lines.
    if (counter.fetch_add(1, std::memory_order_relaxed) + 1 > kStaleLinkLogLimit)
        return;
    // A parent outside the table is logged with the values of an empty node.
    const TNode parent = link.ParentNodeIndex < fSlots ? fNodes[link.ParentNodeIndex] : TNode{};
    Log(fmt::format(
        "Skipping hard-link path with stale or non-directory parent. NodeIndex={}; ParentNodeIndex={}; "
        "ExpectedParentSequence={}; ActualParentSequence={}; ParentAttributes=${:08X}",
        node.NodeIndex, link.ParentNodeIndex, link.ParentSequenceNumber, parent.SequenceNumber,
        parent.dwAttributes));
}

// Adds every name of a file below its folder; the first name added carries
// the record's allocation and, for a hard-linked file, is the attributed path.
TIndexedFile* TNtfsTreeBuild::MaterializeFile(const TNode& node, int64_t compressedSize,
                                              std::atomic<int32_t>& counter,
                                              TMaterializationMetrics* metrics) {
    if (node.NodeIndex >= fSlots || node.NameIndex <= 0 || node.IsDirectory()) {
        counter.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    const int32_t linkCount = fReader.GetFileNameLinkCount(node);
    if (linkCount == 0) {
        counter.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    constexpr uint64_t kMaxInt64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The value -1 stands for a size the record cannot settle. A size above the signed maximum is
    // treated so too, as the cast would turn it negative.
    const int64_t authoritativeSize = IsTrustedAllocationSource(node) && node.AllocatedSize <= kMaxInt64
                                          ? static_cast<int64_t>(node.AllocatedSize)
                                          : -1;
    int64_t physicalSize = authoritativeSize;
    // The NTFS form of a file reference: sequence number in the upper 16 bits, record number
    // below. Sequence 2 and record 5 give 0x0002000000000005.
    const uint64_t fileReference = (uint64_t{node.SequenceNumber} << 48) | node.NodeIndex;
    int32_t hardLinkCount = fReader.GetSafeHardLinkCount(node);
    bool needsVerification = HasExtendedAttributeListFlags(node);
    bool provisional = false;
    // When the link count still has to be verified, counting waits until the probe has answered,
    // so the metrics get the final number.
    bool counted = !needsVerification;
    if (counted)
        CountHardLinkedFile(metrics, hardLinkCount);

    TIndexedFile* result = nullptr;
    for (int32_t i = 0; i < linkCount; ++i) {
        const TNtfsFileNameLink link = fReader.GetFileNameLink(node, i);
        // Times the files whose record number is a multiple of 1024, with all their names, to keep
        // the clock reads rare.
        const bool sampled = metrics && (node.NodeIndex & 0x3FF) == 0;
        const int64_t t0 = sampled ? TNtfsReader::PerformanceCounter() : 0;
        if (!fReader.HasValidParentReference(node.NodeIndex, link)) {
            LogStaleLink(node, link, counter);
            continue;
        }
        // A name whose folder was left out or refused is passed over without being counted as
        // invalid.
        if (!FolderOf(link.ParentNodeIndex))
            continue;
        // The reference holds while files are added because the file pass makes no new folder
        // records.
        TFolderBuild& build = fFolders[fFolderOfSlot[link.ParentNodeIndex]];
        TIndexedFolder* folder = build.Folder;
        // Kept by the thread: its name's storage serves every file.
        thread_local TFindData findData;
        try {
            fReader.GetFindData(node, link, findData);
        } catch (const Exception& e) {
            Log(fmt::format(
                "GetFindData failed for hard-link path. NodeIndex={}; ParentNodeIndex={}; NameIndex={}; "
                "{}: {}",
                node.NodeIndex, link.ParentNodeIndex, link.NameIndex, e.ClassName(), e.Message()));
            continue;
        }
        if (needsVerification) {
            // Cleared before asking, so the mounted volume is asked once per file, by the first
            // name that gets this far.
            needsVerification = false;
            const std::string path = JoinEntryPath(folder->GetFullPath(), findData.cFileName);
            uint16_t confirmed = 0;
            if (fProbe.GetLinkCount(path, confirmed)) {
                // The count is not allowed below the names in the record: with 2 confirmed and 3
                // names it becomes 3.
                hardLinkCount = std::max<int32_t>(confirmed, linkCount);
            } else {
                hardLinkCount = std::max<int32_t>(node.LinkCount, linkCount);
                provisional = hardLinkCount > 1;
                LogDiagnostic("HardLinks", "Could not verify an ambiguous MFT hard-link count; retaining "
                                           "provisional shared allocation until refresh. Path=\"" +
                                               path + "\"");
            }
        }
        if (!counted) {
            counted = true;
            CountHardLinkedFile(metrics, hardLinkCount);
        }

        const int64_t t1 = sampled ? TNtfsReader::PerformanceCounter() : 0;
        folder->Protect();
        const int64_t t2 = sampled ? TNtfsReader::PerformanceCounter() : 0;
        // Holds the one release of the folder's lock and is called on both ways out; a new exit
        // from the block below must call it too.
        auto finally = [&] {
            if (sampled) {
                const int64_t t3 = TNtfsReader::PerformanceCounter();
                metrics->SampleCount.fetch_add(1, std::memory_order_relaxed);
                metrics->PrepareTicks.fetch_add(t1 - t0, std::memory_order_relaxed);
                metrics->LockWaitTicks.fetch_add(t2 - t1, std::memory_order_relaxed);
                metrics->AddChildTicks.fetch_add(t3 - t2, std::memory_order_relaxed);
            }
            folder->Unprotect();
        };
        try {
            const bool first = result == nullptr;
            // The first name that is really added carries the allocation and later ones carry 0,
            // so a file of 8192 bytes with two names takes 8192 once. If a name is refused, the
            // next one is still the first.
            const int64_t authoritative = first ? authoritativeSize : 0;
            // The root may hold files the build did not put there.
            const uint64_t mark = NameMark(link.NameIndex);
            // An unset bit proves that the build put no file of this name here. A set bit may come
            // from another name sharing it, and then the entry is merely searched for as usual.
            const bool nameIsNew = folder != &fRoot && (build.FileNameMarks & mark) == 0;
            build.FileNameMarks |= mark;
            TChildInsertion insertion{.CompressedSize = compressedSize,
                                      .AuthoritativeAllocatedSize = authoritative,
                                      .NameIsNew = nameIsNew};
            // Files with a single name go in without an identity and stay out of the hard-link
            // handling.
            if (hardLinkCount > 1) {
                insertion.Identity = {fRoot.GetVolumeSerialNumber(), fileReference};
                // Clamped before narrowing: 70000 becomes 65535 instead of wrapping to 4464.
                insertion.HardLinkCount = static_cast<uint16_t>(std::min(hardLinkCount, 65535));
                insertion.PhysicalAllocatedSize = physicalSize;
                insertion.AllocationAttributed = first;
                insertion.ResolveHardLink = true;
            }
            TIndexedFile* added = folder->AddChildBatched(findData, build.Pending, insertion);
            if (added) {
                if (provisional && added->GetIsHardLinked())
                    fRoot.MarkHardLinkVerificationPending(fileReference);
                if (first) {
                    result = added;
                    // Later names pass on the size the first entry ended up with, which also
                    // serves files whose record gave none.
                    physicalSize = added->GetDisplayAllocatedSize();
                }
            }
        } catch (...) {
            finally();
            throw;
        } finally();
    }
    return result;
}

void TIndexedRootFolder::InitializeFromNtfsReader(TNtfsReader* reader, const TNtfsBuildOptions& options) {
    if (!reader)
        throw EArgumentNilException("NTFS reader is required");
    // Tested before the build object exists, so a root already cancelled has no pending build to
    // close.
    if (GetCancelled())
        return;
    // A volume read from an image or a device has no mounted file system to
    // ask for its cluster size: the volume's own geometry stands.
    if (fSectorsPerCluster.load(std::memory_order_relaxed) == 0 ||
        fBytesPerSector.load(std::memory_order_relaxed) == 0) {
        // If either value is missing, the whole geometry is taken from the reader, so sector and
        // cluster sizes come from one source.
        const TNtfsReader::TDiskInfo& disk = reader->GetDiskInfo();
        fBytesPerSector.store(disk.BytesPerSector, std::memory_order_relaxed);
        fSectorsPerCluster.store(disk.SectorsPerCluster, std::memory_order_relaxed);
        fTotalNumberOfClusters.store(disk.TotalClusters, std::memory_order_relaxed);
    }
    TNtfsTreeBuild build(*this, *reader, options);
    try {
        build.Run();
    } catch (...) {
        // Finish does not throw, so the exception from Run reaches the caller after the build has
        // been closed.
        build.Finish();
        throw;
    }
    build.Finish();
}

} // namespace bh
