// One FILE record of the master file table into one TNode: the fix-up, the
// header and attribute checks, and the attributes the scan needs.

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "volume/mft_read_ahead.h"
#include "volume/ntfs_decoded_block.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader.h"
#include "volume/win32_safe_name.h"

#include <algorithm>
#include <cassert>
#include <fmt/format.h>

namespace bh {

using namespace ntfs;

namespace {

// Every refusal in these functions is an Exception raised here. Checks rely on it not returning:
// the code after one reads the field that was just tested.
[[noreturn]] void Fail(std::string message) {
    throw Exception(std::move(message));
}

std::string TypeText(uint32_t type) {
    return fmt::format("0x{:08X}", type);
}

// Appends UTF-16LE units as UTF-8 and returns the name's hash.
uint64_t AppendNameFromUtf16(std::string& out, const uint8_t* p, size_t units) {
    // The hash takes code points, not UTF-8 bytes, and is built in the same walk that writes the
    // text. `out` is appended to, not cleared, so the caller decides where the name begins.
    TNameHash hash;
    ForEachUtf16CodePoint(p, units, [&](char32_t c) {
        hash.Add(c);
        // ASCII is one byte in UTF-8, so the common case skips the encoder.
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            AppendUtf8(out, c);
    });
    return hash.Finish();
}

// An unnamed DATA attribute is the file's own content; one with a name is an alternate stream and
// must not set the file's size.
bool IsUnnamedData(uint32_t type, const uint8_t* attribute) {
    return type == kTypeData && attribute[attr::NameLength] == 0;
}

// What the record being decoded ahead on this thread keeps for the pass:
// its names (not interned yet) and the folders it counted.
struct TAheadRecord {
    // Borrowed from the caller of DecodeBlockAhead. Names of all the block's records share it, so
    // a record must not clear it.
    TDecodedBlock& Block;
    // How many names the block held before this record; the record's name number k is found at
    // Names[FirstName + k - 1].
    size_t FirstName = 0;
    // At most 1: ProcessAttributes counts a directory once, at depth 0. It is held here because
    // fNumFolders belongs to the pass.
    uint8_t Folders = 0;
    // A further name of a linked file, which only the pass can tell apart
    // from the others: common enough to be told without unwinding.
    bool LeftForPass = false;

    // The name just appended to the block's text from `offset`, as the
    // record's own number (from 1).
    int32_t KeepName(size_t offset, uint64_t hash) {
        // Offsets are 32-bit, so the text of one block has to stay below 4 GiB.
        Block.Names.push_back({.Offset = static_cast<uint32_t>(offset),
                               .Length = static_cast<uint32_t>(Block.NameText.size() - offset),
                               .Hash = hash});
        // Counting from 1 keeps 0 free for "no name" in TNode::NameIndex. With FirstName 10, the
        // record's third name makes Names.size() 13 and gets number 3.
        return static_cast<int32_t>(Block.Names.size() - FirstName);
    }
};

// Set while a read-ahead thread decodes a record; the pass's own decoding
// sees null.
thread_local TAheadRecord* tAhead = nullptr;

// Raised where decoding ahead would reach a table the reader shares: the
// pass decodes the record itself.
struct TLeftForPass {};

} // namespace

// Call this before the first change to shared state, not after: the pass repeats the whole record,
// and a counter already raised would be raised twice.
void TNtfsReader::LeaveToPassWhenAhead() {
    if (tAhead)
        throw TLeftForPass{};
}

// Reached by the pass's own decoding and not by a read-ahead thread, which keeps its names through
// KeepName and passes no stream list. The callback waits for the reads of fNameInserters when
// there are any.
int32_t TNtfsReader::InternName(std::string_view name, uint64_t hash) {
    return fNames.Intern(name, hash, [this] {
        if (fNameInserters)
            fNameInserters->WaitForReads();
    });
}

// Decodes records [blockStart, blockEnd) without touching the shared tables until the end. `block`
// must hold that many whole records and is changed in place by the fix-up. Each record's Outcome
// says how far it got, so that the pass can take the result, report the failure or decode the
// record itself.
void TNtfsReader::DecodeBlockAhead(uint8_t* block, uint64_t blockStart, uint64_t blockEnd, TDecodedBlock& out,
                                   TNameInserter& inserter) {
    // Calls cannot nest, since tAhead names one record per thread. Streams are excluded because
    // their names would have to be interned during decoding, and a null stream list is passed
    // below.
    assert(tAhead == nullptr && (fRetrieveMode & rmStreams) == 0);
    out.Clear();
    const uint64_t r = fDiskInfo.BytesPerMftRecord;
    out.FirstRecord = blockStart;
    out.Records.resize(blockEnd - blockStart);
    // Read once: the decoding below may touch the reader, so the compiler
    // would fetch the bitmap's bounds from it for every record.
    const uint8_t* bitmap = fBitmapData.data();
    // Without a bitmap no record can be skipped as free, so all of them are tried.
    const bool bitmapKnown = !fBitmapData.empty();
    for (uint64_t i = blockStart; i < blockEnd; ++i) {
        // One bit per record, lowest bit first: record 19 is bit 3 of byte 2. A free record keeps
        // the Outcome it was created with. A bitmap that is present must reach as far as blockEnd
        // - 1.
        if (bitmapKnown && ((bitmap[i / 8] >> (i % 8)) & 1u) == 0)
            continue;
        const auto position = static_cast<uint32_t>(i - blockStart);
        TDecodedRecord& decoded = out.Records[position];
        uint8_t* rec = block + position * r;
        // Set ahead of the attempt, so that the handler can simply move on to the next record.
        decoded.Outcome = TDecodedOutcome::FixupFailed;
        try {
            FixupRecord(rec, r);
        } catch (const Exception& e) {
            // The message is kept with the record's position in the block, because the failure is
            // not reported from this thread.
            out.FixupFailures.emplace_back(position, e.Message());
            continue;
        }
        // From here the bytes are already restored in place. A second fix-up would compare
        // restored data with the check word and reject a good record, so this state must stay
        // distinct from an untouched one.
        decoded.Outcome = TDecodedOutcome::Fixed;
        // The ends of both shared buffers before this record, used to take back its names if it is
        // not decoded.
        const size_t names = out.Names.size(), text = out.NameText.size();
        TAheadRecord ahead{.Block = out, .FirstName = names};
        // From here the decoding functions on this thread take their read-ahead branch: names go
        // to the block, folders to `ahead`, and shared tables are refused.
        tAhead = &ahead;
        try {
            // A local node, copied out on success, so that a record given up halfway leaves no
            // partial values in the block.
            TNode node;
            const bool inUse = ProcessFileRecord(rec, r, static_cast<uint32_t>(i), node, nullptr, false);
            if (ahead.LeftForPass) {
                // The pass decodes it with the shared tables.
            } else if (inUse) {
                decoded.Node = node;
                decoded.FirstName = static_cast<uint32_t>(names);
                decoded.NameCount = static_cast<uint32_t>(out.Names.size() - names);
                decoded.Folders = ahead.Folders;
                decoded.Outcome = TDecodedOutcome::Decoded;
            } else {
                // ProcessFileRecord returned false: no FILE signature, not in use, or an extension
                // of another record. The pass need not decode it.
                decoded.Outcome = TDecodedOutcome::NotBase;
            }
        } catch (const TLeftForPass&) {
            // The pass decodes it with the shared tables.
        } catch (const Exception&) {
            // The pass decodes it again and reports the failure in order.
        }
        tAhead = nullptr;
        // Names of a record that was not decoded must go, or InternDecodedNames would put names
        // into the table that no node of this block uses. Cutting both buffers back also keeps the
        // next record's FirstName right.
        if (decoded.Outcome != TDecodedOutcome::Decoded) {
            out.Names.resize(names);
            out.NameText.resize(text);
        }
    }
    // The record-relative name numbers become real table indices here, so the nodes are not usable
    // before this call has returned.
    InternDecodedNames(out, inserter);
}

// The part's names all at once, after its decoding.
void TNtfsReader::InternDecodedNames(TDecodedBlock& part, TNameInserter& inserter) {
    // Left undecoded, the records go to the pass, which decodes them itself.
    auto leaveToPass = [&part] {
        // Back to Fixed and not to an earlier state, because the fix-up has already been applied
        // to the bytes.
        for (TDecodedRecord& record : part.Records)
            if (record.Outcome == TDecodedOutcome::Decoded)
                record.Outcome = TDecodedOutcome::Fixed;
    };
    // The table must grow first.
    if (!fNames.TryReserve(part.Names.size(), TNtfsNameTable::TRoom::BelowGrower)) {
        leaveToPass();
        return;
    }
    // How much of the reservation was used up; what is left over is given back below.
    size_t added = 0;
    try {
        inserter.Names.clear();
        // Pushed in the order of part.Names, so that Indices[k] answers for Names[k]. The
        // renumbering below depends on it.
        for (const TDecodedName& name : part.Names)
            inserter.Names.push_back({.Text = part.NameOf(name), .Hash = name.Hash});
        added = fNames.InternAll(inserter);
    } catch (...) {
        // Out of memory before any name went in.
        fNames.Release(part.Names.size());
        // The nodes still hold record-relative numbers at this point. Left as Decoded, they would
        // be read as table indices and show the names of other files.
        leaveToPass();
        throw;
    }
    // Names already in the table needed no room: with 100 reserved and 30 added, 70 are returned.
    // Keeping them would let reservations pile up from block to block.
    fNames.Release(part.Names.size() - added);
    // Turns record-relative numbers into table indices: FirstName 10 and NameIndex 3 give
    // Indices[12]. A NameIndex of 0 means the record had no name and stays 0.
    for (TDecodedRecord& record : part.Records)
        if (record.Outcome == TDecodedOutcome::Decoded && record.Node.NameIndex > 0)
            record.Node.NameIndex = inserter.Indices[record.FirstName + record.Node.NameIndex - 1];
}

// The counterpart of DecodeBlockAhead for a record whose Outcome is Decoded. It adds the folder
// count that was held back, so it must run once per record.
void TNtfsReader::TakeDecodedRecord(const TDecodedRecord& record, TNode& node) {
    node = record.Node;
    fNumFolders += record.Folders;
}

// Undoes the NTFS update sequence in place. On disk the last two bytes of each 512-byte stride
// hold a check word, and the bytes that belong there are kept in an array in the header. Run it
// once per read, before any field past the header is trusted.
void TNtfsReader::FixupRecord(uint8_t* buffer, uint64_t recordBytes) {
    if (!buffer)
        Fail("NTFS FILE record buffer is missing.");
    if (recordBytes < 16)
        Fail(fmt::format("NTFS FILE record header is truncated. RecordBytes={}; RequiredBytes={}.",
                         recordBytes, 16));
    // Not a FILE record, for example a slot never used: left as it is and not an error.
    // ProcessFileRecord later returns false for it.
    if (Le32(buffer) != kFileSignature)
        return;
    if (recordBytes < record::MinimumHeader)
        Fail(fmt::format("NTFS FILE record header is truncated. RecordBytes={}; RequiredBytes={}.",
                         recordBytes, record::MinimumHeader));
    // The update sequence protects every 512 bytes, whatever the sector size.
    const uint32_t stride = kUpdateSequenceStride;
    // A partial last stride would have no check word of its own.
    if (recordBytes % stride != 0)
        Fail(fmt::format(
            "NTFS FILE record size is not a whole number of sectors. RecordBytes={}; BytesPerSector={}.",
            recordBytes, stride));
    uint64_t sectors = recordBytes / stride;
    uint16_t usaOffset = Le16(buffer + record::UsaOffset);
    uint16_t usaCount = Le16(buffer + record::UsaCount);
    // The array holds the check word and one entry per stride: a 1024-byte record has 2 strides
    // and a count of 3. The upper limit keeps sectors + 1 within the 16 bits of the count.
    if (sectors == 0 || sectors >= 65535 || usaCount != sectors + 1)
        Fail(fmt::format("NTFS FILE record update-sequence count is invalid. UsaCount={}; Expected={}.",
                         usaCount, sectors + 1));
    // The offset is compared with the record size first, so that the subtraction after it cannot
    // wrap. A count of 3 needs 6 bytes from the offset on.
    if (usaOffset < 16 || (usaOffset & 1) != 0 || usaOffset > recordBytes ||
        recordBytes - usaOffset < 2u * usaCount)
        Fail(fmt::format("NTFS FILE record update-sequence array is outside the record. UsaOffset={}; "
                         "UsaCount={}; RecordBytes={}.",
                         usaOffset, usaCount, recordBytes));
    uint16_t check = Le16(buffer + usaOffset);
    for (uint32_t i = 1; i < usaCount; ++i) {
        // The last two bytes of stride i: 510 for the first, 1022 for the second.
        uint64_t p = uint64_t{i} * stride - 2;
        if (p > recordBytes - 2)
            Fail("NTFS FILE record fixup position is outside the record.");
        // A different word means the sectors were not written together. Strides before this one
        // are already restored when it fails, so the buffer cannot be fixed up again after an
        // error.
        if (Le16(buffer + p) != check)
            Fail(fmt::format("NTFS FILE record sector {} has an invalid update-sequence word.", i));
        // Entry 0 is the check word itself, so stride i takes entry i.
        buffer[p] = buffer[usaOffset + 2 * i];
        buffer[p + 1] = buffer[usaOffset + 2 * i + 1];
    }
}

// Decodes a fixed-up record into `node`. It returns false for a record that is not a base record
// in use and throws for one that is but is damaged. After false or an exception, `node` may be
// partly filled and must not be used.
bool TNtfsReader::ProcessFileRecord(uint8_t* rec, uint64_t recordBytes, uint32_t n, TNode& node,
                                    TNtfsStreamList* streams, bool isMftRecord) {
    node = TNode{};
    node.NodeIndex = n;
    if (!rec || recordBytes < record::MinimumHeader)
        Fail(fmt::format("NTFS FILE record {} has a truncated header. RecordBytes={}; RequiredBytes={}.", n,
                         recordBytes, record::MinimumHeader));
    uint16_t flags = Le16(rec + record::Flags);
    // Tested before the header's sizes: a free or foreign record may hold anything there, and is
    // not to be reported as damage.
    if (Le32(rec) != kFileSignature || (flags & record::FlagInUse) == 0)
        return false;
    node.SequenceNumber = Le16(rec + record::SequenceNumber);
    node.LinkCount = Le16(rec + record::LinkCount);
    // A base record has a zero base reference: number and sequence. The
    // MFT's own extension records carry (0, 1).
    if (Le64(rec + record::BaseRecordLow) != 0)
        return false;
    // The checks below establish MinimumHeader <= first < inUse <= allocated <= recordBytes. The
    // attribute walk relies on that for its start and length, and `inUse - first` cannot wrap.
    uint32_t inUse = Le32(rec + record::BytesInUse);
    uint32_t allocated = Le32(rec + record::BytesAllocated);
    uint16_t first = Le16(rec + record::FirstAttribute);
    if (inUse < record::MinimumHeader || inUse > recordBytes)
        Fail(fmt::format("NTFS FILE record {} has invalid BytesInUse. BytesInUse={}; RecordBytes={}.", n,
                         inUse, recordBytes));
    if (allocated < inUse || allocated > recordBytes)
        Fail(fmt::format("NTFS FILE record {} has invalid BytesAllocated. BytesAllocated={}; BytesInUse={}; "
                         "RecordBytes={}.",
                         n, allocated, inUse, recordBytes));
    if (first < record::MinimumHeader || first >= inUse)
        Fail(fmt::format(
            "NTFS FILE record {} has an invalid attribute offset. AttributeOffset={}; BytesInUse={}.", n,
            first, inUse));
    // A record without a FILE_NAME stays under the root; ProcessFileNameValue replaces this with
    // the parent it reads.
    node.ParentNodeIndex = kRootDirectoryRecord;
    // Has to come before the attributes: they ask IsDirectory() to decide whether names are
    // recorded as links and whether a folder is counted.
    if (flags & record::FlagDirectory)
        node.Attributes.Include(TAttributes::Directory);
    // 0xFFFF selects attributes of any number, and depth 0 marks the base record, where attribute
    // lists are followed and the folder is counted.
    ProcessAttributes(node, n, rec + first, inUse - first, 0xFFFF, 0, streams, isMftRecord);
    // Checked at the end because FILE_NAME, DATA and attribute lists may each have replaced the
    // sizes on the way.
    CheckNodeSizes(node.Size, node.AllocatedSize, n);
    return true;
}

// Sizes are signed 64-bit everywhere after the reader: a larger one would
// turn every total above it negative.
void TNtfsReader::CheckNodeSizes(uint64_t size, uint64_t allocatedSize, uint32_t n) {
    // 2^63 - 1 is the largest size accepted, for either of the two values.
    constexpr uint64_t kMaxSize = uint64_t{INT64_MAX};
    if (size > kMaxSize || allocatedSize > kMaxSize)
        Fail(fmt::format("NTFS file size in MFT record {} is too large. Size={}; AllocatedSize={}.", n, size,
                         allocatedSize));
}

// Brings the table entries for the record's names closer before decoding looks them up. A name
// that crosses the end of a stride still contains the check word here, so its hash is wrong and
// its prefetch wasted.
void TNtfsReader::PrefetchRecordNames(const uint8_t* rec, uint64_t recordBytes) const {
    // Read-only and forgiving: the record is neither fixed up nor checked
    // yet, and a wrong guess only costs the prefetch.
    if (recordBytes < record::MinimumHeader || Le32(rec) != kFileSignature)
        return;
    // BytesInUse has not been checked yet, so it may not reach past the buffer.
    const uint64_t end = std::min<uint64_t>(Le32(rec + record::BytesInUse), recordBytes);
    for (uint64_t offset = Le16(rec + record::FirstAttribute); offset + attr::ResidentHeader <= end;) {
        const uint8_t* a = rec + offset;
        const uint32_t type = Le32(a + attr::Type);
        const uint32_t length = Le32(a + attr::Length);
        // Attributes are stored in ascending type order, so nothing past FILE_NAME is of interest.
        // The lower limit on the length also makes the walk advance; a zero length would repeat
        // the same attribute.
        if (type == kTypeEnd || type > kTypeFileName || length < attr::ResidentHeader ||
            length > end - offset)
            return;
        // The value offset comes straight from the record and may point up to 65535 bytes on,
        // hence the tests against `end` before the name's length and text are read.
        const uint64_t value = offset + Le16(a + attr::ValueOffset);
        if (type == kTypeFileName && a[attr::NonResident] == 0 && value + fn::MinimumValue <= end) {
            const uint8_t units = rec[value + fn::NameLength];
            if (value + fn::Name + 2u * units <= end)
                fNames.Prefetch(TNtfsNameTable::HashUtf16(rec + value + fn::Name, units));
        }
        offset += length;
    }
}

// Checks one attribute so that its readers can use its offsets and lengths without testing them
// again. `available` is what remains of the record from `a` on; lengths and offsets are compared
// in an order that keeps each subtraction from wrapping.
void TNtfsReader::ValidateAttributeHeader(const uint8_t* a, uint64_t available, uint32_t n) const {
    if (!a || available < 16)
        Fail(fmt::format(
            "NTFS attribute header in MFT record {} is truncated. AvailableBytes={}; RequiredBytes={}.", n,
            available, 16));
    uint32_t type = Le32(a + attr::Type);
    uint32_t length = Le32(a + attr::Length);
    // Callers step forward by this length: zero would loop without end, and one above `available`
    // would leave the record.
    if (length < 16 || length > available)
        Fail(fmt::format("NTFS attribute in MFT record {} has an invalid length. Type={}; AttributeBytes={}; "
                         "AvailableBytes={}.",
                         n, TypeText(type), length, available));
    uint8_t nonResident = a[attr::NonResident];
    if (nonResident > 1)
        Fail(fmt::format(
            "NTFS attribute in MFT record {} has an invalid residency flag. Type={}; Nonresident={}.", n,
            TypeText(type), nonResident));
    uint32_t header;
    if (nonResident) {
        if (length < attr::NonResidentHeader)
            Fail(fmt::format("Nonresident NTFS attribute header in MFT record {} is truncated. Type={}; "
                             "AttributeBytes={}; RequiredBytes={}.",
                             n, TypeText(type), length, attr::NonResidentHeader));
        uint16_t runOffset = Le16(a + attr::RunListOffset);
        // At least one byte of run list must remain, since its first byte is read below.
        if (runOffset < attr::NonResidentHeader || runOffset >= length)
            Fail(fmt::format(
                "NTFS runlist in MFT record {} is outside the attribute. Type={}; RunArrayOffset={}; "
                "AttributeBytes={}.",
                n, TypeText(type), runOffset, length));
        // A last VCN of all ones marks an attribute that owns no clusters. Its sizes must then all
        // be zero and its run list must start with the terminating zero byte.
        if (Le64(a + attr::LastVcn) == ~uint64_t{0}) {
            uint64_t startingVcn = Le64(a + attr::StartingVcn);
            uint64_t allocatedSize = Le64(a + attr::AllocatedSize);
            uint64_t dataSize = Le64(a + attr::DataSize);
            uint64_t initializedSize = Le64(a + attr::InitializedSize);
            if (startingVcn != 0 || allocatedSize != 0 || dataSize != 0 || initializedSize != 0 ||
                a[runOffset] != 0)
                Fail(fmt::format(
                    "Empty nonresident NTFS attribute in MFT record {} has inconsistent metadata. "
                    "Type={}; StartingVcn={}; AllocatedBytes={}; DataBytes={}; InitializedBytes={}.",
                    n, TypeText(type), startingVcn, allocatedSize, dataSize, initializedSize));
            // The compressed size exists in the longer header only. Both the length and the run
            // list's offset must leave room for it, or the bytes read would belong to the run
            // list.
            if ((Le16(a + attr::Flags) & attr::CompressionMask) != 0 && length >= attr::CompressedHeader &&
                runOffset >= attr::CompressedHeader && Le64(a + attr::CompressedSize) != 0)
                Fail(fmt::format(
                    "Empty compressed NTFS attribute in MFT record {} has a nonzero compressed size. "
                    "Type={}; CompressedBytes={}.",
                    n, TypeText(type), Le64(a + attr::CompressedSize)));
        }
        // The attribute's name may not begin inside the header, whose size depends on residency.
        header = attr::NonResidentHeader;
    } else {
        if (length < attr::ResidentHeader)
            Fail(fmt::format("Resident NTFS attribute header in MFT record {} is truncated. Type={}; "
                             "AttributeBytes={}; RequiredBytes={}.",
                             n, TypeText(type), length, attr::ResidentHeader));
        uint16_t valueOffset = Le16(a + attr::ValueOffset);
        uint32_t valueLength = Le32(a + attr::ValueLength);
        // An empty value may sit exactly at the attribute's end: valueOffset equal to length
        // passes when valueLength is 0.
        if (valueOffset < attr::ResidentHeader || valueOffset > length || valueLength > length - valueOffset)
            Fail(fmt::format(
                "Resident NTFS attribute value in MFT record {} is outside the attribute. Type={}; "
                "ValueOffset={}; ValueBytes={}; AttributeBytes={}.",
                n, TypeText(type), valueOffset, valueLength, length));
        header = attr::ResidentHeader;
    }
    uint8_t nameLength = a[attr::NameLength];
    uint16_t nameOffset = Le16(a + attr::NameOffset);
    // The length counts UTF-16 units of two bytes: a name of 5 needs 10 bytes from its offset.
    // With a length of 0 the offset means nothing and is not checked.
    if (nameLength != 0 &&
        (nameOffset < header || nameOffset > length || length - nameOffset < 2u * nameLength))
        Fail(fmt::format(
            "NTFS attribute name in MFT record {} is outside the attribute. Type={}; NameOffset={}; "
            "NameLength={}; AttributeBytes={}.",
            n, TypeText(type), nameOffset, nameLength, length));
}

// The single step of each attribute walk here: null at the end marker, otherwise a checked
// attribute. `offset` must not exceed `length`, which holds as long as the caller advances by the
// lengths of attributes returned from here.
const uint8_t* TNtfsReader::AttributeAt(const uint8_t* attributes, uint64_t length, uint64_t offset,
                                        uint32_t n) const {
    // The end marker is a bare 4-byte type without a length, so it is recognised before a full
    // header is demanded.
    if (length - offset < 4)
        Fail(fmt::format("NTFS attribute end marker in MFT record {} is truncated.", n));
    const uint8_t* a = attributes + offset;
    if (Le32(a + attr::Type) == kTypeEnd)
        return nullptr;
    ValidateAttributeHeader(a, length - offset, n);
    return a;
}

std::string TNtfsReader::ReadAttributeName(const uint8_t* a) const {
    std::string name;
    // The attribute must have passed ValidateAttributeHeader, as nothing is tested here. The hash
    // is dropped; the text alone is returned.
    AppendNameFromUtf16(name, a + Le16(a + attr::NameOffset), a[attr::NameLength]);
    return name;
}

void TNtfsReader::ProcessAttributes(TNode& node, uint32_t n, const uint8_t* attributes, uint64_t length,
                                    uint16_t attributeNumber, int depth, TNtfsStreamList* streams,
                                    bool isMftRecord) {
    // Running into `length` without an end marker is accepted and simply ends the walk.
    for (uint64_t offset = 0; offset < length;) {
        const uint8_t* a = AttributeAt(attributes, length, offset, n);
        if (!a)
            break;
        const uint32_t type = Le32(a + attr::Type);
        // Moved on before the branches below, so that each `continue` goes to the next attribute.
        // AttributeAt has checked the length.
        offset += Le32(a + attr::Length);

        if (type == kTypeAttributeList) {
            // Its references and names are resolved in tables of the whole pass.
            LeaveToPassWhenAhead();
            node.HasAttributeList |= kAttributeListPresent;
            // Done for a resident list in the base record. A nonresident one has to be read from
            // disk first, and ReadNonResidentAttributeList registers its references then.
            if (!isMftRecord && attributeNumber == 0xFFFF && a[attr::NonResident] == 0)
                RegisterAttributeListDataReferences(node, a + Le16(a + attr::ValueOffset),
                                                    Le32(a + attr::ValueLength));
            continue;
        }
        // In an extension record, an attribute list entry asks for one attribute by its number;
        // the others belong to other entries and would be counted twice.
        if (attributeNumber != 0xFFFF && attributeNumber != Le16(a + attr::Number))
            continue;
        if (a[attr::NonResident]) {
            ProcessNonResidentAttribute(node, n, a, type, streams, isMftRecord);
            continue;
        }
        const uint8_t* value = a + Le16(a + attr::ValueOffset);
        uint32_t valueLength = Le32(a + attr::ValueLength);
        if (type == kTypeStandardInformation) {
            if (valueLength < si::MinimumValue)
                Fail(fmt::format(
                    "NTFS STANDARD_INFORMATION value in MFT record {} is truncated. ValueBytes={}; "
                    "RequiredBytes={}.",
                    n, valueLength, si::MinimumValue));
            node.dwAttributes |= Le32(value + si::FileAttributes);
            // The table may be shorter than the record number, so the times of such a record are
            // not kept.
            if ((fRetrieveMode & rmStandardInformation) && n < fStandardInformations.size())
                fStandardInformations[n] =
                    TStandardInformation(Le64(value + si::CreationTime), Le64(value + si::LastAccessTime),
                                         Le64(value + si::ChangeTime));
        } else if (type == kTypeFileName) {
            ProcessFileNameValue(node, n, value, valueLength);
        } else if (IsUnnamedData(type, a)) {
            // Evidence bits gather what was seen, apart from the sizes, which later attributes may
            // change.
            node.DataAttributeEvidence |= kEvidenceResidentUnnamed;
            node.HasDataAttribute = kDataAttributeInRecord;
            // Replaces a size taken earlier from a FILE_NAME. A value of 0 is a real answer too:
            // HasDataAttribute keeps a later FILE_NAME from filling it in.
            node.Size = valueLength;
            // Resident data occupies no clusters, attribute list or not.
            if (node.AllocationSizeSource != kAllocationUndeterminable) {
                node.AllocatedSize = 0;
                node.AllocationSizeSource = kAllocationResident;
            }
        }
    }

    // Only a base record's own lists are followed: a list met in an
    // extension record would lead back to records already being read.
    if (depth == 0 && (node.HasAttributeList & kAttributeListPresent))
        FollowAttributeLists(node, n, attributes, length, depth, streams, isMftRecord);

    // Extension records reached through an attribute list belong to the same
    // directory: it counts once, from its base record.
    if (depth == 0 && node.IsDirectory()) {
        // Held aside, because TakeDecodedRecord adds it when the pass accepts the record. If the
        // pass decodes the record itself, it counts the folder then.
        if (tAhead)
            ++tAhead->Folders;
        else
            ++fNumFolders;
    }
    // Run lists counted before the list was known may miss extents kept elsewhere.
    if (node.HasAttributeList != 0 && node.AllocationSizeSource == kAllocationRunClusters)
        node.AllocationSizeSource = kAllocationNone;
}

// Takes one name of the file: checks it, records it as a link, and makes it the node's main name
// if it is better than the one held. A file commonly has several, such as a long name and its DOS
// short name.
void TNtfsReader::ProcessFileNameValue(TNode& node, uint32_t n, const uint8_t* value, uint32_t valueLength) {
    if (valueLength < fn::MinimumValue)
        Fail(fmt::format(
            "NTFS FILE_NAME value in MFT record {} is truncated. ValueBytes={}; RequiredBytes={}.", n,
            valueLength, fn::MinimumValue));
    uint8_t nameLength = value[fn::NameLength];
    // Two bytes per unit: a name of 8 needs 16 bytes past the fixed part. The previous check keeps
    // the subtraction from wrapping.
    if (2u * nameLength > valueLength - fn::MinimumValue)
        Fail(fmt::format(
            "NTFS FILE_NAME text in MFT record {} is outside the value. NameLength={}; ValueBytes={}.", n,
            nameLength, valueLength));
    // Node indices are 32-bit. Dropping the upper 16 bits of the parent's number would attach the
    // file to an unrelated folder.
    if (Le16(value + fn::ParentHigh) != 0)
        Fail("48 bits inode are not supported to reduce memory footprint.");
    TNtfsFileNameLink link;
    link.ParentNodeIndex = Le32(value + fn::ParentLow);
    link.ParentSequenceNumber = Le16(value + fn::ParentSequence);
    // Only the root directory is its own parent.
    if (link.ParentNodeIndex == n && n != kRootDirectoryRecord)
        Fail(fmt::format("NTFS FILE_NAME in MFT record {} names the record as its own parent.", n));
    // Decoded ahead, the name goes after the block's others, uninterned.
    std::string& text = tAhead ? tAhead->Block.NameText : fNameScratch;
    // The pass reuses one scratch string from its start. Ahead, the text must be kept until the
    // block is interned, so the name is appended.
    const size_t offset = tAhead ? text.size() : 0;
    text.resize(offset);
    const uint64_t hash = AppendNameFromUtf16(text, value + fn::Name, nameLength);
    // Taken after the append, which may move the string's buffer, and valid until the text changes
    // again.
    const std::string_view name = std::string_view(text).substr(offset);
    // A name is one path component: "/" or NUL in it, "." or ".." (except
    // the root's own ".") would reach outside the folder it is listed in.
    if (!IsValidEntryName(name) && !(n == kRootDirectoryRecord && name == "."))
        Fail(fmt::format("NTFS FILE_NAME in MFT record {} is not a valid name.", n));
    link.NameIndex = tAhead ? tAhead->KeepName(offset, hash) : InternName(name, hash);
    link.NameType = value[fn::Namespace];
    // NTFS has no hard links to directories, so further names of a directory are not kept as
    // links.
    if (!node.IsDirectory()) {
        // Placeholder numbers tell names apart as interning does, or keep
        // apart two equal names: then the pass decides.
        if (tAhead && LinkNeedsTable(node, link)) {
            // A flag instead of an exception: the rest of the record is still decoded, and
            // DecodeBlockAhead then discards the result.
            tAhead->LeftForPass = true;
            return;
        }
        RecordFileNameLink(node, link);
    }
    // The first name is taken, a DOS name gives way to whatever follows, and a Win32 name replaces
    // any other kind. So "PROGRA~1" followed by "Program Files" ends as the long name, and in the
    // opposite order the long name stays. Parent and name change together, as links may lie in
    // different folders.
    if (node.NameIndex == 0 || node.FileNameNamespace == kNamespaceDos ||
        (link.NameType == kNamespaceWin32 && node.FileNameNamespace != kNamespaceWin32)) {
        node.ParentNodeIndex = link.ParentNodeIndex;
        node.ParentSequenceNumber = link.ParentSequenceNumber;
        node.NameIndex = link.NameIndex;
        node.FileNameNamespace = link.NameType;
    }
    // FILE_NAME sizes go stale: the DATA attribute decides once it was seen.
    if (node.HasDataAttribute != kDataAttributeNone)
        return;
    if (node.Size == 0)
        node.Size = Le64(value + fn::DataSize);
    // The Win32 entry's figure is preferred; another name's is used while there is none.
    if (link.NameType == kNamespaceWin32 || node.AllocationSizeSource == kAllocationNone) {
        node.AllocatedSize = Le64(value + fn::AllocatedSize);
        node.AllocationSizeSource = kAllocationFileName;
    }
}

// Handles one extent of an attribute stored in clusters. For unnamed DATA it takes the size from
// the first extent's header and the allocation from the run list or, with an attribute list, from
// the header. It also feeds `streams` when the caller wants them.
void TNtfsReader::ProcessNonResidentAttribute(TNode& node, uint32_t n, const uint8_t* a, uint32_t type,
                                              TNtfsStreamList* streams, bool isMftRecord) {
    const uint64_t k = fDiskInfo.BytesPerCluster;
    const bool unnamedData = IsUnnamedData(type, a);
    const bool namedData = type == kTypeData && !unnamedData;
    const uint64_t startingVcn = Le64(a + attr::StartingVcn);
    // A heavily fragmented attribute is split into extents. The sizes in the header are meaningful
    // in the one that starts at VCN 0.
    const bool firstExtent = startingVcn == 0;
    const uint64_t dataSize = Le64(a + attr::DataSize);
    const bool compressionBits = (Le16(a + attr::Flags) & attr::CompressionMask) != 0;
    // Either mark will do. The compression bits alone decide whether the header has a compressed
    // size field, which ApplyCompressedSizeField tests for itself.
    const bool compressed = compressionBits || node.Attributes.Contains(TAttributes::Compressed);

    if (namedData)
        node.DataAttributeEvidence |= kEvidenceNonResidentNamed;
    if (unnamedData) {
        node.DataAttributeEvidence |= kEvidenceNonResidentUnnamed;
        if (firstExtent)
            node.DataAttributeEvidence |= kEvidenceFirstUnnamedExtent;
    }
    if (unnamedData && firstExtent && node.HasDataAttribute == kDataAttributeNone) {
        node.HasDataAttribute = kDataAttributeInRecord;
        // The DATA attribute is authoritative over a FILE_NAME copy of the sizes.
        node.Size = dataSize;
        if (node.CompressedSize == 0 && compressed)
            ApplyCompressedSizeField(node, n, a);
        // With an attribute list, more extents may lie in other records, so counting the runs here
        // would give too little. The header covers the whole attribute.
        if (node.HasAttributeList != 0 && node.AllocationSizeSource != kAllocationUndeterminable)
            node.AllocationSizeSource = HeaderAllocationSource(a, node.AllocatedSize);
    }

    const uint8_t* runs = a + Le16(a + attr::RunListOffset);
    // Everything from the run list's offset to the attribute's end. Validation left at least one
    // byte.
    const size_t runsLength = Le32(a + attr::Length) - Le16(a + attr::RunListOffset);
    const uint64_t lastVcn = Le64(a + attr::LastVcn);
    bool decoded = false;
    uint64_t clusters = 0;
    if (streams) {
        int32_t nameIndex = a[attr::NameLength] == 0 ? 0 : InternName(ReadAttributeName(a));
        // A later extent of the MFT's own data has no size to offer. The stream is then created
        // with 0, and the first extent fills it in whenever it arrives.
        bool laterMftExtent = isMftRecord && !firstExtent;
        // Extents of one attribute share type and name, so their fragments gather in one stream.
        TNtfsStream* stream = FindStream(*streams, type, nameIndex);
        if (!stream) {
            streams->push_back(std::make_unique<TNtfsStream>(nameIndex, type, laterMftExtent ? 0 : dataSize));
            stream = streams->back().get();
        } else if (stream->Size == 0 && !laterMftExtent) {
            stream->Size = dataSize;
        }
        if (isMftRecord || (fRetrieveMode & rmRunFragments)) {
            decoded = DecodeRunList(node, n, stream, runs, runsLength, startingVcn, lastVcn, clusters);
            // The MFT's extents are met in the order they are found, while its fragments are
            // wanted in order.
            if (isMftRecord)
                SortStreamFragments(*stream);
        } else if (fRetrieveMode & rmRunAllocation) {
            // A null stream asks for the cluster count without keeping the fragments.
            decoded = DecodeRunList(node, n, nullptr, runs, runsLength, startingVcn, lastVcn, clusters);
        }
    } else if (fRetrieveMode & rmRunAllocation) {
        decoded = DecodeRunList(node, n, nullptr, runs, runsLength, startingVcn, lastVcn, clusters);
    }

    if (decoded && type == kTypeData) {
        node.DataAttributeEvidence |= unnamedData ? kEvidenceUnnamedRunsDecoded : kEvidenceNamedRunsDecoded;
        if (clusters != 0)
            node.DataAttributeEvidence |=
                unnamedData ? kEvidenceUnnamedRunsAllocated : kEvidenceNamedRunsAllocated;
    }
    // The allocation was asked for but the runs gave no answer. The mark is final: the branches
    // that set an allocation leave it standing.
    if (!decoded && (fRetrieveMode & (rmRunAllocation | rmRunFragments)) && unnamedData)
        node.AllocationSizeSource = kAllocationUndeterminable;
    if (decoded && node.HasAttributeList == 0 && unnamedData) {
        // Tested by division, as the product itself could wrap.
        if (clusters > UINT64_MAX / k)
            Fail("NTFS file allocation overflow");
        uint64_t bytes = clusters * k;
        // The first extent sets the total and later ones add to it: 10 clusters of 4096 give
        // 40960, and a further extent of 5 makes it 61440.
        if (firstExtent && node.AllocationSizeSource != kAllocationUndeterminable) {
            node.AllocatedSize = bytes;
            node.AllocationSizeSource = kAllocationRunClusters;
        } else if (!firstExtent && node.AllocationSizeSource == kAllocationRunClusters) {
            if (node.AllocatedSize > UINT64_MAX - bytes)
                Fail("NTFS file allocation overflow");
            node.AllocatedSize += bytes;
        } else {
            // A later extent without a counted first one would yield a partial total, so none is
            // claimed.
            node.AllocationSizeSource = kAllocationUndeterminable;
        }
    }
    // A substitute for when the header gave no usable compressed size. The clusters really
    // allocated are the compressed size, provided they do not exceed the volume.
    if (decoded && unnamedData && firstExtent && node.CompressedSizeSource == kCompressedSizeNone &&
        compressed && clusters != 0 && k != 0 && clusters <= fDiskInfo.TotalClusters &&
        clusters * k <= fDiskInfo.TotalClusters * k) {
        node.CompressedSize = clusters * k;
        node.CompressedSizeSource = kCompressedSizeRunClusters;
    }
}

uint8_t TNtfsReader::HeaderAllocationSource(const uint8_t* a, uint64_t& allocatedSize) const {
    const uint64_t k = fDiskInfo.BytesPerCluster;
    // Written even when the result is kAllocationUndeterminable, so the caller must go by the
    // returned source and not by the number.
    allocatedSize = Le64(a + attr::AllocatedSize);
    // For compressed and sparse data this field includes ranges without clusters, so it would
    // overstate the space in use.
    const bool plain = (Le16(a + attr::Flags) & (attr::CompressionMask | attr::FlagSparse)) == 0;
    // A real allocation is whole clusters and fits the volume: with 4096-byte clusters 40960
    // passes and 40961 does not.
    return plain && k != 0 && allocatedSize % k == 0 && allocatedSize / k <= fDiskInfo.TotalClusters
               ? kAllocationExtensionHeader
               : kAllocationUndeterminable;
}

// Takes the compressed size from the header if it is there and plausible. Otherwise the node is
// left unchanged, the rejection is counted, and ProcessNonResidentAttribute may fall back on the
// run list.
void TNtfsReader::ApplyCompressedSizeField(TNode& node, uint32_t n, const uint8_t* a) {
    const uint64_t k = fDiskInfo.BytesPerCluster;
    const uint16_t flags = Le16(a + attr::Flags);
    const uint32_t length = Le32(a + attr::Length);
    const uint16_t runOffset = Le16(a + attr::RunListOffset);
    const uint64_t dataSize = Le64(a + attr::DataSize);
    if ((flags & attr::CompressionMask) != 0 && length >= attr::CompressedHeader &&
        runOffset >= attr::CompressedHeader) {
        uint64_t v = Le64(a + attr::CompressedSize);
        uint64_t w = fDiskInfo.TotalClusters * k;
        // The size must be nonzero, no larger than the volume and whole clusters: 65536 passes
        // with 4096-byte clusters as 16 of them.
        if (v != 0 && v <= w && k != 0 && v % k == 0) {
            node.CompressedSize = v;
            node.CompressedSizeSource = kCompressedSizeHeaderField;
            return;
        }
        // Before the counter, which the threads would otherwise share. A good field above needs no
        // shared state and can be decoded ahead.
        LeaveToPassWhenAhead();
        // The first five rejections, of both kinds together, are logged; later ones are just
        // counted, so a damaged volume does not flood the log.
        if (++fRejectedCompressedSizeFields <= 5)
            LogDiagnostic("MftReader",
                          fmt::format("{}; Rejected compressed size. Reason=\"invalid-allocation\"; "
                                      "Node={}; CompressedSize={}; VolumeSize={}; DataSize={}; "
                                      "BytesPerCluster={}",
                                      DrivePrefix(), n, v, w, dataSize, k));
        return;
    }
    // Reached when the header has no such field, also when the node is marked compressed but this
    // attribute carries no compression bits.
    LeaveToPassWhenAhead();
    if (++fRejectedCompressedSizeFields <= 5)
        LogDiagnostic("MftReader",
                      fmt::format("{}; Rejected compressed size. Reason=\"missing-field\"; Node={}; "
                                  "Flags=0x{:04X}; AttributeLength={}; RunArrayOffset={}; DataSize={}",
                                  DrivePrefix(), n, flags, length, runOffset, dataSize));
}

// The second pass over a base record: its attribute lists.
void TNtfsReader::FollowAttributeLists(TNode& node, uint32_t n, const uint8_t* attributes, uint64_t length,
                                       int depth, TNtfsStreamList* streams, bool isMftRecord) {
    // Looked up before the lists are followed, when the base record's own extents are already in.
    // The pointer survives later additions to the list, which holds its streams by unique_ptr.
    if (isMftRecord && !fMftDataStream && streams)
        fMftDataStream = FindStream(*streams, kTypeData);
    for (uint64_t offset = 0; offset < length;) {
        const uint8_t* a = AttributeAt(attributes, length, offset, n);
        if (!a)
            break;
        offset += Le32(a + attr::Length);
        if (Le32(a + attr::Type) != kTypeAttributeList)
            continue;
        if (a[attr::NonResident]) {
            ReadNonResidentAttributeList(node, n, a, depth, streams, isMftRecord);
            continue;
        }
        const uint8_t* value = a + Le16(a + attr::ValueOffset);
        uint32_t valueLength = Le32(a + attr::ValueLength);
        // With fAttributeLists set, an ordinary record's names wait until after the pass. The
        // MFT's list cannot wait, and without the queue nothing can. The greater depth keeps lists
        // in extension records from being followed in turn.
        if (isMftRecord || !fAttributeLists)
            ProcessAttributeList(node, value, valueLength, depth + 1, streams, isMftRecord);
        else
            AddPendingFileNameAttributeList(n, value, valueLength);
    }
}

// A list too long for its record. The MFT's own is followed at once; an
// ordinary record's is handled like a resident one: its DATA references are
// registered and its FILE_NAME entries resolved after the pass.
void TNtfsReader::ReadNonResidentAttributeList(TNode& node, uint32_t n, const uint8_t* a, int depth,
                                               TNtfsStreamList* streams, bool isMftRecord) {
    const uint8_t* runs = a + Le16(a + attr::RunListOffset);
    const size_t runsLength = Le32(a + attr::Length) - Le16(a + attr::RunListOffset);
    const uint64_t dataSize = Le64(a + attr::DataSize);
    // Both failures are raised as Exception. What that means is decided below: fatal for the MFT,
    // tolerated for an ordinary record.
    auto read = [&] {
        // A list never grows past 256 KiB; a larger size is damage, and would
        // be allocated in full before its runs are read.
        if (dataSize > kMaxAttributeListBytes)
            Fail(fmt::format("NTFS ATTRIBUTE_LIST data in MFT record {} is too large. DataBytes={}; "
                             "MaximumBytes={}.",
                             n, dataSize, kMaxAttributeListBytes));
        std::vector<uint8_t> data = ReadNonResidentData(runs, runsLength, Le64(a + attr::StartingVcn),
                                                        Le64(a + attr::LastVcn), 0, dataSize);
        // A shorter list would end in the middle of its entries, so it is refused as a whole.
        if (data.size() < dataSize)
            Fail(fmt::format(
                "NTFS ATTRIBUTE_LIST data in MFT record {} is truncated. DataBytes={}; ReadBytes={}.", n,
                dataSize, data.size()));
        return data;
    };
    if (isMftRecord) {
        // Not caught here: without its own list the MFT's extents would be incomplete, and records
        // would be missing from the scan.
        std::vector<uint8_t> data = read();
        if (dataSize != 0)
            ProcessAttributeList(node, data.data(), dataSize, depth + 1, streams, isMftRecord);
        return;
    }
    std::vector<uint8_t> data;
    try {
        data = read();
    } catch (const EInOutError&) {
        // A failing read concerns the device and not this one record, so it ends the work instead
        // of skipping the node.
        throw;
    } catch (const Exception& e) {
        // An unreadable list leaves the record's own attributes standing; the
        // names it lists may be missing.
        RecordSkippedNode(n, node, e.Message());
        // The record claims more links than names were found, say 3 against 2, so some names stood
        // in the unread list. With equal counts nothing is known to be missing and no mark is set.
        if (node.LinkCount > GetFileNameLinkCount(node))
            node.HasAttributeList |= kAttributeListNotRead;
        return;
    }
    if (dataSize == 0)
        return;
    // Done here because ProcessAttributes registers resident lists alone; without it the DATA
    // extents named in this list would go unnoticed.
    RegisterAttributeListDataReferences(node, data.data(), dataSize);
    if (fAttributeLists)
        AddPendingFileNameAttributeList(n, data.data(), dataSize);
    else
        ProcessAttributeList(node, data.data(), dataSize, depth + 1, streams, isMftRecord);
}

} // namespace bh
