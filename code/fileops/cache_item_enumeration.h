#pragma once
// The top-level items of validated cache folders: what a verified cache
// deletion removes. The folders themselves stay.

#include "fileops/validated_cache_root.h"
#include "platform/entry_identity.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bh {

struct TCacheItemEnumerationResult {
    std::vector<std::string> Items; // full paths, in order
    int64_t UnreadableRoots = 0;    // cache folders refused or found unreadable
    bool Cancelled = false;         // the cache-enumeration generation changed
    // The identity of each item as listed, in the order of Items: the
    // deletion acts only on an item that is still that entry.
    std::vector<TEntryIdentity> ItemIdentities;
};

// True when the cache-enumeration generation is no longer `generation`.
bool IsCacheEnumerationStale(int32_t generation);

// Ordinary caches. `roots` is filled with one entry per distinct normalised
// path and keeps the accepted folders pinned for the caller. With a
// non-zero serial number only folders on that volume are accepted.
TCacheItemEnumerationResult EnumerateCacheItems(const std::vector<std::string>& paths, int32_t generation,
                                                TValidatedCacheRootList& roots,
                                                uint32_t expectedVolumeSerialNumber);

// What the ordinary and the symbol-store enumerations share: the roots of
// the input paths, the items taken so far and the result.
class TCacheItemCollector {
public:
    TCacheItemCollector(int32_t generation, TValidatedCacheRootList& roots);

    // True when stale; then the result is marked cancelled.
    bool CheckStale();
    // One root per distinct normalised path, in order; with `checkStale` the
    // generation is tested before each path.
    void AddRoots(const std::vector<std::string>& paths, bool checkStale);
    // The first pass: pins each root, in order, which `accept` may still
    // refuse; a refused root is counted and let go. Stops when stale.
    void ValidateRoots(const std::function<bool(const TValidatedCacheRoot& root)>& accept);
    // The second pass: `collect` on each accepted root, in order, until it
    // returns false (cancelled) or the generation changes.
    void CollectAcceptedRoots(const std::function<bool(const TValidatedCacheRoot& root)>& collect);
    // True when a root of the list equals the folder `full` (an item of
    // another root) or lies below it: that root is handled, or refused, on its own.
    bool HoldsCacheRoot(const std::string& full) const;
    bool WasTaken(const std::string& path) const { return fTaken.count(path) != 0; }
    void Take(const std::string& path, const TEntryIdentity& identity);
    void CountUnreadable() { ++fResult.UnreadableRoots; }
    int32_t Generation() const { return fGeneration; }

    // Marks a last change of generation; a cancelled result has no items.
    TCacheItemEnumerationResult Finish();

private:
    int32_t fGeneration;
    TValidatedCacheRootList& fRoots;
    std::unordered_set<std::string> fTaken;
    TCacheItemEnumerationResult fResult;
};

} // namespace bh
