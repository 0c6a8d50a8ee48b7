#pragma once
// Damaged records patched into the small NTFS fixture image: how the reader
// reports each, and a case list that the tree builder's tests run too.

#include "volume/ntfs_reader_support.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace bh::test {

// One damaged record of the small image and how the reader reports it.
struct TDamageCase {
    const char* Name;
    const char* Path;
    std::function<void(NtfsTestImage&, uint32_t, const NtfsImageTest&)> Damage;
    const char* Message;     // "{N}" is the record number; empty: not reported
    const char* DisplayName; // the skipped record's name
    bool Stored;             // the node is kept
};
const std::vector<TDamageCase>& NtfsDamageCases();

// Reads record `n`, lets `edit` change it, and writes it back protected.
void EditRecord(NtfsTestImage& image, uint32_t n, const std::function<void(std::vector<uint8_t>&)>& edit);
// The offset of the value of the first resident attribute of `type` in a decoded record.
size_t ValueOffset(const std::vector<uint8_t>& rec, uint32_t type);

} // namespace bh::test
