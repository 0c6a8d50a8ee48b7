/*
 * Lists the direct entries of a set of cache folders in two passes over one shared collector. The
 * first pass pins each root and accepts or refuses it; the second lists each accepted root through
 * its pin and takes its entries. The roots live in the caller's list, so their pins outlast the
 * enumeration. A change of generation stops either pass, and the finished result then carries no
 * items.
 */
#include "fileops/cache_item_enumeration.h"

#include "foundation/file_operation.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "platform/volume_info.h"

#include <optional>
#include <unordered_set>

namespace bh {

namespace {

// A path whose mount cannot be determined counts as being elsewhere, so its root is refused.
bool IsOnVolume(const TValidatedCacheRoot& root, uint32_t serialNumber) {
    std::optional<TMountEntry> mount = GetMountOfPath(root.Path);
    return mount && GetVolumeSerialNumber(*mount) == serialNumber;
}

struct TListedItem {
    std::string Path;
    TEntryIdentity Identity;
};

// The second pass over one accepted root. False when cancelled.
bool CollectRootItems(TCacheItemCollector& collector, const TValidatedCacheRoot& root,
                      TDirectoryEnumerator& enumerator) {
    // Listing goes through the pinned handle, not the path, so the entries belong to the folder
    // that was validated.
    bool unreadable = enumerator.List(root.Pin->GetHandle()) != ERROR_SUCCESS;
    // Entries wait here until the whole root has passed; a root that fails halfway contributes
    // nothing.
    std::vector<TListedItem> listed;
    for (const TDirectoryEntry& entry : enumerator.Entries()) {
        if (unreadable)
            break;
        if (collector.CheckStale())
            return false;
        std::string full = JoinPath(root.Path, std::string(entry.Name));
        // With roots /c and /c/a/b, listing /c meets /c/a and skips it, since taking it would
        // remove the other root too. This stands before the mount-point test, so a nested root
        // that is itself a mount does not spoil the outer one.
        if (entry.Status.Kind == fkDirectory && collector.HoldsCacheRoot(full))
            continue;
        // A link or another file system among the items: the folder is not what it seems.
        if (entry.StatError != ERROR_SUCCESS || entry.Status.Kind == fkSymbolicLink || entry.IsMountPoint) {
            unreadable = true;
            break;
        }
        if (!collector.WasTaken(full)) {
            TEntryIdentity identity = EntryIdentityOf(entry.Status);
            CompleteEntryIdentityAt(root.Pin->GetHandle(), std::string(entry.Name).c_str(), identity);
            listed.push_back({std::move(full), identity});
        }
    }
    // Checked after the listing, so that a root which changed meanwhile is dropped before any of
    // its items is taken.
    if (unreadable || !VerifyValidatedCacheRoot(root)) {
        collector.CountUnreadable();
        // A refused root is only counted; false is kept for cancellation, because it would end the
        // pass for the remaining roots too.
        return true;
    }
    for (const TListedItem& item : listed) {
        if (collector.CheckStale())
            return false;
        collector.Take(item.Path, item.Identity);
    }
    return true;
}

} // namespace

bool IsCacheEnumerationStale(int32_t generation) {
    return GetCacheEnumerationGeneration() != generation;
}

TCacheItemCollector::TCacheItemCollector(int32_t generation, TValidatedCacheRootList& roots)
    : fGeneration(generation), fRoots(roots) {
    fRoots.clear();
}

// Once set, the cancelled mark stays, whatever the generation does later.
bool TCacheItemCollector::CheckStale() {
    if (IsCacheEnumerationStale(fGeneration))
        fResult.Cancelled = true;
    return fResult.Cancelled;
}

void TCacheItemCollector::AddRoots(const std::vector<std::string>& paths, bool checkStale) {
    std::unordered_set<std::string> seen;
    for (const std::string& path : paths) {
        if (checkStale && CheckStale())
            return;
        std::string normalized = NormalizeDirectoryPath(path);
        // A path that normalises to nothing is passed over without being counted as unreadable.
        if (normalized.empty() || !seen.insert(normalized).second)
            continue;
        fRoots.push_back(std::make_unique<TValidatedCacheRoot>(std::move(normalized)));
    }
}

void TCacheItemCollector::ValidateRoots(const std::function<bool(const TValidatedCacheRoot& root)>& accept) {
    for (auto& root : fRoots) {
        if (CheckStale())
            return;
        // The pin comes first, so accept only ever sees a pinned root.
        root->Accepted = PinValidatedCacheRoot(*root) && accept(*root);
        if (!root->Accepted) {
            // Only the pin goes. The entry stays in the list, so HoldsCacheRoot still keeps a
            // refused root from being taken as part of another.
            root->Pin.reset();
            CountUnreadable();
        }
    }
}

void TCacheItemCollector::CollectAcceptedRoots(
    const std::function<bool(const TValidatedCacheRoot& root)>& collect) {
    for (const auto& root : fRoots)
        if (CheckStale() || (root->Accepted && !collect(*root)))
            return;
}

bool TCacheItemCollector::HoldsCacheRoot(const std::string& full) const {
    for (const auto& root : fRoots)
        if (IsPathWithinRoot(root->Path, full))
            return true;
    return false;
}

// Both lists grow together here, which keeps each identity at the index of its path.
void TCacheItemCollector::Take(const std::string& path, const TEntryIdentity& identity) {
    fTaken.insert(path);
    fResult.Items.push_back(path);
    fResult.ItemIdentities.push_back(identity);
}

TCacheItemEnumerationResult TCacheItemCollector::Finish() {
    // Catches a change that came after the last item. The count of unreadable roots survives
    // cancellation; the items do not.
    CheckStale();
    if (fResult.Cancelled) {
        fResult.Items.clear();
        fResult.ItemIdentities.clear();
    }
    // The result is moved out, so the collector is not to be used afterwards.
    return std::move(fResult);
}

TCacheItemEnumerationResult EnumerateCacheItems(const std::vector<std::string>& paths, int32_t generation,
                                                TValidatedCacheRootList& roots,
                                                uint32_t expectedVolumeSerialNumber) {
    TCacheItemCollector collector(generation, roots);
    collector.AddRoots(paths, true);
    collector.ValidateRoots([expectedVolumeSerialNumber](const TValidatedCacheRoot& root) {
        return expectedVolumeSerialNumber == 0 || IsOnVolume(root, expectedVolumeSerialNumber);
    });
    TDirectoryEnumerator enumerator;
    collector.CollectAcceptedRoots(
        [&](const TValidatedCacheRoot& root) { return CollectRootItems(collector, root, enumerator); });
    return collector.Finish();
}

} // namespace bh
