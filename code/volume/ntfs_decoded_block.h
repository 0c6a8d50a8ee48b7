#pragma once
// A block of MFT records decoded by a read-ahead thread, for the pass to
// take in record order. Decoding there touches nothing the reader shares
// but the name table, which takes names from several threads at once: the
// names are kept as text with their hash and interned once the part is
// decoded. A record whose decoding would touch another shared table is left
// for the pass to decode again, as if nothing had been done ahead.

#include "volume/ntfs_types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bh {

enum class TDecodedOutcome : uint8_t {
    // Untouched: the pass fixes the record up and decodes it.
    Raw,
    // The fix-up failed (its message in FixupFailures): the record is skipped.
    FixupFailed,
    // Fixed up; the pass decodes it (it needs the reader's shared tables,
    // or its decoding failed and the pass reports it).
    Fixed,
    // Fixed up; not a base record in use: the pass looks for an extension.
    NotBase,
    // Decoded: Node stands, its names interned.
    Decoded,
};

struct TDecodedName {
    uint32_t Offset = 0; // in TDecodedBlock::NameText
    uint32_t Length = 0;
    uint64_t Hash = 0;
};

struct TDecodedRecord {
    // NameIndex counts the record's own names from 1 until they are
    // interned, then is the table's.
    TNode Node;
    uint32_t FirstName = 0; // in TDecodedBlock::Names
    uint32_t NameCount = 0;
    uint8_t Folders = 0; // directories the decoding counted
    TDecodedOutcome Outcome = TDecodedOutcome::Raw;
};

// The parts of a block lie side by side, each grown by its own thread
// name after name: a cache line apart, so that one's growth does not take
// the line the next one's thread is writing.
struct alignas(64) TDecodedBlock {
    // One per record from FirstRecord on; empty when nothing was decoded ahead.
    uint64_t FirstRecord = 0;
    std::vector<TDecodedRecord> Records;
    std::vector<TDecodedName> Names;
    std::string NameText;
    // The records whose fix-up failed: position in the block, message.
    std::vector<std::pair<uint32_t, std::string>> FixupFailures;

    std::string_view NameOf(const TDecodedName& name) const {
        return std::string_view(NameText).substr(name.Offset, name.Length);
    }
    void Clear() {
        FirstRecord = 0;
        Records.clear();
        Names.clear();
        NameText.clear();
        FixupFailures.clear();
    }
};

} // namespace bh
