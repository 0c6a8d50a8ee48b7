#include "savedscans/path_hash.h"

#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace bh {

uint64_t ComputePathHash(std::string_view Path, TPathKeys Keys) {
    if (!Path.empty() && Path.back() == '/')
        Path.remove_suffix(1);
    XXH64_hash_t digest;
    if (Keys == TPathKeys::KeepCase) {
        digest = XXH64(Path.data(), Path.size(), 0);
    } else {
        // The fold of case-insensitive trees, character by character; bytes
        // that are not UTF-8 stay as they are.
        const std::string folded = UpperCase(Path);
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
    if (fKeys != TPathKeys::KeepCase || name.empty() || name.back() == '/') {
        fPath.resize(fPrefixSize);
        fPath.append(name);
        return ComputePathHash(fPath, fKeys);
    }
    XXH64_state_t state;
    std::memcpy(&state, fState, sizeof state);
    XXH64_update(&state, name.data(), name.size());
    return __builtin_bswap64(static_cast<uint64_t>(XXH64_digest(&state)));
}

bool SameStoredPath(std::string_view a, std::string_view b, TPathKeys Keys) {
    if (!a.empty() && a.back() == '/')
        a.remove_suffix(1);
    if (!b.empty() && b.back() == '/')
        b.remove_suffix(1);
    return Keys == TPathKeys::KeepCase ? a == b : SameTextAscii(a, b);
}

uint64_t TruncatePathHash(uint64_t Hash, uint8_t HashSize) {
    if (HashSize < 3 || HashSize > 8)
        throw EArgumentOutOfRangeException("Invalid hash size: " + std::to_string(HashSize));
    return HashSize == 8 ? Hash : Hash >> (64 - 8 * HashSize);
}

uint8_t SelectHashSize(std::vector<uint64_t>& Hashes) {
    uint8_t size = 3;
    if (Hashes.size() < 2)
        return size;
    if (!std::is_sorted(Hashes.begin(), Hashes.end()))
        std::sort(Hashes.begin(), Hashes.end());
    for (size_t i = 1; i < Hashes.size(); ++i) {
        const uint64_t a = Hashes[i - 1];
        const uint64_t b = Hashes[i];
        if (a == b)
            throw ESavedScanPathHashCollision(a);
        while (size < 8 && TruncatePathHash(a, size) == TruncatePathHash(b, size))
            ++size;
    }
    return size;
}

std::string PathHashToHex(uint64_t Hash, int digits) {
    char text[17];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(Hash));
    return text;
}

ESavedScanPathHashCollision::ESavedScanPathHashCollision(uint64_t PathHash)
    : EStreamError("Saved scan contains a duplicate 64-bit path hash: " + PathHashToHex(PathHash)),
      fPathHash(PathHash) {}

} // namespace bh
