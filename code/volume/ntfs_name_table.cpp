#include "volume/ntfs_name_table.h"

#include "platform/exceptions.h"
#include "platform/text.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <fmt/format.h>
#include <new>

namespace bh {

namespace {

uint64_t HashOf(std::string_view name) {
    return TNtfsNameTable::HashUtf8(name);
}

constexpr uint64_t kTagMask = 0xFFFFFFFF00000000ull;
// A claimed slot whose name is still being stored.
constexpr uint64_t kBusy = 0xFFFFFFFFull;
constexpr size_t kChunkBytes = 0x10000;

uint64_t Tag(uint64_t hash) {
    return hash & kTagMask;
}

size_t SlotCountFor(size_t names) {
    size_t slots = 1024;
    while (slots < names * 2)
        slots *= 2;
    return slots;
}

} // namespace

uint64_t TNtfsNameTable::HashUtf8(std::string_view name) {
    TNameHash hasher;
    for (size_t i = 0; i < name.size();) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            hasher.Add(c);
            ++i;
        } else {
            hasher.Add(DecodeUtf8(name, i));
        }
    }
    return hasher.Finish();
}

uint64_t TNtfsNameTable::HashUtf16(const uint8_t* p, size_t units) {
    TNameHash hasher;
    ForEachUtf16CodePoint(p, units, [&](char32_t c) { hasher.Add(c); });
    return hasher.Finish();
}

TNtfsNameTable::TNtfsNameTable(size_t expectedNames) {
    Reserve(expectedNames);
}

TNtfsNameTable::~TNtfsNameTable() = default;

void TNtfsNameTable::Reserve(size_t expectedNames) {
    // Room for the names below the eighth a grower keeps free: one step to
    // the final size, not one per doubling.
    const size_t capacity = std::max<size_t>(expectedNames + expectedNames / 2 + 64, 1024);
    if (fCapacity < capacity)
        Resize(capacity);
}

bool TNtfsNameTable::TryReserve(size_t names, TRoom room) {
    const size_t limit = room == TRoom::Whole ? fCapacity : fCapacity - fCapacity / 8;
    size_t reserved = fReserved.load(std::memory_order_relaxed);
    do {
        if (reserved + names > limit) {
            fGrowthWanted.store(true, std::memory_order_relaxed);
            return false;
        }
    } while (!fReserved.compare_exchange_weak(reserved, reserved + names, std::memory_order_relaxed));
    return true;
}

TNtfsNameTable::TProbe TNtfsNameTable::Probe(std::string_view name, uint64_t hash, size_t slot) {
    const uint64_t tag = Tag(hash);
    for (;; slot = (slot + 1) & fMask) {
        uint64_t entry = fSlots[slot].load(std::memory_order_acquire);
        if (entry == 0 && fSlots[slot].compare_exchange_strong(entry, tag | kBusy, std::memory_order_acquire))
            return {TProbe::TKind::Claimed, slot};
        if ((entry & kTagMask) != tag)
            continue;
        if ((entry & kBusy) == kBusy)
            return {TProbe::TKind::BeingFilled, slot};
        const size_t index = static_cast<uint32_t>(entry) - 1;
        if ((*this)[index] == name)
            return {TProbe::TKind::Found, slot, index};
    }
}

void TNtfsNameTable::Publish(size_t slot, uint64_t hash, size_t index, std::string_view name,
                             TNameArena& arena) {
    fEntries[index] = Store(name, arena);
    fSlots[slot].store(Tag(hash) | (index + 1), std::memory_order_release);
}

int32_t TNtfsNameTable::InternReserved(std::string_view name, uint64_t hash, TNameArena& arena, bool& added) {
    for (size_t slot = hash & fMask;;) {
        const TProbe probe = Probe(name, hash, slot);
        switch (probe.Kind) {
        case TProbe::TKind::Claimed: {
            // The position is taken only once the slot is ours: positions stay dense.
            const size_t index = fCount.fetch_add(1, std::memory_order_relaxed);
            assert(index < fCapacity);
            Publish(probe.Slot, hash, index, name, arena);
            added = true;
            return static_cast<int32_t>(index);
        }
        case TProbe::TKind::Found:
            added = false;
            return static_cast<int32_t>(probe.Index);
        case TProbe::TKind::BeingFilled: {
            // Another thread is storing a name of the same tag: rare, and short.
            uint64_t entry = fSlots[probe.Slot].load(std::memory_order_acquire);
            while ((entry & kBusy) == kBusy) {
                __builtin_ia32_pause();
                entry = fSlots[probe.Slot].load(std::memory_order_acquire);
            }
            const size_t index = static_cast<uint32_t>(entry) - 1;
            if ((*this)[index] == name) {
                added = false;
                return static_cast<int32_t>(index);
            }
            slot = (probe.Slot + 1) & fMask;
            break;
        }
        }
    }
}

size_t TNtfsNameTable::InternAll(TNameInserter& inserter) {
    constexpr size_t kPrefetchDistance = 8;
    const std::vector<TNameToIntern>& names = inserter.Names;
    const size_t count = names.size();
    // Everything the batch needs is allocated before its first slot is
    // claimed: a claimed slot left unpublished would hold up every thread
    // meeting it.
    inserter.Indices.assign(count, -1);
    inserter.Claimed.clear();
    inserter.Claimed.reserve(count);
    inserter.Deferred.clear();
    inserter.Deferred.reserve(count);
    size_t bytes = 0;
    for (const TNameToIntern& name : names)
        bytes += sizeof(uint32_t) + name.Text.size();
    if (static_cast<size_t>(inserter.Arena.End - inserter.Arena.Next) < bytes)
        NewChunk(inserter.Arena, bytes);
    for (size_t k = 0; k < std::min(count, kPrefetchDistance); ++k)
        PrefetchForInsert(names[k].Hash);
    for (size_t k = 0; k < count; ++k) {
        if (k + kPrefetchDistance < count)
            PrefetchForInsert(names[k + kPrefetchDistance].Hash);
        const TProbe probe = Probe(names[k].Text, names[k].Hash, names[k].Hash & fMask);
        switch (probe.Kind) {
        case TProbe::TKind::Claimed:
            inserter.Claimed.emplace_back(probe.Slot, k);
            break;
        case TProbe::TKind::Found:
            inserter.Indices[k] = static_cast<int32_t>(probe.Index);
            break;
        case TProbe::TKind::BeingFilled:
            // Perhaps by this batch: waiting here, with slots of its own
            // claimed, could wait on a thread waiting on this one.
            inserter.Deferred.push_back(k);
            break;
        }
    }
    // One position step for all the claimed slots: positions stay dense.
    const size_t first = fCount.fetch_add(inserter.Claimed.size(), std::memory_order_relaxed);
    assert(first + inserter.Claimed.size() <= fCapacity);
    for (size_t j = 0; j < inserter.Claimed.size(); ++j) {
        const auto [slot, k] = inserter.Claimed[j];
        Publish(slot, names[k].Hash, first + j, names[k].Text, inserter.Arena);
        inserter.Indices[k] = static_cast<int32_t>(first + j);
    }
    size_t added = inserter.Claimed.size();
    for (size_t k : inserter.Deferred) {
        bool isNew = false;
        inserter.Indices[k] = InternReserved(names[k].Text, names[k].Hash, inserter.Arena, isNew);
        added += isNew;
    }
    return added;
}

const char* TNtfsNameTable::Store(std::string_view name, TNameArena& arena) {
    const auto length = static_cast<uint32_t>(name.size());
    const size_t bytes = sizeof length + name.size();
    if (static_cast<size_t>(arena.End - arena.Next) < bytes)
        NewChunk(arena, bytes);
    char* text = arena.Next;
    std::memcpy(text, &length, sizeof length);
    std::memcpy(text + sizeof length, name.data(), name.size());
    arena.Next += bytes;
    return text;
}

void TNtfsNameTable::NewChunk(TNameArena& arena, size_t bytes) {
    const size_t chunkBytes = std::max(kChunkBytes, bytes);
    std::lock_guard lock(fChunkLock);
    fChunks.push_back(std::make_unique_for_overwrite<char[]>(chunkBytes));
    arena.Next = fChunks.back().get();
    arena.End = arena.Next + chunkBytes;
}

std::string_view TNtfsNameTable::At(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= Count())
        throw EArgumentOutOfRangeException(fmt::format("List index out of bounds ({})", index));
    return (*this)[static_cast<size_t>(index)];
}

void TNtfsNameTable::Grow() {
    fGrowthWanted.store(false, std::memory_order_relaxed);
    Resize(std::max<size_t>(fCapacity * 2, 1024));
}

void TNtfsNameTable::Resize(size_t capacity) {
    if (capacity >= kBusy / 2)
        throw std::bad_alloc();
    const size_t count = Count();
    // realloc keeps the positions; calloc: a large index comes zeroed from
    // the system, without a fill.
    auto* entries = static_cast<const char**>(std::realloc(fEntries.get(), capacity * sizeof(const char*)));
    if (!entries)
        throw std::bad_alloc();
    (void)fEntries.release();
    fEntries.reset(entries);
    fCapacity = capacity;
    const size_t slotCount = SlotCountFor(capacity);
    if (slotCount == fSlotCount)
        return;
    fSlots.reset(static_cast<std::atomic<uint64_t>*>(std::calloc(slotCount, sizeof(uint64_t))));
    if (!fSlots)
        throw std::bad_alloc();
    fSlotCount = slotCount;
    fMask = slotCount - 1;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t hash = HashOf((*this)[i]);
        size_t slot = hash & fMask;
        while (fSlots[slot].load(std::memory_order_relaxed) != 0)
            slot = (slot + 1) & fMask;
        fSlots[slot].store(Tag(hash) | (i + 1), std::memory_order_relaxed);
    }
}

} // namespace bh
