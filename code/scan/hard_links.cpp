// Hard-link accounting of a root: one state per physical file with several
// names; only the link at the attributed path carries the physical
// allocation, and no link is reclaimable. The tables and states change under
// the data lock; the file system is asked outside it, and sums move after it.

#include "foundation/diagnostic_log.h"
#include "foundation/parallel.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/path_compare.h"

#include <algorithm>
#include <utility>

namespace bh {

namespace {

// Closes a folder path with a slash, so that a prefix test stops at a name's end: "/a/b/" does not
// match "/a/bc/x". "/" stays as it is, and an empty path becomes "/".
std::string WithTrailingSeparator(const std::string& path) {
    return !path.empty() && path.back() == '/' ? path : path + "/";
}

// Physical files to settle at once from which the settlement uses the pool.
constexpr size_t kParallelSettlementCount = 1024;

// Saturates instead of cutting off the high bits: 65536 would otherwise become 0, a count that the
// accounting below does not lower any further.
uint16_t ClampLinkCount(uint64_t count) {
    return count > 65535 ? 65535 : static_cast<uint16_t>(count);
}

// Hashes the exact bytes of the whole path. Two spellings that the root's comparison takes for the
// same name may hash apart, so the path table finds a path only under the bytes it was stored
// with.
uint64_t HashOfPath(std::string_view path) {
    return std::hash<std::string_view>{}(path);
}

// Whether the node stands for `path`. A node's text ends with its own name,
// so most other paths are told apart before the node's path is composed.
bool LinkPathIs(THardLinkPath node, std::string_view path) {
    // For "/a/b.txt" a node ending in "c.txt" is refused here, while one ending in "txt" passes
    // and is settled by the full comparison. No node composes to the empty text and so matches
    // only an empty path.
    if (node && !path.ends_with(DecodeArenaText(node->Text)))
        return false;
    // The buffer is kept by the thread, since a lookup may compose one path after another while
    // the data lock is held.
    thread_local std::string text;
    ComposeLinkPathInto(node, text);
    return text == path;
}

// Whether the node stands for no path, as its composed text would say.
bool LinkPathIsEmpty(THardLinkPath node) {
    for (; node; node = node->Parent)
        if (!DecodeArenaText(node->Text).empty())
            return false;
    return true;
}

} // namespace

// Gathers the names from the node up to its top and joins them downwards: "c.txt" under "b" under
// "/home/a" gives "/home/a/b/c.txt".
void ComposeLinkPathInto(THardLinkPath path, std::string& text) {
    // The top node holds the whole text of its path.
    TUpwardNames names;
    for (THardLinkPath node = path; node; node = node->Parent)
        names.Add(DecodeArenaText(node->Text));
    names.JoinInto({}, text);
}

std::string LinkPathText(THardLinkPath path) {
    std::string text;
    ComposeLinkPathInto(path, text);
    return text;
}

// Node and text both live in the arena, so a node that is later replaced in a table stays readable
// for every state that still points at it.
THardLinkPath TIndexedRootFolder::NewLinkPathNode(THardLinkPath parent, std::string_view text) {
    auto* node = new (fArena.Allocate(sizeof(TLinkPathNode), alignof(TLinkPathNode))) TLinkPathNode;
    node->Parent = parent;
    node->Text = fArena.StoreText(text);
    return node;
}

THardLinkPath TIndexedRootFolder::LinkPathOfText(std::string_view path) {
    return NewLinkPathNode(nullptr, path);
}

// Tells whether a stored node still spells the folder's present path. Folder and node climb in
// step, and each level's text must be equal: after a rename from "b" to "c" the node's "b" fails.
// A folder whose full path was cached since also fails, as its node holds the name alone. If
// either chain ends before the other, the answer is no.
bool TIndexedRootFolder::FolderNodeHolds(THardLinkPath node, const TIndexedFolder* folder) {
    for (; folder && node; folder = folder->GetParent(), node = node->Parent) {
        const char* cached = folder->fFullPath.load(std::memory_order_acquire);
        const std::string_view text = cached ? DecodeArenaText(cached) : folder->GetName();
        if (DecodeArenaText(node->Text) != text)
            return false;
        // From here the text is all that remains of the path, so a node with a parent above it
        // would spell a longer one.
        if (cached || !folder->GetParent())
            return !node->Parent;
    }
    return false;
}

THardLinkPath TIndexedRootFolder::FolderLinkPathOf(const TIndexedFile* entry) {
    // Links of one folder, or of a folder listed before, find its node still
    // right: checked outside the lock, which every thread of a build takes.
    const TIndexedFolder* parentFolder = entry->GetParent();
    if (!parentFolder)
        return nullptr;
    THardLinkPath known = nullptr;
    {
        // Only the pointer is fetched under the lock. A node is not changed once it is in the
        // table, only replaced by a new one, so it can be read after the lock is released.
        std::lock_guard lock(fLinkPathLock);
        if (const THardLinkPath* node = fFolderPathNodes.Find(parentFolder))
            known = *node;
    }
    if (known && FolderNodeHolds(known, parentFolder))
        return known;
    // The folders up to the nearest cached path or the top, as the entry's
    // path is composed; then their nodes from the top down.
    std::vector<const TIndexedFolder*> folders;
    // Set at the end only if the last folder collected has a cached path; when the climb reaches
    // the top without one, it is null and that folder gives its name instead.
    const char* cachedTop = nullptr;
    for (const TIndexedFolder* folder = entry->GetParent(); folder; folder = folder->GetParent()) {
        folders.push_back(folder);
        if ((cachedTop = folder->fFullPath.load(std::memory_order_acquire)))
            break;
    }
    std::lock_guard lock(fLinkPathLock);
    THardLinkPath parent = nullptr;
    // The list runs from the entry's folder upwards, so it is read backwards: each node needs its
    // parent's node to exist first.
    for (size_t i = folders.size(); i-- > 0;) {
        const TIndexedFolder* folder = folders[i];
        const bool fromCachedPath = i + 1 == folders.size() && cachedTop;
        const std::string_view text = fromCachedPath ? DecodeArenaText(cachedTop) : folder->GetName();
        THardLinkPath& node = fFolderPathNodes[folder];
        // A node is kept only if both its parent and its text are still right. Replacing the node
        // of a renamed folder changes the parent expected one level down, so the nodes below it on
        // this way are replaced too.
        if (!node || node->Parent != parent || DecodeArenaText(node->Text) != text) {
            // A folder's own name in its block is shared, not copied: the
            // block then stays for the tree's whole life (DestroyEntry).
            const bool ownName = !fromCachedPath && folder->HasFlag(TIndexedFile::kArenaBlock) &&
                                 !folder->HasFlag(TIndexedFile::kNameInTable);
            node = ownName ? new (fArena.Allocate(sizeof(TLinkPathNode), alignof(TLinkPathNode)))
                                 TLinkPathNode{parent, folder->FollowingName()}
                           : NewLinkPathNode(parent, text);
        }
        parent = node;
    }
    return parent;
}

THardLinkPath TIndexedRootFolder::FileLinkPathNode(THardLinkPath folderPath, TIndexedFile* entry) {
    // The name after the entry in its block is shared, not copied: the block
    // then stays for the tree's whole life (DestroyEntry).
    if (!entry->HasFlag(TIndexedFile::kArenaBlock) || entry->HasFlag(TIndexedFile::kNameInTable))
        return NewLinkPathNode(folderPath, entry->GetName());
    entry->SetFlag(TIndexedFile::kNameInLinkPath, true);
    return new (fArena.Allocate(sizeof(TLinkPathNode), alignof(TLinkPathNode)))
        TLinkPathNode{folderPath, entry->FollowingName()};
}

// Walks the rows that share the hash and compares their text, so a collision costs time but gives
// no wrong row. The pointer leads into the table and is used only while the data lock is held.
TIndexedRootFolder::TPathOfState* TIndexedRootFolder::FindPathLocked(std::string_view path, uint64_t hash) {
    auto [first, last] = fHardLinkStatesByPath.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (LinkPathIs(it->second.Path, path))
            return &it->second;
    return nullptr;
}

TIndexedRootFolder::TPathOfState* TIndexedRootFolder::FindPathLocked(std::string_view path) {
    return FindPathLocked(path, HashOfPath(path));
}

// Sum changes found under the data lock and applied after it.
struct TIndexedRootFolder::TLinkAdjustments {
    // The change of the root's total over its physical files: removing a state subtracts its size
    // here, whichever entry carried it.
    int64_t SharedDelta = 0;
    // The changes are signed: an entry that loses the allocation is listed with its old size
    // negated, and the one that takes it over with what it gained.
    std::vector<std::pair<TIndexedFile*, int64_t>> Allocated;   // entries gaining the allocation
    std::vector<std::pair<TIndexedFile*, int64_t>> Reclaimable; // entries reclaimable again
};

// Called once the data lock is released. Each change goes to the parent's own sum and then to the
// totals above. When 8192 bytes move from "/b/y" to "/a/x", "/b" loses 8192 and "/a" gains them,
// so a common ancestor ends unchanged. An entry without a parent has no sums to change.
void TIndexedRootFolder::ApplyAdjustments(const TLinkAdjustments& adjustments) {
    if (adjustments.SharedDelta)
        fCounters.SharedAllocatedSize.fetch_add(adjustments.SharedDelta, std::memory_order_relaxed);
    for (auto [entry, delta] : adjustments.Allocated) {
        if (TIndexedFolder* parent = entry->GetParent(); parent && delta) {
            parent->fThisAllocatedSize.fetch_add(delta, std::memory_order_relaxed);
            AdjustTotalAllocatedFolderSize(parent, delta);
        }
    }
    for (auto [entry, delta] : adjustments.Reclaimable) {
        if (TIndexedFolder* parent = entry->GetParent(); parent && delta) {
            parent->fThisReclaimableSize.fetch_add(delta, std::memory_order_relaxed);
            AdjustTotalReclaimableFolderSize(parent, delta);
        }
    }
}

// Compares by the root's own name comparison, unlike the path table, which goes by exact bytes.
bool TIndexedRootFolder::PathsMatch(std::string_view a, std::string_view b) const {
    return SameNames(a, b, fComparison);
}

// Looks for a node that already spells the path, first in the state and then in the table, and
// makes one only if neither has it. The new node holds the whole text and is not entered in the
// table here. A null state skips the first search.
THardLinkPath TIndexedRootFolder::SharedPathLocked(const THardLinkState* state, std::string_view path) {
    if (state)
        for (THardLinkPath own : state->Paths)
            if (LinkPathIs(own, path))
                return own;
    if (const TPathOfState* mapped = FindPathLocked(path))
        return mapped->Path;
    return LinkPathOfText(path);
}

// Keeps one row for each exact path. If the path is already mapped, its row changes state but
// keeps its own node, so the node passed in need not be the one the table holds afterwards.
void TIndexedRootFolder::MapPathLocked(THardLinkPath path, THardLinkState* state) {
    const std::string text = LinkPathText(path);
    const uint64_t hash = HashOfPath(text);
    if (TPathOfState* mapped = FindPathLocked(text, hash))
        mapped->State = state;
    else
        fHardLinkStatesByPath.emplace(hash, TPathOfState{path, state});
    fHardLinkPathCount.store(fHardLinkStatesByPath.size(), std::memory_order_relaxed);
}

// An inode number identifies a file only within its device, so the device is compared as well,
// unless the root's is unknown (0); then the inode decides alone.
bool TIndexedRootFolder::SameFile(const TFileInformation& info, const TPhysicalFileIdentity& identity) const {
    return (fVolumeDevice == 0 || info.Device == fVolumeDevice) && info.FileIndex == identity.FileReference;
}

// Finds private states too, as AttachPrivateState records them in the same map. A caller about to
// change the shared tables may therefore have to tell the two kinds apart.
THardLinkState* TIndexedRootFolder::StateOfLocked(const TIndexedFile* entry) const {
    auto it = fHardLinkStateOfEntry.find(entry);
    return it == fHardLinkStateOfEntry.end() ? nullptr : it->second;
}

// The map row and the flag change together, here and in DetachStateLocked; a flag without a row
// would send an entry through the link paths with no state to be found.
void TIndexedRootFolder::AttachStateLocked(TIndexedFile* entry, THardLinkState* state) {
    fHardLinkStateOfEntry[entry] = state;
    entry->SetFlag(TIndexedFile::kHardLinked, true);
}

// Leaves the attribution flag and the sizes alone. A caller that keeps the entry as a plain file
// sets the flag itself, as such a file carries its own allocation.
void TIndexedRootFolder::DetachStateLocked(TIndexedFile* entry) {
    fHardLinkStateOfEntry.erase(entry);
    entry->SetFlag(TIndexedFile::kHardLinked, false);
}

// Drops the path's row, but leaves the count of paths to the caller, which stores it once after
// all its removals.
void TIndexedRootFolder::ForgetPathOfStateLocked(std::string_view path, const THardLinkState* state) {
    auto [first, last] = fHardLinkStatesByPath.equal_range(HashOfPath(path));
    for (auto it = first; it != last; ++it)
        if (LinkPathIs(it->second.Path, path)) {
            // The path may have been registered for another physical file since. Its row then
            // belongs to that file's state and must outlive the removal of the old one.
            if (it->second.State == state)
                fHardLinkStatesByPath.erase(it);
            return;
        }
}

// Takes a path out of the table and out of the state's list. The entries, the link count and the
// attributed path stay as they are, so callers can still compare the attributed path with the
// removed one and then choose a successor.
void TIndexedRootFolder::RemovePathLocked(THardLinkState* state, const std::string& path) {
    ForgetPathOfStateLocked(path, state);
    // Runs backwards so that an erase does not shift a path not yet looked at. More than one may
    // go, since spellings are compared by the root's rule.
    for (size_t i = state->Paths.size(); i-- > 0;)
        if (PathsMatch(LinkPathText(state->Paths[i]), path))
            state->Paths.erase(state->Paths.begin() + static_cast<ptrdiff_t>(i));
    state->Settled = false;
    fHardLinkPathCount.store(fHardLinkStatesByPath.size(), std::memory_order_relaxed);
}

// The entry of the smallest full path, by the paths' bytes: the same name
// carries the file in every scan. The path is the state's own node, or none
// when the state lacks it (the entry then composes it again).
struct TIndexedRootFolder::TSmallestLink {
    TIndexedFile* Entry = nullptr;
    THardLinkPath Shared;
};

TIndexedRootFolder::TSmallestLink TIndexedRootFolder::SmallestLinkOf(const THardLinkState& state) {
    return SmallestLinkOf({state.Entries.begin(), state.Entries.end()},
                          {state.Paths.begin(), state.Paths.end()});
}

// Composes the path of each entry and keeps the least by bytes: of "/b/a" and "/a/z" it is "/a/z".
// Of equal paths the first entry stays. Without entries the result has a null entry, which
// SettleHardLinkAttribution also uses as its mark for "not computed yet".
TIndexedRootFolder::TSmallestLink TIndexedRootFolder::SmallestLinkOf(std::span<TIndexedFile* const> entries,
                                                                     std::span<const THardLinkPath> paths) {
    // Two buffers of this thread, reused: a settlement on the pool leaves no
    // memory behind on its threads.
    thread_local std::string path, smallest;
    TSmallestLink chosen;
    for (TIndexedFile* entry : entries) {
        entry->ComposeFullPathInto(path);
        if (!chosen.Entry || path < smallest) {
            chosen.Entry = entry;
            // The swap keeps the smaller path and leaves the other buffer to be overwritten by the
            // next entry, without a copy.
            std::swap(path, smallest);
        }
    }
    if (!chosen.Entry)
        return chosen;
    for (THardLinkPath own : paths)
        if (LinkPathIs(own, smallest)) {
            chosen.Shared = own;
            break;
        }
    return chosen;
}

void TIndexedRootFolder::AttributeToSmallestEntryLocked(THardLinkState* state,
                                                        TLinkAdjustments& adjustments) {
    AttributeToLocked(state, SmallestLinkOf(*state), adjustments);
}

// Moves the allocation to the chosen entry and notes the changes for ApplyAdjustments. With 4096
// bytes carried by "/b/x" and "/a/y" chosen, it notes -4096 for the first and +4096 for the
// second. The state must have at least one entry, as the chosen one is used unchecked.
void TIndexedRootFolder::AttributeToLocked(THardLinkState* state, TSmallestLink smallest,
                                           TLinkAdjustments& adjustments) {
    TIndexedFile* chosen = smallest.Entry;
    for (TIndexedFile* entry : state->Entries) {
        if (entry == chosen || !entry->GetAllocationAttributed())
            continue;
        entry->SetFlag(TIndexedFile::kAllocationAttributed, false);
        // The old size is noted before it is cleared on the next line; the other way round the
        // folder would lose nothing and the file would count twice.
        adjustments.Allocated.emplace_back(entry, -entry->GetAllocatedSize());
        entry->SetAllocatedSize(0);
    }
    state->AttributedPath =
        smallest.Shared ? smallest.Shared : SharedPathLocked(state, chosen->ComposeFullPath());
    if (chosen->GetAllocationAttributed())
        return;
    chosen->SetFlag(TIndexedFile::kAllocationAttributed, true);
    // The difference to what the entry holds now, not the full size, so that bytes its folder
    // already counts are not added again.
    const int64_t delta = state->AllocatedSize - chosen->GetAllocatedSize();
    chosen->SetAllocatedSize(state->AllocatedSize);
    adjustments.Allocated.emplace_back(chosen, delta);
}

// Called after the path has left the state. The count falls by one, but not below the entries
// still known: 2 with two entries left stays 2. A count of 0 is not lowered, as it would wrap
// round. If the lost name carried the allocation, the smallest entry takes over, or without
// entries the first path left, for a name that may be attached again.
void TIndexedRootFolder::LinkDeletedLocked(THardLinkState* state, bool wasAttributed,
                                           TLinkAdjustments& adjustments) {
    if (state->LinkCount != 0)
        state->LinkCount = std::max<uint16_t>(state->LinkCount - 1, ClampLinkCount(state->Entries.size()));
    if (!wasAttributed)
        return;
    if (state->Entries.empty())
        state->AttributedPath = state->Paths.empty() ? nullptr : state->Paths.front();
    else
        AttributeToSmallestEntryLocked(state, adjustments);
}

// The table rows go first because they point at the state, which the last line frees; the caller
// must not use it afterwards. Entries are not detached here, so each caller does that before or
// calls with none left.
void TIndexedRootFolder::RemoveStateLocked(THardLinkState* state, TLinkAdjustments& adjustments) {
    for (THardLinkPath path : state->Paths)
        ForgetPathOfStateLocked(LinkPathText(path), state);
    fHardLinkPathCount.store(fHardLinkStatesByPath.size(), std::memory_order_relaxed);
    adjustments.SharedDelta -= state->AllocatedSize;
    fHardLinkStates.erase(state->Identity.FileReference); // frees the state
}

// For a state with one entry and a link count of one. The count matters: at 2 with a single entry,
// another name still holds the blocks, and deleting this one would free nothing. The state is gone
// on return.
void TIndexedRootFolder::DissolveLocked(THardLinkState* state, TLinkAdjustments& adjustments) {
    // The last link becomes a plain file that carries its own allocation.
    TIndexedFile* last = state->Entries.front();
    DetachStateLocked(last);
    last->SetFlag(TIndexedFile::kAllocationAttributed, true);
    adjustments.Reclaimable.emplace_back(last, last->GetAllocatedSize());
    RemoveStateLocked(state, adjustments);
}

// The counts come on top of what the tables hold, since reserve takes a total. One file takes one
// state, but each of its names takes a row by path and another by entry.
void TIndexedRootFolder::ReserveHardLinks(size_t files, size_t names) {
    std::lock_guard lock(fDataCriticalSection);
    fHardLinkStates.reserve(fHardLinkStates.size() + files);
    fHardLinkStatesByPath.reserve(fHardLinkStatesByPath.size() + names);
    fHardLinkStateOfEntry.reserve(fHardLinkStateOfEntry.size() + names);
    fUnsettledHardLinks.reserve(fUnsettledHardLinks.size() + names);
}

// Enters one name of a physical file, creating the state at the first. The name at the attributed
// path carries the allocation and the others get 0. That choice is provisional: if "/b/x" comes
// before "/a/y" it carries the size until a settlement moves it to "/a/y". The root keeps
// ownership of the returned state.
THardLinkState* TIndexedRootFolder::RegisterHardLink(TIndexedFile* entry, uint64_t fileReference,
                                                     uint16_t linkCount, int64_t physicalAllocatedSize) {
    // Composed outside the lock, and without caching the folders' paths: a
    // build registers links all over the tree. The folders' nodes too, as
    // every thread of a build registers links and holds this lock.
    thread_local std::string path;
    entry->ComposeFullPathInto(path);
    const uint64_t hash = HashOfPath(path);
    // Takes and releases the link path lock before the data lock is taken, so the two are not
    // nested here.
    const THardLinkPath folderPath = FolderLinkPathOf(entry);
    std::lock_guard lock(fDataCriticalSection);
    auto& slot = fHardLinkStates[fileReference];
    if (slot) {
        // A later name can only raise the count. It does not change the state's size either; that
        // is left to UpdatePhysicalAllocatedSize.
        slot->LinkCount = std::max(slot->LinkCount, linkCount);
    } else {
        slot = std::make_unique<THardLinkState>();
        slot->Identity = {fVolumeSerialNumber, fileReference};
        slot->AllocatedSize = std::max<int64_t>(physicalAllocatedSize, 0);
        slot->LinkCount = linkCount ? linkCount : 1;
        // Added only when the state is created, so a file with three names enters the shared total
        // once.
        fCounters.SharedAllocatedSize.fetch_add(slot->AllocatedSize, std::memory_order_relaxed);
    }
    THardLinkState* state = slot.get();
    // The path maps to this state; a path already in the table keeps its node,
    // so a name registered again (a refreshed folder's) adds no node of its own.
    TPathOfState* mapped = FindPathLocked(path, hash);
    if (!mapped)
        mapped =
            &fHardLinkStatesByPath.emplace(hash, TPathOfState{FileLinkPathNode(folderPath, entry), state})
                 ->second;
    // A path that belonged to another physical file leads to this one from now on;
    // ForgetPathOfStateLocked relies on this to spare the row when the old state goes.
    mapped->State = state;
    fHardLinkPathCount.store(fHardLinkStatesByPath.size(), std::memory_order_relaxed);
    const THardLinkPath shared = mapped->Path;
    if (LinkPathIsEmpty(state->AttributedPath))
        state->AttributedPath = shared;
    // The same node means the same path, which spares composing it. Otherwise the text decides, as
    // an equal path may stand in another node or, under a looser comparison, in another spelling.
    const bool attributed =
        state->AttributedPath == shared ||
        (fComparison == TNameComparison::Exact ? LinkPathIs(state->AttributedPath, path)
                                               : PathsMatch(path, state->GetAttributedPath()));
    entry->SetFlag(TIndexedFile::kAllocationAttributed, attributed);
    entry->SetAllocatedSize(attributed ? state->AllocatedSize : 0);
    state->Entries.push_back(entry);
    state->Settled = false;
    // A single entry leaves nothing to choose between. From the second on, the file is queued at
    // each registration; SettleHardLinkAttribution drops the repeats.
    if (state->Entries.size() >= 2)
        fUnsettledHardLinks.push_back(fileReference);
    if (std::none_of(state->Paths.begin(), state->Paths.end(),
                     [&](THardLinkPath own) { return own == shared || LinkPathIs(own, path); }))
        state->Paths.push_back(shared);
    AttachStateLocked(entry, state);
    return state;
}

// Only marks the state; the file system is asked later, by VerifyPendingHardLink for one of its
// entries.
void TIndexedRootFolder::MarkHardLinkVerificationPending(uint64_t fileReference) {
    std::lock_guard lock(fDataCriticalSection);
    auto it = fHardLinkStates.find(fileReference);
    if (it != fHardLinkStates.end())
        it->second->VerificationPending = true;
}

// Checks a marked state against the disk in three steps: the identity is copied under the lock,
// the file is queried without it, and the state is looked up anew before anything changes. Another
// thread may have verified or freed it during the query, so the first pointer is not carried over.
void TIndexedRootFolder::VerifyPendingHardLink(TIndexedFile* entry) {
    TPhysicalFileIdentity identity;
    {
        std::lock_guard lock(fDataCriticalSection);
        THardLinkState* state = StateOfLocked(entry);
        if (!state || !state->VerificationPending)
            return;
        identity = state->Identity;
    }
    const std::string path = entry->GetFullPath();
    TFileInformation info;
    if (!QueryFileInformation(path, info))
        return; // stays pending
    const uint16_t newCount = ClampLinkCount(info.nNumberOfLinks);
    const bool sameFile = SameFile(info, identity);
    TLinkAdjustments adjustments;
    bool registerAgain = false;
    {
        std::lock_guard lock(fDataCriticalSection);
        THardLinkState* state = StateOfLocked(entry);
        if (!state || !state->VerificationPending)
            return;
        if (!sameFile) {
            // The name leads to another physical file now.
            const bool wasAttributed = entry->GetAllocationAttributed();
            // The attribution was read first, as the flag is set to true a few lines below for the
            // plain file this entry becomes. The old state keeps its pending mark, so its other
            // names are still to be checked.
            state->Entries.Remove(entry);
            state->Settled = false;
            RemovePathLocked(state, path);
            DetachStateLocked(entry);
            entry->SetFlag(TIndexedFile::kAllocationAttributed, true);
            if (state->LinkCount != 0)
                state->LinkCount =
                    std::max<uint16_t>(state->LinkCount - 1, ClampLinkCount(state->Entries.size()));
            if (!state->Entries.empty()) {
                if (wasAttributed)
                    AttributeToSmallestEntryLocked(state, adjustments);
                if (state->LinkCount == 1 && state->Entries.size() == 1)
                    DissolveLocked(state, adjustments);
            } else {
                RemoveStateLocked(state, adjustments);
            }
            // The new file has several names itself. It is registered only after the lock is
            // released and the old state's changes are applied.
            registerAgain = newCount >= 2;
        } else if (newCount <= 1) {
            // The disk reports one name. With this entry alone the state can go; with more entries
            // in the tree the count stays at their number, at least 2, as those names have not
            // been checked here.
            if (state->Entries.size() == 1 && state->Entries.front() == entry) {
                // Dissolved without the reclaimable step: the caller reloads
                // this entry and accounts for its sizes.
                DetachStateLocked(entry);
                entry->SetFlag(TIndexedFile::kAllocationAttributed, true);
                RemoveStateLocked(state, adjustments);
            } else {
                state->LinkCount = std::max<uint16_t>(ClampLinkCount(state->Entries.size()), 2);
                state->VerificationPending = false;
            }
        } else {
            // The disk's count may lag behind the tree or run ahead of it, so the larger of the
            // two is kept: 2 reported with three entries gives 3.
            state->LinkCount = std::max(newCount, ClampLinkCount(state->Entries.size()));
            state->VerificationPending = false;
        }
    }
    ApplyAdjustments(adjustments);
    if (registerAgain)
        entry->SetPhysicalFileIdentity({fVolumeSerialNumber, info.FileIndex}, newCount,
                                       entry->GetAllocatedSize(), true);
}

// Sets a file's new physical size and moves the shared total by the difference: from 4096 to 12288
// it is 8192. If another entry carries the allocation, its size and its folders follow. If the
// given entry carries it, its own size and sums are left to the caller.
void TIndexedRootFolder::UpdatePhysicalAllocatedSize(TIndexedFile* entry, uint64_t fileReference,
                                                     int64_t newAllocatedSize) {
    if (fileReference == 0)
        return;
    int64_t delta = 0;
    int64_t size = 0;
    TIndexedFile* attributed = nullptr;
    {
        std::lock_guard lock(fDataCriticalSection);
        auto it = fHardLinkStates.find(fileReference);
        if (it == fHardLinkStates.end())
            return;
        THardLinkState* state = it->second.get();
        size = std::max<int64_t>(newAllocatedSize, 0);
        delta = size - state->AllocatedSize;
        if (delta == 0)
            return;
        state->AllocatedSize = size;
        for (TIndexedFile* candidate : state->Entries)
            if (PathsMatch(candidate->GetFullPath(), state->GetAttributedPath())) {
                attributed = candidate;
                break;
            }
    }
    fCounters.SharedAllocatedSize.fetch_add(delta, std::memory_order_relaxed);
    if (attributed && attributed != entry) {
        attributed->SetAllocatedSize(size);
        TLinkAdjustments adjustments;
        adjustments.Allocated.emplace_back(attributed, delta);
        ApplyAdjustments(adjustments);
    }
}

// Gives an entry at a remembered path its hard-link identity back. The path is looked up, the file
// is queried outside the lock, and the entry is registered again if it is still the same physical
// file. False means that it remains a plain file.
bool TIndexedRootFolder::TryReattachHardLinkPath(TIndexedFile* entry) {
    // The atomic count answers without the lock for a root that tracks no link paths.
    if (!entry || entry->IsFolder() || fHardLinkPathCount.load(std::memory_order_relaxed) == 0)
        return false;
    const std::string path = entry->ComposeFullPath();
    int64_t allocated = entry->GetAllocatedSize();
    TPhysicalFileIdentity identity;
    uint16_t count = 0;
    {
        std::lock_guard lock(fDataCriticalSection);
        const TPathOfState* mapped = FindPathLocked(path);
        if (!mapped)
            return false;
        identity = mapped->State->Identity;
        count = mapped->State->LinkCount;
    }
    TFileInformation info;
    DWORD error = 0;
    // A failed query proves nothing about the file, so the remembered count and the entry's own
    // size are used further on.
    if (!QueryFileInformation(path, info, &error)) {
        LogDiagnostic("HardLinks",
                      "Could not verify a tracked hard-link path during refresh; retaining its known "
                      "physical identity. Path=\"" +
                          path + "\"; Error=" + std::to_string(error) + "; Message=\"" +
                          SysErrorMessage(error) + "\"");
    } else {
        // The name now leads to a folder or to another file, so the old state must forget it
        // before this entry is treated as a plain one.
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !SameFile(info, identity)) {
            RemoveHardLinkPath(identity.FileReference, path);
            return false;
        }
        count = ClampLinkCount(info.nNumberOfLinks);
        allocated = info.AllocationSize;
    }
    if (count < 2) {
        size_t entries = 0;
        {
            std::lock_guard lock(fDataCriticalSection);
            auto it = fHardLinkStates.find(identity.FileReference);
            entries = it == fHardLinkStates.end() ? 0 : it->second->Entries.size();
        }
        // Nothing in the tree refers to the file any more and it has one name left, so its state
        // can go.
        if (entries == 0) {
            TLinkAdjustments adjustments;
            {
                std::lock_guard lock(fDataCriticalSection);
                auto it = fHardLinkStates.find(identity.FileReference);
                // Looked up and tested again because the lock was released in between: an entry
                // that joined meanwhile keeps the state alive.
                if (it != fHardLinkStates.end() && it->second->Entries.empty())
                    RemoveStateLocked(it->second.get(), adjustments);
            }
            ApplyAdjustments(adjustments);
            return false;
        }
        // Other entries still claim the file, so the count covers them and this one: with one
        // entry present it becomes 2.
        count = std::max<uint16_t>(ClampLinkCount(entries + 1), 2);
    }
    // Comes before the identity is set, because a name that joins an existing state takes over the
    // size stored there.
    UpdatePhysicalAllocatedSize(entry, identity.FileReference, allocated);
    entry->SetPhysicalFileIdentity(identity, count, allocated, true);
    return entry->GetIsHardLinked();
}

// Forgets a name that is gone from the disk or leads elsewhere, going by its path alone.
// Afterwards a last single name becomes a plain file, and a state with neither entries nor paths
// is freed; one that still has paths waits for them to be attached again.
void TIndexedRootFolder::RemoveHardLinkPath(uint64_t fileReference, const std::string& path) {
    if (fileReference == 0)
        return;
    TLinkAdjustments adjustments;
    {
        std::lock_guard lock(fDataCriticalSection);
        auto it = fHardLinkStates.find(fileReference);
        if (it == fHardLinkStates.end())
            return;
        THardLinkState* state = it->second.get();
        const bool wasAttributed = PathsMatch(state->GetAttributedPath(), path);
        RemovePathLocked(state, path);
        LinkDeletedLocked(state, wasAttributed, adjustments);
        if (state->LinkCount == 1 && state->Entries.size() == 1)
            DissolveLocked(state, adjustments);
        else if (state->Entries.empty() && state->Paths.empty())
            RemoveStateLocked(state, adjustments);
    }
    ApplyAdjustments(adjustments);
}

// Takes an entry out of its state. If the name was deleted on disk, its path goes too, the count
// falls and the allocation may move on. Otherwise path and count stay, so that
// TryReattachHardLinkPath can find the file when the entry is made anew. The leaving entry's own
// sums are not adjusted here.
void TIndexedRootFolder::UnregisterHardLink(TIndexedFile* fileEntry, bool physicalLinkDeleted) {
    if (!fileEntry || !fileEntry->GetIsHardLinked())
        return;
    const std::string path = physicalLinkDeleted ? fileEntry->GetFullPath() : std::string();
    TLinkAdjustments adjustments;
    {
        std::lock_guard lock(fDataCriticalSection);
        // A private state is in none of the shared tables and serves this entry alone, so it is
        // freed without any change of sums.
        if (auto own = fPrivateHardLinkStates.find(fileEntry); own != fPrivateHardLinkStates.end()) {
            DetachStateLocked(fileEntry);
            fPrivateHardLinkStates.erase(own);
            return;
        }
        THardLinkState* state = StateOfLocked(fileEntry);
        if (!state)
            return;
        const bool wasAttributed = fileEntry->GetAllocationAttributed();
        DetachStateLocked(fileEntry);
        state->Entries.Remove(fileEntry);
        state->Settled = false;
        if (physicalLinkDeleted)
            RemovePathLocked(state, path);
        fileEntry->SetFlag(TIndexedFile::kAllocationAttributed, true);
        if (physicalLinkDeleted)
            LinkDeletedLocked(state, wasAttributed, adjustments);
        // Without a deletion, a state with no entries is kept on purpose: its paths are what a
        // refresh finds the file by.
        if (state->LinkCount == 1 && state->Entries.size() == 1)
            DissolveLocked(state, adjustments);
        else if (state->Entries.empty() && physicalLinkDeleted)
            RemoveStateLocked(state, adjustments);
    }
    ApplyAdjustments(adjustments);
}

// Each entry is unregistered under its own hold of the lock. If both names of a file with two
// links lie below the folder and are deleted, the first lowers the count to 1 and dissolves the
// state, and the walk then passes the second as a plain file.
void TIndexedRootFolder::UnregisterHardLinks(TIndexedFolder* folder, bool physicalLinksDeleted) {
    WalkIndexedTree(
        folder, nullptr,
        [this, physicalLinksDeleted](TIndexedFile* entry, int32_t) {
            if (entry->GetIsHardLinked())
                UnregisterHardLink(entry, physicalLinksDeleted);
            return itwaContinue;
        },
        nullptr, nullptr, itcaDirect);
}

// Moves the tracked paths after a rename. For a folder, every path below it moves, also those that
// no entry holds at present; for a file, only its own. Attribution stays with the same entry, but
// the state counts as unsettled, as another path may be the smallest now.
void TIndexedRootFolder::RenameHardLinkPaths(TIndexedFile* entry, const std::string& oldPath,
                                             const std::string& newPath) {
    if (entry->IsFolder()) {
        const std::string oldPrefix = WithTrailingSeparator(oldPath);
        const std::string newPrefix = WithTrailingSeparator(newPath);
        std::lock_guard lock(fDataCriticalSection);
        // The moved paths leave the table first and come back under their new keys.
        std::vector<std::pair<std::string, TPathOfState>> moved;
        for (auto it = fHardLinkStatesByPath.begin(); it != fHardLinkStatesByPath.end();) {
            std::string key = LinkPathText(it->second.Path);
            if (PathStartsWith(key, oldPrefix, fComparison)) {
                moved.emplace_back(std::move(key), it->second);
                it = fHardLinkStatesByPath.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [oldKey, link] : moved) {
            const std::string& key = oldKey;
            size_t consumed = 0;
            // The part to cut off is what the match consumed in this key, not the length of the
            // old prefix. From "/a/b" to "/a/c", the key "/a/b/x" loses its first five bytes and
            // becomes "/a/c/x".
            PathStartsWith(key, oldPrefix, fComparison, &consumed);
            THardLinkState* state = link.State;
            const THardLinkPath newKey = LinkPathOfText(newPrefix + key.substr(consumed));
            MapPathLocked(newKey, state);
            auto path = std::find_if(state->Paths.begin(), state->Paths.end(),
                                     [&](THardLinkPath p) { return PathsMatch(LinkPathText(p), key); });
            if (path != state->Paths.end())
                *path = newKey;
            state->Settled = false;
            if (PathsMatch(state->GetAttributedPath(), key))
                state->AttributedPath = newKey;
        }
        fHardLinkPathCount.store(fHardLinkStatesByPath.size(), std::memory_order_relaxed);
        return;
    }
    std::lock_guard lock(fDataCriticalSection);
    THardLinkState* state = StateOfLocked(entry);
    // A private state has no rows in the path table, so there is nothing to move.
    if (!state || fPrivateHardLinkStates.count(entry))
        return;
    RemovePathLocked(state, oldPath);
    const THardLinkPath sharedPath = SharedPathLocked(nullptr, newPath);
    state->Paths.push_back(sharedPath);
    state->Settled = false;
    // RemovePathLocked left the attributed path untouched, so it can still be compared with the
    // old one here.
    if (PathsMatch(state->GetAttributedPath(), oldPath))
        state->AttributedPath = sharedPath;
    MapPathLocked(sharedPath, state);
}

// Forgets the tracked paths below a folder whose names have gone or changed files. The paths are
// copied first, so that the disk is asked without holding the lock; each is then looked up again,
// as it may have been removed meanwhile.
void TIndexedRootFolder::RefreshHardLinkPaths(TIndexedFolder* folder) {
    const std::string prefix = WithTrailingSeparator(folder->GetFullPath());
    std::vector<std::string> keys;
    {
        std::lock_guard lock(fDataCriticalSection);
        for (const auto& [hash, link] : fHardLinkStatesByPath)
            if (std::string key = LinkPathText(link.Path); PathStartsWith(key, prefix, fComparison))
                keys.push_back(std::move(key));
    }
    for (const std::string& key : keys) {
        TPhysicalFileIdentity identity;
        bool held = false;
        {
            std::lock_guard lock(fDataCriticalSection);
            const TPathOfState* mapped = FindPathLocked(key);
            if (!mapped)
                continue;
            identity = mapped->State->Identity;
            // A path that an entry of the tree still holds is left alone; only paths remembered
            // without an entry are checked on disk.
            for (TIndexedFile* entry : mapped->State->Entries)
                held = held || PathsMatch(entry->GetFullPath(), key);
        }
        if (held)
            continue;
        TFileInformation info;
        DWORD error = 0;
        if (!QueryFileInformation(key, info, &error)) {
            // Only a name reported as missing is forgotten. After any other error, such as a
            // denied access, the path stays tracked.
            if (IsNotFoundError(error))
                RemoveHardLinkPath(identity.FileReference, key);
        } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !SameFile(info, identity)) {
            RemoveHardLinkPath(identity.FileReference, key);
        }
    }
}

// Gives each queued file's allocation to its smallest path, so the result does not depend on the
// order in which the threads registered the names.
void TIndexedRootFolder::SettleHardLinkAttribution() {
    TLinkAdjustments adjustments;
    {
        std::lock_guard lock(fDataCriticalSection);
        // Takes the whole queue and leaves an empty one. A file with three names was queued twice,
        // at its second and third, hence the sorting and removal of repeats.
        std::vector<uint64_t> unsettled = std::exchange(fUnsettledHardLinks, {});
        std::sort(unsettled.begin(), unsettled.end());
        unsettled.erase(std::unique(unsettled.begin(), unsettled.end()), unsettled.end());
        std::vector<THardLinkState*> states;
        states.reserve(unsettled.size());
        for (uint64_t reference : unsettled) {
            // The queue holds references rather than pointers because a state may have been freed
            // since it was queued. States settled early by SettleCompleteHardLinks are passed
            // over.
            auto it = fHardLinkStates.find(reference);
            if (it != fHardLinkStates.end() && !it->second->Entries.empty() && !it->second->Settled)
                states.push_back(it->second.get());
        }
        // The paths are composed on the pool: a build ends on this one thread.
        // Nothing changes the states meanwhile, as this thread holds the lock.
        std::vector<TSmallestLink> smallest(states.size());
        if (states.size() >= kParallelSettlementCount) {
            try {
                TParallel<THardLinkState*>::ParallelImmutable(
                    states, nullptr, [&smallest](THardLinkState* const& state, int32_t index) {
                        // Each task writes only the slot of its own index, so the results need no
                        // lock.
                        smallest[static_cast<size_t>(index)] = SmallestLinkOf(*state);
                    });
            } catch (const std::exception& e) {
                LogDiagnostic("HardLinks", std::string("Settling hard links on the pool failed; the rest "
                                                       "is settled here: ") +
                                               e.what());
            }
        }
        for (size_t i = 0; i < states.size(); ++i) {
            // Fills the slots left empty, which are all of them for a small batch and the missing
            // ones after a failure on the pool.
            if (!smallest[i].Entry)
                smallest[i] = SmallestLinkOf(*states[i]);
            AttributeToLocked(states[i], std::move(smallest[i]), adjustments);
            states[i]->Settled = true;
        }
    }
    ApplyAdjustments(adjustments);
}

// Returns the entry's state only if it can be settled now: not settled yet, shared, and with as
// many entries as links, at least two. With a count of 3 and two entries, a name is still to come
// or lies outside the tree, and the file waits for SettleHardLinkAttribution.
THardLinkState* TIndexedRootFolder::CompleteStateLocked(const TIndexedFile* entry,
                                                        const TIndexedFolder* listed) const {
    THardLinkState* state = StateOfLocked(entry);
    if (!state || state->Settled || state->Entries.size() < std::max<size_t>(state->LinkCount, 2))
        return nullptr;
    // A clone's private state is settled nowhere.
    auto it = fHardLinkStates.find(state->Identity.FileReference);
    if (it == fHardLinkStates.end() || it->second.get() != state)
        return nullptr;
    // A listing still under way elsewhere has yet to add its name's sizes
    // to its folder, as they are now: a settlement must not come between.
    for (const TIndexedFile* name : state->Entries) {
        const TIndexedFolder* folder = name->GetParent();
        // The folder just listed is let through although it is not marked initialized yet: its
        // sums were passed on when InsertLocked returned, before the settlement began.
        if (folder != listed && (!folder || !folder->GetIsInitialized()))
            return nullptr;
    }
    return state;
}

// Settles files whose names are all in, without waiting for the end of the build. Entries and
// paths are copied under the lock, the smallest is found without it, and the result is used only
// if nothing has changed. A second name of the same file in this listing finds the state settled
// and is skipped.
void TIndexedRootFolder::SettleCompleteHardLinks(const TIndexedFolder* listed,
                                                 std::span<TIndexedFile* const> entries) {
    // Copies of a state's entries and paths, to compose their paths outside the lock.
    thread_local std::vector<TIndexedFile*> names;
    thread_local std::vector<THardLinkPath> paths;
    for (TIndexedFile* entry : entries) {
        const THardLinkState* seen = nullptr;
        {
            std::lock_guard lock(fDataCriticalSection);
            seen = CompleteStateLocked(entry, listed);
            if (!seen)
                continue;
            names.assign(seen->Entries.begin(), seen->Entries.end());
            paths.assign(seen->Paths.begin(), seen->Paths.end());
        }
        const TSmallestLink smallest = SmallestLinkOf(names, paths);
        TLinkAdjustments adjustments;
        {
            std::lock_guard lock(fDataCriticalSection);
            // Whatever changed the state meanwhile left it to the settlement at the end.
            THardLinkState* state = CompleteStateLocked(entry, listed);
            // The same address is not proof enough, as entries or paths may have come or gone in
            // the meantime, so both lists are compared as well.
            if (state != seen ||
                !std::equal(names.begin(), names.end(), state->Entries.begin(), state->Entries.end()) ||
                !std::equal(paths.begin(), paths.end(), state->Paths.begin(), state->Paths.end()))
                continue;
            AttributeToLocked(state, smallest, adjustments);
            state->Settled = true;
        }
        ApplyAdjustments(adjustments);
    }
}

// Returns copies with the paths composed to text, so the caller can use them after the lock is
// released. A private state is reported in the same way.
std::optional<THardLinkInfo> TIndexedRootFolder::GetHardLinkInfo(const TIndexedFile& entry) const {
    std::lock_guard lock(fDataCriticalSection);
    const THardLinkState* state = StateOfLocked(&entry);
    if (!state)
        return std::nullopt;
    THardLinkInfo info{.Identity = state->Identity,
                       .AllocatedSize = state->AllocatedSize,
                       .LinkCount = state->LinkCount,
                       .VerificationPending = state->VerificationPending,
                       .AttributedPath = state->GetAttributedPath(),
                       .Paths = {},
                       .EntryCount = state->Entries.size()};
    info.Paths.reserve(state->Paths.size());
    for (THardLinkPath path : state->Paths)
        info.Paths.push_back(LinkPathText(path));
    return info;
}

// Counts the physical files of the shared table; private states are kept elsewhere and not
// included.
size_t TIndexedRootFolder::GetHardLinkStateCount() const {
    std::lock_guard lock(fDataCriticalSection);
    return fHardLinkStates.size();
}

// Gives an entry a state of its own that the root owns until UnregisterHardLink drops it. It
// enters neither the shared tables nor the shared total, so the settlements do not touch it.
void TIndexedRootFolder::AttachPrivateState(TIndexedFile* entry, std::unique_ptr<THardLinkState> state) {
    std::lock_guard lock(fDataCriticalSection);
    // The plain pointer is taken before the move on the next line empties the owner; the state
    // itself stays where it is.
    AttachStateLocked(entry, state.get());
    fPrivateHardLinkStates[entry] = std::move(state);
}

} // namespace bh
