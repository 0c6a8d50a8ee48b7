/*
 * Reads and writes a short block of signature, payload version and three counts. Both functions go
 * through the fields in the same order, so a change to one needs the same change in the other. The
 * reader checks each field as it arrives and raises before it reads the next, while the writer
 * stores the block as given.
 */
#include "savedscans/delta_block.h"

#include "foundation/stream_helper.h"
#include "platform/exceptions.h"

#include <limits>
#include <string>

namespace bh {

namespace {

constexpr std::string_view kSignature = "DLTA";

int64_t ReadCount(TStream& stream, const char* what) {
    const int64_t count = TStreamHelper::ReadInt64(stream);
    // The counts are stored in 64 bits but held to the 32-bit signed range: 0 and 2147483647 pass,
    // -1 and 2147483648 raise.
    if (count < 0 || count > std::numeric_limits<int32_t>::max())
        throw EStreamError(std::string("Invalid saved-scan delta ") + what + ": " + std::to_string(count));
    return count;
}

} // namespace

TDeltaBlock ReadDeltaBlock(TStream& stream) {
    if (TStreamHelper::ReadAnsiChars(stream, 4) != kSignature)
        throw EStreamError("Unexpected saved-scan delta payload signature.");
    TDeltaBlock block;
    block.PayloadVersion = TStreamHelper::ReadCardinal(stream);
    if (block.PayloadVersion != kDeltaPayloadVersion)
        throw EStreamError("Unsupported saved-scan delta payload version: " +
                           std::to_string(block.PayloadVersion));
    block.ChangedFolderCount = ReadCount(stream, "folder count");
    block.ChangedFileCount = ReadCount(stream, "file count");
    block.DeletedEntryCount = ReadCount(stream, "deleted-entry count");
    return block;
}

void WriteDeltaBlock(TStream& stream, const TDeltaBlock& block) {
    TStreamHelper::WriteAnsiChars(stream, kSignature);
    TStreamHelper::WriteCardinal(stream, block.PayloadVersion);
    TStreamHelper::WriteInt64(stream, block.ChangedFolderCount);
    TStreamHelper::WriteInt64(stream, block.ChangedFileCount);
    TStreamHelper::WriteInt64(stream, block.DeletedEntryCount);
}

} // namespace bh
