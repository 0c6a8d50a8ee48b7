/*
 * Decides which entries of a symbol store may be taken, in two passes over the given paths. The
 * first accepts a root only if a marker lies directly in it; the second lists each accepted root,
 * searches its whole tree for the admin folder, checks root and marker again, and only then hands
 * the listed entries to the collector. A store is taken on full knowledge or not at all: a
 * listing, status or subfolder that cannot be read leaves all its entries in place. One enumerator
 * serves many folders in turn, so entries needed later are copied out first.
 */
#include "fileops/symbol_cache_enumeration.h"

#include "foundation/pinned_folder_chain.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/known_folders.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace bh {

namespace {

// Compared without regard to ASCII case, so "000admin" counts too.
constexpr const char* kAdminFolderName = "000Admin";
// SymSrv's marker, and the one debuginfod's client writes into its cache.
constexpr std::array<const char*, 2> kMarkerFileNames = {"pingme.txt", "cache_clean_interval_s"};
// Files that belong to the store rather than to its contents: SymSrv's
// marker and index, debuginfod's settings.
constexpr std::array<const char*, 5> kStoreFileNames = {"pingme.txt", "index2.txt", "cache_clean_interval_s",
                                                        "max_unused_age_s", "cache_miss_s"};

bool IsOneOf(std::string_view name, const auto& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* known) { return SameTextAscii(name, known); });
}

bool HasMarkerIn(int dirFd, TDirectoryEnumerator& enumerator) {
    enumerator.List(dirFd);
    for (const TDirectoryEntry& entry : enumerator.Entries())
        if (IsOneOf(entry.Name, kMarkerFileNames) && entry.Status.Kind != fkDirectory)
            return true;
    return false;
}

struct TSubfolder {
    std::string Name;
    // Readable but not enterable means a link or a mount point, which the search passes over; not
    // readable ends the search.
    bool Enterable = false; // a real folder on the same file system, its status read
    bool Readable = false;
};

// One folder of the search: its pin and the subfolders still to look at.
struct TSearchFrame {
    // The caller's pin for the first frame, whose Owned stays null, and Owned.get() for the
    // others. Moving a frame leaves the pin itself where it is, so this pointer stays valid when
    // the stack grows.
    const TSafeDirectoryPathPin* Folder = nullptr;
    std::unique_ptr<TSafeDirectoryPathPin> Owned;
    std::vector<TSubfolder> Subfolders;
    size_t Next = 0;
};

// Folders and links to anything (which may name a folder), in listing order.
bool ListSubfolders(TSearchFrame& frame, TDirectoryEnumerator& enumerator) {
    if (enumerator.List(frame.Folder->GetHandle()) != ERROR_SUCCESS)
        return false;
    for (const TDirectoryEntry& entry : enumerator.Entries()) {
        // Links are kept although they are never entered, because a link with the admin folder's
        // name must count as a find.
        if (entry.Status.Kind != fkDirectory && entry.Status.Kind != fkSymbolicLink)
            continue;
        bool readable = entry.StatError == ERROR_SUCCESS;
        frame.Subfolders.push_back({std::string(entry.Name),
                                    readable && entry.Status.Kind == fkDirectory && !entry.IsMountPoint,
                                    readable});
    }
    return true;
}

// Walks the tree with a stack of its own instead of recursion. saNoneFound is returned only once
// every folder that may be entered has been listed in full.
TSymbolStoreAdminSearch FindAdminFolderBelow(const TSafeDirectoryPathPin& store, int32_t generation) {
    if (IsCacheEnumerationStale(generation))
        return saCancelled;
    TDirectoryEnumerator enumerator;
    std::vector<TSearchFrame> stack(1);
    stack.back().Folder = &store;
    if (!ListSubfolders(stack.back(), enumerator))
        return saUnreadable;
    // With a and c in the store and b inside a, the names are looked at in the order a, b, c: the
    // frame of a is pushed, finished and popped before the store's frame moves on to c.
    while (!stack.empty()) {
        TSearchFrame& top = stack.back();
        if (top.Next == top.Subfolders.size()) {
            stack.pop_back();
            continue;
        }
        const TSubfolder subfolder = top.Subfolders[top.Next++];
        if (IsCacheEnumerationStale(generation))
            return saCancelled;
        // Tested before Readable and Enterable, so that an admin folder that is a link, a mount
        // point or unreadable is still found.
        if (SameTextAscii(subfolder.Name, kAdminFolderName))
            return saFound;
        // The admin folder could lie behind it, so the answer cannot be that there is none.
        if (!subfolder.Readable)
            return saUnreadable;
        if (!subfolder.Enterable)
            continue;
        TSearchFrame child;
        bool isReparsePoint = false;
        DWORD errorCode = ERROR_SUCCESS;
        if (!top.Folder->TryCreateChild(subfolder.Name.c_str(), child.Owned, isReparsePoint, errorCode)) {
            if (isReparsePoint)
                continue; // became a link meanwhile: not entered
            return saUnreadable;
        }
        child.Folder = child.Owned.get();
        if (!ListSubfolders(child, enumerator))
            return saUnreadable;
        // May reallocate the stack, after which top no longer refers to a frame; it must not be
        // used past this point.
        stack.push_back(std::move(child));
    }
    return saNoneFound;
}

// The second pass over one accepted store. False when cancelled.
bool CollectStoreItems(TCacheItemCollector& collector, const TValidatedCacheRoot& root,
                       TDirectoryEnumerator& enumerator) {
    struct TListedItem {
        std::string Path;
        bool IsFolder = false;
        TEntryIdentity Identity;
    };
    // One failure, of the listing or of a single entry's status, turns down the whole store.
    bool readable = enumerator.List(root.Pin->GetHandle()) == ERROR_SUCCESS;
    std::vector<TListedItem> listed;
    for (const TDirectoryEntry& entry : enumerator.Entries()) {
        readable = readable && entry.StatError == ERROR_SUCCESS;
        std::string name(entry.Name);
        bool isFolder = entry.Status.Kind == fkDirectory;
        // Only a non-folder is kept back by name; a folder called "index2.txt" is ordinary
        // content.
        if (!isFolder && IsOneOf(name, kStoreFileNames))
            continue;
        TEntryIdentity identity = EntryIdentityOf(entry.Status);
        // The identity is read along with the listing, before the tree search, so Take is given
        // the entry as it was listed.
        CompleteEntryIdentityAt(root.Pin->GetHandle(), name.c_str(), identity);
        listed.push_back({JoinPath(root.Path, name), isFolder, identity});
    }
    // True, since turning down one store is not a cancellation.
    if (!readable) {
        collector.CountUnreadable();
        return true;
    }
    TSymbolStoreAdminSearch admin = FindAdminFolderBelow(*root.Pin, collector.Generation());
    if (admin == saCancelled) {
        collector.CheckStale();
        return false;
    }
    // The search can take long, so the root and its marker are checked again after it. HasMarkerIn
    // lists anew with the same enumerator, which does no harm because listed holds copies.
    if (admin != saNoneFound || !VerifyValidatedCacheRoot(root) ||
        !HasMarkerIn(root.Pin->GetHandle(), enumerator)) {
        collector.CountUnreadable();
        return true;
    }
    // Subfolders first, then files.
    for (bool folders : {true, false})
        for (const TListedItem& item : listed)
            if (item.IsFolder == folders && !(folders && collector.HoldsCacheRoot(item.Path)) &&
                !collector.WasTaken(item.Path))
                collector.Take(item.Path, item.Identity);
    // Reached with folders passed over where HoldsCacheRoot is true; files are not asked that.
    // WasTaken keeps a path from being handed over twice.
    return true;
}

} // namespace

// A folder that cannot be pinned gives false, the same as one without a marker.
bool HasSymbolStoreMarker(const std::string& path) {
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    TDirectoryEnumerator enumerator;
    return PinDirectoryPath(path, pin) == ERROR_SUCCESS && HasMarkerIn(pin->GetHandle(), enumerator);
}

// Does not ask for a marker, so it answers for any folder.
TSymbolStoreAdminSearch FindSymbolStoreAdminFolder(const std::string& path, int32_t generation) {
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    if (PinDirectoryPath(path, pin) != ERROR_SUCCESS)
        return saUnreadable;
    return FindAdminFolderBelow(*pin, generation);
}

// The order of calls matters: roots are added, then validated, and only the accepted ones are
// collected from. The enumerator is declared ahead of both passes because their lambdas share it
// by reference.
TCacheItemEnumerationResult EnumerateSymbolCacheItems(const std::vector<std::string>& paths,
                                                      int32_t generation, TValidatedCacheRootList& roots) {
    TCacheItemCollector collector(generation, roots);
    collector.AddRoots(paths, false);
    TDirectoryEnumerator enumerator;
    collector.ValidateRoots(
        [&](const TValidatedCacheRoot& root) { return HasMarkerIn(root.Pin->GetHandle(), enumerator); });
    collector.CollectAcceptedRoots(
        [&](const TValidatedCacheRoot& root) { return CollectStoreItems(collector, root, enumerator); });
    return collector.Finish();
}

} // namespace bh
