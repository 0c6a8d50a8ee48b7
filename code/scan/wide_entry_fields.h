#pragma once
// The values of entries too wide for the entry's own narrow fields: an
// allocated size that is no whole number of 512-byte units below 2 TiB, or
// attributes with bits above the twenty an entry keeps. Such entries are
// rare, so one locked table serves a tree (and one the entries of no tree);
// the entry marks its field as held here. A value stays until its entry goes
// (Forget), so that a reader that saw the mark always finds one.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace bh {

class TIndexedFile;

class TWideEntryFields {
public:
    void SetAllocatedSize(const TIndexedFile* entry, int64_t value);
    void SetAttributes(const TIndexedFile* entry, uint32_t value);
    int64_t GetAllocatedSize(const TIndexedFile* entry) const;
    uint32_t GetAttributes(const TIndexedFile* entry) const;
    // Drops the entry's values (before it is freed).
    void Forget(const TIndexedFile* entry);

    // The table of the entries of no tree.
    static TWideEntryFields& OfTreelessEntries();

private:
    struct TValues {
        int64_t AllocatedSize = 0;
        uint32_t Attributes = 0;
    };

    mutable std::mutex fLock;
    std::unordered_map<const TIndexedFile*, TValues> fValues;
    std::atomic<size_t> fCount{0}; // so that freeing an entry of none looks no further
};

} // namespace bh
