#pragma once
// A full artifact read as the base of a delta: its header, and each entry's
// key in a saved-key table beside a keyed digest of the fields a delta
// compares (16 bytes a slot; the fields themselves took 40 bytes an entry
// more); no tree is built. Fields that differ share a digest with a chance
// of one in 2^63, as rare as two paths sharing a key. The file is read as
// the loader reads it (the same checks, the same record reader, the same
// table), so a base that would not load is refused with the loader's error.

#include "platform/stream.h"
#include "savedscans/saved_key_table.h"
#include "savedscans/saved_scan_header.h"
#include "scan/indexed_tree_traversal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

class TIndexedFile;

class TSavedDeltaBase {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    // Reads the file, never through a symbolic link. The table makes room
    // for the header's counts, at most `reserveAtMost` entries (the counts
    // are only claims), and grows with the records actually read.
    // isCancelled is asked between records: EAbort "Saved scan load cancelled".
    void Load(const std::string& fileName, size_t reserveAtMost, const TIsCancelledFunc& isCancelled);
    // The same from the stream's position. Of a delta only the header is read.
    void Load(TStream& stream, size_t reserveAtMost, const TIsCancelledFunc& isCancelled);

    const TScanHeader& GetHeader() const { return fHeader; }
    size_t Size() const { return fTable.Size(); }

    size_t SlotCount() const { return fTable.SlotCount(); }
    size_t FindSlot(uint64_t key) const { return fTable.FindSlot(key); }
    // A key hashed once: its first slot is asked for ahead of the find, so
    // that many finds wait for memory together.
    saved_keys::THashedKey PrefetchKey(uint64_t key) const {
        const saved_keys::THashedKey hashed = fTable.HashKey(key);
        fTable.Prefetch(hashed);
        return hashed;
    }
    size_t FindSlot(const saved_keys::THashedKey& key) const { return fTable.FindSlot(key); }
    bool IsUsed(size_t slot) const { return fTable.IsUsed(slot); }
    uint64_t SlotKey(size_t slot) const { return fTable.SlotKey(slot); }
    // Whether the entry of the slot is of the entry's kind and stored the
    // fields that the entry's record would store now (by their digests).
    bool SameStoredFields(size_t slot, const TIndexedFile& entry) const;
    // The stored path of a key of an artifact that stores paths, or null.
    const std::string* StoredPathOf(uint64_t key) const;

private:
    // A slot's digest of its entry's fields: 0 when free, never 0 when used.
    struct TDigest {
        uint64_t Value = 0;
    };
    struct TUsed {
        bool operator()(TDigest digest) const { return digest.Value != 0; }
    };

    TScanHeader fHeader;
    TSavedKeyTable<TDigest, TUsed> fTable;
    std::unordered_map<uint64_t, std::string> fEntryPaths;
};

} // namespace bh
