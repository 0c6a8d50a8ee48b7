#pragma once
// The keys of saved-scan entries: an XXH64 digest of the entry's full path,
// read as a little-endian number from the digest's canonical bytes, and
// truncated to the fewest bytes that keep one artifact's keys apart.

#include "platform/exceptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// How a path becomes a key: its bytes as they are (trees of Linux file
// systems), or folded as case-insensitive trees compare names.
enum class TPathKeys : uint8_t { Folded, KeepCase };

// The 64-bit key of a full path. One trailing "/" is left out first, so "/"
// hashes as the empty path.
uint64_t ComputePathHash(std::string_view path, TPathKeys keys);

// The keys of the entries of one folder: the start their paths share (the
// folder's path and its separator) is hashed once, then each name from
// there, giving ComputePathHash of the joined path.
class TChildPathHashes {
public:
    // `prefix`: the folder's path as its children's paths begin ("/a/" of "/a/b").
    TChildPathHashes(std::string_view prefix, TPathKeys keys);
    uint64_t Of(std::string_view name);

private:
    // XXH64's streaming state after the prefix (its layout is the library's).
    alignas(8) unsigned char fState[96];
    TPathKeys fKeys;
    // The prefix, for the names hashed as whole paths: folded keys, and a
    // name that leaves a trailing "/" to drop.
    std::string fPath;
    size_t fPrefixSize;
};

// Whether two stored paths name one entry, one trailing "/" aside (as the
// key leaves it out): with folded keys (the files of case-insensitive trees)
// ignoring the case of ASCII letters, as those keys do; else the same bytes.
bool SameStoredPath(std::string_view a, std::string_view b, TPathKeys keys);

// The key cut to its HashSize most significant bytes (3 to 8); other sizes
// raise EArgumentOutOfRangeException "Invalid hash size: N".
uint64_t TruncatePathHash(uint64_t hash, uint8_t hashSize);

// The smallest size from 3 to 8 at which all the keys differ; sorts them.
// Two equal keys raise ESavedScanPathHashCollision.
uint8_t SelectHashSize(std::vector<uint64_t>& hashes);

// A key in upper-case hexadecimal with `digits` digits (16 for a full key).
std::string PathHashToHex(uint64_t hash, int digits = 16);

class ESavedScanPathHashCollision : public EStreamError {
public:
    explicit ESavedScanPathHashCollision(uint64_t pathHash);
    const char* ClassName() const noexcept override { return "ESavedScanPathHashCollision"; }
    uint64_t GetPathHash() const { return fPathHash; }

private:
    uint64_t fPathHash;
};

} // namespace bh
