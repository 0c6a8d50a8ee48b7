#include "savedscans/saved_entry_map.h"

#include "platform/exceptions.h"
#include "platform/guid.h"

#include <chrono>
#include <utility>

namespace bh {

namespace {

// Far beyond the longest distance random homes give at the fullest load
// (about 1,200 slots for 67 million entries), so honest tables never meet it.
constexpr size_t kProbeBound = 4096;
// New secrets tried for one size before the keys count as hostile.
constexpr int kSecretTries = 8;
constexpr const char* kCrowdedKeys = "Too many saved-scan keys share their table slots.";

// Slots for `count` entries at most 80 % full.
size_t SlotsFor(size_t count) {
    return count + count / 4 + 16;
}

struct TSecret {
    uint64_t Words[2] = {};
};

TSecret NewSecret() {
    TSecret secret;
    if (!FillRandomBytes(secret.Words, sizeof secret.Words)) {
        // Without the kernel's source keys still spread; only chosen ones could gather.
        secret.Words[0] = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        secret.Words[1] = reinterpret_cast<uintptr_t>(&secret) * 0x9E3779B97F4A7C15ull;
    }
    return secret;
}

const TSecret& ProcessSecret() {
    static const TSecret secret = NewSecret();
    return secret;
}

uint64_t RotateLeft(uint64_t value, int bits) {
    return value << bits | value >> (64 - bits);
}

// SipHash-1-3 of one 8-byte message: a keyed hash whose outputs tell nothing
// of the key, so keys cannot be chosen to meet.
uint64_t SipHash13(const uint64_t (&secret)[2], uint64_t message) {
    uint64_t v0 = secret[0] ^ 0x736f6d6570736575ull;
    uint64_t v1 = secret[1] ^ 0x646f72616e646f6dull;
    uint64_t v2 = secret[0] ^ 0x6c7967656e657261ull;
    uint64_t v3 = secret[1] ^ 0x7465646279746573ull;
    auto round = [&] {
        v0 += v1;
        v1 = RotateLeft(v1, 13);
        v1 ^= v0;
        v0 = RotateLeft(v0, 32);
        v2 += v3;
        v3 = RotateLeft(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = RotateLeft(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = RotateLeft(v1, 17);
        v1 ^= v2;
        v2 = RotateLeft(v2, 32);
    };
    v3 ^= message;
    round();
    v0 ^= message;
    const uint64_t length = uint64_t{8} << 56;
    v3 ^= length;
    round();
    v0 ^= length;
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace

TSavedEntryMap::~TSavedEntryMap() {
    Clear();
}

TSavedEntryMap::TSavedEntryMap(TSavedEntryMap&& other) noexcept
    : fSlots(std::move(other.fSlots)), fSize(std::exchange(other.fSize, 0)),
      fLongestDistance(std::exchange(other.fLongestDistance, 0)) {
    fSecret[0] = other.fSecret[0];
    fSecret[1] = other.fSecret[1];
    other.fSlots.clear();
}

TSavedEntryMap& TSavedEntryMap::operator=(TSavedEntryMap&& other) noexcept {
    if (this != &other) {
        Clear();
        fSlots = std::move(other.fSlots);
        fSize = std::exchange(other.fSize, 0);
        fLongestDistance = std::exchange(other.fLongestDistance, 0);
        fSecret[0] = other.fSecret[0];
        fSecret[1] = other.fSecret[1];
        other.fSlots.clear();
    }
    return *this;
}

void TSavedEntryMap::Reserve(size_t count) {
    if (SlotsFor(count) > fSlots.size())
        Rehash(SlotsFor(count), false);
}

void TSavedEntryMap::Clear() {
    for (TSlot& slot : fSlots)
        if (slot.Entry)
            TEntryDeleter()(std::exchange(slot.Entry, nullptr));
    fSlots.clear();
    fSlots.shrink_to_fit();
    fSize = 0;
    fLongestDistance = 0;
}

size_t TSavedEntryMap::Home(uint64_t key) const {
    // Mapped onto the table without a division.
    return static_cast<size_t>((static_cast<unsigned __int128>(SipHash13(fSecret, key)) * fSlots.size()) >>
                               64);
}

size_t TSavedEntryMap::FindSlot(uint64_t key) const {
    if (fSlots.empty())
        return npos;
    size_t slot = Home(key);
    for (size_t distance = 0; distance <= fLongestDistance; ++distance, slot = Next(slot)) {
        const TSlot& s = fSlots[slot];
        if (!s.Entry)
            return npos;
        if (s.Key == key)
            return slot;
    }
    return npos;
}

void TSavedEntryMap::Prefetch(uint64_t key) const {
    if (!fSlots.empty())
        __builtin_prefetch(&fSlots[Home(key)]);
}

TIndexedFile* TSavedEntryMap::Find(uint64_t key) const {
    const size_t slot = FindSlot(key);
    return slot == npos ? nullptr : fSlots[slot].Entry;
}

bool TSavedEntryMap::Place(uint64_t key, TIndexedFile* entry) {
    const size_t home = Home(key);
    size_t slot = home;
    while (fSlots[slot].Entry)
        slot = Next(slot);
    const size_t distance = Distance(home, slot);
    if (distance > kProbeBound)
        return false;
    fSlots[slot] = {key, entry};
    fLongestDistance = std::max(fLongestDistance, distance);
    ++fSize;
    return true;
}

void TSavedEntryMap::SetSecret(const uint64_t (&secret)[2]) {
    fSecret[0] = secret[0];
    fSecret[1] = secret[1];
}

void TSavedEntryMap::Rehash(size_t slotCount, bool newSecret) {
    if (fSecret[0] == 0 && fSecret[1] == 0)
        SetSecret(ProcessSecret().Words);
    const uint64_t layout[2] = {fSecret[0], fSecret[1]};
    const size_t oldSize = fSize;
    const size_t oldLongest = fLongestDistance;
    std::vector<TSlot> old = std::exchange(fSlots, std::vector<TSlot>(slotCount));
    for (int attempt = 0;; ++attempt) {
        if (newSecret || attempt > 0) {
            SetSecret(NewSecret().Words);
            std::fill(fSlots.begin(), fSlots.end(), TSlot{});
        }
        fSize = 0;
        fLongestDistance = 0;
        bool placed = true;
        for (const TSlot& slot : old)
            if (slot.Entry && !(placed = Place(slot.Key, slot.Entry)))
                break;
        if (placed)
            return;
        if (attempt + 1 == kSecretTries) {
            // The entries stay in the table they were in.
            fSlots = std::move(old);
            SetSecret(layout);
            fSize = oldSize;
            fLongestDistance = oldLongest;
            throw EStreamError(kCrowdedKeys);
        }
    }
}

void TSavedEntryMap::GrowForOneMore() {
    if ((fSize + 1) * 8 > fSlots.size() * 7)
        Rehash(SlotsFor(2 * (fSize + 1)), false);
}

size_t TSavedEntryMap::SlotForInsert(uint64_t key) {
    GrowForOneMore();
    for (int attempt = 0;; ++attempt) {
        const size_t home = Home(key);
        size_t slot = home;
        while (fSlots[slot].Entry && fSlots[slot].Key != key)
            slot = Next(slot);
        if (fSlots[slot].Entry)
            return slot;
        const size_t distance = Distance(home, slot);
        if (distance <= kProbeBound) {
            fLongestDistance = std::max(fLongestDistance, distance);
            return slot;
        }
        if (attempt + 1 == kSecretTries)
            throw EStreamError(kCrowdedKeys);
        Rehash(fSlots.size(), true);
    }
}

bool TSavedEntryMap::TryInsert(uint64_t key, TIndexedFilePtr& entry) {
    TSlot& slot = fSlots[SlotForInsert(key)];
    if (slot.Entry)
        return false;
    slot = {key, entry.release()};
    ++fSize;
    return true;
}

void TSavedEntryMap::Put(uint64_t key, TIndexedFilePtr entry) {
    TSlot& slot = fSlots[SlotForInsert(key)];
    if (slot.Entry) {
        TEntryDeleter()(std::exchange(slot.Entry, entry.release()));
        return;
    }
    slot = {key, entry.release()};
    ++fSize;
}

bool TSavedEntryMap::Erase(uint64_t key) {
    size_t hole = FindSlot(key);
    if (hole == npos)
        return false;
    TEntryDeleter()(std::exchange(fSlots[hole].Entry, nullptr));
    --fSize;
    // Shift back every later entry of the run that the hole would hide.
    for (size_t slot = Next(hole); fSlots[slot].Entry; slot = Next(slot)) {
        const size_t home = Home(fSlots[slot].Key);
        // The entry may move into the hole when its home does not lie
        // cyclically in (hole, slot].
        const bool homeBetween = hole <= slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
        if (homeBetween)
            continue;
        fSlots[hole] = std::exchange(fSlots[slot], TSlot{});
        hole = slot;
    }
    return true;
}

} // namespace bh
