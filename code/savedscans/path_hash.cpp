/*
 * Turns full paths into 64-bit keys and finds how few leading bytes tell a set of them apart.
 * ComputePathHash defines the key, and TChildPathHashes reaches the same value by resuming from an
 * already hashed prefix, so both must keep the same seed, byte swap and trailing "/" rule.
 * SelectHashSize works on full keys and yields a size that TruncatePathHash accepts.
 */
#include "savedscans/path_hash.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace bh {

uint64_t ComputePathHash(std::string_view path, TPathKeys keys) {
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    XXH64_hash_t digest;
    if (keys == TPathKeys::KeepCase) {
        digest = XXH64(path.data(), path.size(), 0);
    } else {
        // The fold of case-insensitive trees, character by character; bytes
        // that are not UTF-8 stay as they are.
        const std::string folded = UpperCase(path);
        digest = XXH64(folded.data(), folded.size(), 0);
    }
    // The canonical digest is big-endian; the key reads it little-endian.
    return __builtin_bswap64(static_cast<uint64_t>(digest));
}

TChildPathHashes::TChildPathHashes(std::string_view prefix, TPathKeys keys)
    : fKeys(keys), fPath(prefix), fPrefixSize(prefix.size()) {
    static_assert(sizeof(XXH64_state_t) <= sizeof fState && alignof(XXH64_state_t) <= 8);
    auto* state = new (fState) XXH64_state_t;
    XXH64_reset(state, 0);
    XXH64_update(state, prefix.data(), prefix.size());
}

uint64_t TChildPathHashes::Of(std::string_view name) {
    // The stored state holds the prefix unfolded and cannot take bytes back, so these cases hash
    // the joined path anew. An empty name after "/a/" leaves "/a/", which must hash as "/a".
    if (fKeys != TPathKeys::KeepCase || name.empty() || name.back() == '/') {
        fPath.resize(fPrefixSize);
        fPath.append(name);
        return ComputePathHash(fPath, fKeys);
    }
    XXH64_state_t state;
    // Works on a copy, so the stored state still ends at the prefix for the next name.
    std::memcpy(&state, fState, sizeof state);
    XXH64_update(&state, name.data(), name.size());
    return __builtin_bswap64(static_cast<uint64_t>(XXH64_digest(&state)));
}

bool SameStoredPath(std::string_view a, std::string_view b, TPathKeys keys) {
    if (!a.empty() && a.back() == '/')
        a.remove_suffix(1);
    if (!b.empty() && b.back() == '/')
        b.remove_suffix(1);
    return keys == TPathKeys::KeepCase ? a == b : SameTextAscii(a, b);
}

uint64_t TruncatePathHash(uint64_t hash, uint8_t hashSize) {
    if (hashSize < 3 || hashSize > 8)
        throw EArgumentOutOfRangeException("Invalid hash size: " + std::to_string(hashSize));
    // Size 3 shifts by 64 - 24 = 40 bits and keeps the top 24.
    return hashSize == 8 ? hash : hash >> (64 - 8 * hashSize);
}

uint8_t SelectHashSize(std::vector<uint64_t>& hashes) {
    uint8_t size = 3;
    if (hashes.size() < 2)
        return size;
    if (!std::is_sorted(hashes.begin(), hashes.end()))
        std::sort(hashes.begin(), hashes.end());
    // In sorted order, keys that share leading bytes stand together, so comparing neighbours is
    // enough. The size only grows, since keys that differ at one size also differ at every larger
    // one. 0x1122334455667788 and 0x1122334499667788 agree at 3 and 4 bytes and give 5.
    for (size_t i = 1; i < hashes.size(); ++i) {
        const uint64_t a = hashes[i - 1];
        const uint64_t b = hashes[i];
        if (a == b)
            throw ESavedScanPathHashCollision(a);
        while (size < 8 && TruncatePathHash(a, size) == TruncatePathHash(b, size))
            ++size;
    }
    return size;
}

std::string PathHashToHex(uint64_t hash, int digits) {
    char text[17];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(hash));
    return text;
}

ESavedScanPathHashCollision::ESavedScanPathHashCollision(uint64_t pathHash)
    : EStreamError("Saved scan contains a duplicate 64-bit path hash: " + PathHashToHex(pathHash)),
      fPathHash(pathHash) {}

} // namespace bh
