#pragma once
// Every name of a volume kept once: the names' bytes in chunks, a table of
// positions to texts, and an open-addressing index from name to position. Names compare ordinally
// (Readme and README are two entries).

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bh {

// Calls `f` with each code point of UTF-16LE units; an unpaired surrogate
// gives U+FFFD.
template <class F> void ForEachUtf16CodePoint(const uint8_t* p, size_t units, F&& f) {
    for (size_t i = 0; i < units; ++i) {
        char32_t c = static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (c >= 0xD800 && c <= 0xDFFF) {
            char32_t low = i + 1 < units ? static_cast<char32_t>(p[2 * i + 2] | (p[2 * i + 3] << 8)) : 0;
            if (c <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        }
        f(c);
    }
}

// The hash of a name's code points (FNV-1a, finished with the splitmix64
// mixer): the same for its UTF-8 and its UTF-16 form.
class TNameHash {
public:
    void Add(char32_t c) { fValue = (fValue ^ c) * 0x100000001B3ull; }
    uint64_t Finish() const {
        uint64_t h = fValue;
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }

private:
    uint64_t fValue = 0xCBF29CE484222325ull;
};

// Where one inserting thread puts the text of the names it adds: a chunk
// of its own, so that threads adding names at once never share a buffer.
struct TNameArena {
    char* Next = nullptr;
    char* End = nullptr;
};

struct TNameToIntern {
    std::string_view Text;
    uint64_t Hash = 0;
};

// What a thread interning batches of names beside others keeps from batch
// to batch: its arena, and room for the batch's bookkeeping.
struct TNameInserter {
    TNameArena Arena;
    std::vector<TNameToIntern> Names;
    std::vector<int32_t> Indices;
    std::vector<std::pair<size_t, size_t>> Claimed; // slot, name
    std::vector<size_t> Deferred;                   // names
};

// Names are added by several threads at once (each with its own arena)
// while the table has room: a new name's slot is claimed with a
// compare-and-swap before its position is taken, so positions stay dense
// from 0 (a thread losing the race takes none). Growing needs the inserters
// quiet; a position is read on the thread that got it, or after a hand-off.
class TNtfsNameTable {
public:
    // Room for `expectedNames` names without growth steps.
    explicit TNtfsNameTable(size_t expectedNames = 0);
    ~TNtfsNameTable();
    TNtfsNameTable(const TNtfsNameTable&) = delete;
    TNtfsNameTable& operator=(const TNtfsNameTable&) = delete;
    // Makes room for `expectedNames` names in all; no other thread may insert.
    void Reserve(size_t expectedNames);

    // The name's position, adding it when new; the table grows when full,
    // so no other thread may insert.
    int32_t Intern(std::string_view name) { return Intern(name, HashUtf8(name)); }
    // The same with the name's hash already known.
    int32_t Intern(std::string_view name, uint64_t hash) {
        return Intern(name, hash, [] {});
    }
    // The same while other threads may insert: `quietInserters` makes them
    // stop before the table grows.
    template <class F> int32_t Intern(std::string_view name, uint64_t hash, F&& quietInserters) {
        if (!TryReserve(1, TRoom::Whole)) {
            quietInserters();
            Grow();
            [[maybe_unused]] const bool room = TryReserve(1, TRoom::Whole);
            assert(room);
        }
        bool added = false;
        const int32_t index = InternReserved(name, hash, fOwnArena, added);
        if (!added)
            Release(1);
        return index;
    }

    // Inserting beside other threads: room for `names` is reserved first,
    // each name added takes one of it, and what was not taken is released.
    enum class TRoom {
        Whole,
        // All but an eighth, which stays for the thread that grows the table.
        BelowGrower,
    };
    // False when the table has not the room (then it must grow first, with
    // the inserters quiet).
    bool TryReserve(size_t names, TRoom room);
    // An inserter was refused since the table last grew.
    bool GrowthWanted() const { return fGrowthWanted.load(std::memory_order_relaxed); }
    void Release(size_t names) { fReserved.fetch_sub(names, std::memory_order_relaxed); }
    // With room reserved: the name's position; `added` when it was new.
    int32_t InternReserved(std::string_view name, uint64_t hash, TNameArena& arena, bool& added);
    // With room reserved for all: the positions of `inserter.Names` into
    // `inserter.Indices`; the names added. The slots of new names are
    // claimed first and get their positions in one step, so that the count
    // all inserters share is written once a batch; a name meeting a slot
    // being filled waits until the batch's own slots are published.
    // Raises (out of memory) only before any name went in.
    size_t InternAll(TNameInserter& inserter);
    // Doubles the room; no other thread may insert.
    void Grow();
    // Asks the processor for the slot a name of `hash` starts looking at,
    // so that an Intern shortly after finds it in the cache.
    void Prefetch(uint64_t hash) const { __builtin_prefetch(&fSlots[hash & fMask]); }
    // The same for a thread inserting beside others: the slot's line comes
    // ready for writing, not shared.
    void PrefetchForInsert(uint64_t hash) const { __builtin_prefetch(&fSlots[hash & fMask], 1); }
    // The same for an entry's start, and then for its text (which reads the
    // start: best once the start was prefetched). Positions below Count().
    void PrefetchStart(size_t index) const { __builtin_prefetch(&fEntries[index]); }
    void PrefetchText(size_t index) const { __builtin_prefetch(fEntries[index]); }

    // A name's TNameHash, from UTF-8 or from UTF-16LE units.
    static uint64_t HashUtf8(std::string_view name);
    static uint64_t HashUtf16(const uint8_t* littleEndian, size_t units);
    // The entry at a position below Count(), added on this thread or
    // handed over since.
    std::string_view operator[](size_t index) const {
        const char* text = fEntries[index];
        uint32_t length;
        std::memcpy(&length, text, sizeof length);
        return {text + sizeof length, length};
    }
    // The entry, raising "List index out of bounds (%d)" outside the table.
    std::string_view At(int64_t index) const;
    size_t Count() const { return fCount.load(std::memory_order_relaxed); }

private:
    // Where a name stands, looked for from `slot` on: its position, or the
    // empty slot this thread claimed for it, or a slot of its tag that
    // another insertion is still filling.
    struct TProbe {
        enum class TKind : uint8_t { Found, Claimed, BeingFilled };
        TKind Kind;
        size_t Slot;
        size_t Index = 0; // Found
    };
    TProbe Probe(std::string_view name, uint64_t hash, size_t slot);
    // Gives the claimed slot its name, stored at `index`.
    void Publish(size_t slot, uint64_t hash, size_t index, std::string_view name, TNameArena& arena);
    void Resize(size_t entryCapacity);
    const char* Store(std::string_view name, TNameArena& arena);
    // A fresh chunk of at least `bytes` for the arena.
    void NewChunk(TNameArena& arena, size_t bytes);

    struct TFree {
        void operator()(void* p) const { std::free(p); }
    };

    // Each name's text, after its length (4 bytes, unaligned).
    std::unique_ptr<const char*[], TFree> fEntries;
    size_t fCapacity = 0;
    // Positions taken, and positions reserved (never fewer): cache lines of
    // their own, since every thread adding names writes them while the
    // others read the fields above.
    alignas(64) std::atomic<size_t> fCount{0};
    alignas(64) std::atomic<size_t> fReserved{0};
    std::atomic<bool> fGrowthWanted{false};
    // Name positions + 1 in the low half (all ones while the name is being
    // stored, 0 for empty), hash tags in the high.
    std::unique_ptr<std::atomic<uint64_t>[], TFree> fSlots;
    size_t fSlotCount = 0;
    size_t fMask = 0;
    // The chunks the arenas are cut from.
    alignas(64) std::mutex fChunkLock;
    std::vector<std::unique_ptr<char[]>> fChunks;
    TNameArena fOwnArena; // Intern's
};

} // namespace bh
