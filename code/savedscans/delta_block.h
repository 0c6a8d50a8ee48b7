#pragma once
// The block that follows the header of a delta artifact: "DLTA", its payload
// version and the counts of changed folders, changed files and deleted keys.

#include "platform/stream.h"

#include <cstdint>

namespace bh {

constexpr uint32_t kDeltaPayloadVersion = 1;

struct TDeltaBlock {
    uint32_t PayloadVersion = kDeltaPayloadVersion;
    int64_t ChangedFolderCount = 0;
    int64_t ChangedFileCount = 0;
    int64_t DeletedEntryCount = 0;
};

// Raises EStreamError for another signature, another payload version or a
// count outside 0 to 2147483647.
TDeltaBlock ReadDeltaBlock(TStream& stream);
void WriteDeltaBlock(TStream& stream, const TDeltaBlock& block);

} // namespace bh
