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
    if (count < 0 || count > std::numeric_limits<int32_t>::max())
        throw EStreamError(std::string("Invalid saved-scan delta ") + what + ": " + std::to_string(count));
    return count;
}

} // namespace

TDeltaBlock ReadDeltaBlock(TStream& Stream) {
    if (TStreamHelper::ReadAnsiChars(Stream, 4) != kSignature)
        throw EStreamError("Unexpected saved-scan delta payload signature.");
    TDeltaBlock block;
    block.PayloadVersion = TStreamHelper::ReadCardinal(Stream);
    if (block.PayloadVersion != kDeltaPayloadVersion)
        throw EStreamError("Unsupported saved-scan delta payload version: " +
                           std::to_string(block.PayloadVersion));
    block.ChangedFolderCount = ReadCount(Stream, "folder count");
    block.ChangedFileCount = ReadCount(Stream, "file count");
    block.DeletedEntryCount = ReadCount(Stream, "deleted-entry count");
    return block;
}

void WriteDeltaBlock(TStream& Stream, const TDeltaBlock& Block) {
    TStreamHelper::WriteAnsiChars(Stream, kSignature);
    TStreamHelper::WriteCardinal(Stream, Block.PayloadVersion);
    TStreamHelper::WriteInt64(Stream, Block.ChangedFolderCount);
    TStreamHelper::WriteInt64(Stream, Block.ChangedFileCount);
    TStreamHelper::WriteInt64(Stream, Block.DeletedEntryCount);
}

} // namespace bh
