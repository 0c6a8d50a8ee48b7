// Attributes kept in extension records: the unnamed DATA sizes matched after
// the pass, the file names read from kept extension records, and the MFT's
// own attribute list followed at once.

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader.h"

#include <fmt/format.h>

namespace bh {

using namespace ntfs;

namespace {

[[noreturn]] void Fail(std::string message) {
    throw Exception(std::move(message));
}

// The record number is 48 bits wide: 32 low bits and 16 high ones. With a low part of 5 and a high
// part of 1 it is 4294967301, so callers compare it with UINT32_MAX before using it as a 32-bit
// key.
uint64_t EntryRecordNumber(const uint8_t* entry) {
    return Le32(entry + al::RecordLow) | (uint64_t{Le16(entry + al::RecordHigh)} << 32);
}

// The name of an entry lies inside it.
bool EntryNameInside(const uint8_t* entry, uint16_t entryLength) {
    // The length counts UTF-16 characters, two bytes each. An entry of 40 bytes with its name at
    // offset 32 has 8 bytes left, so 4 characters fit and 5 are refused. The offset is compared
    // with the entry length first, as the subtraction would otherwise go negative and turn into a
    // huge unsigned value.
    uint8_t nameLength = entry[al::NameLength];
    uint8_t nameOffset = entry[al::NameOffset];
    return nameLength == 0 || (nameOffset >= al::MinimumEntry && nameOffset <= entryLength &&
                               static_cast<unsigned>(entryLength - nameOffset) >= 2u * nameLength);
}

// Reads the header fields without checking that they are there: the caller must have made sure of
// record::MinimumHeader bytes. Both outputs are set before the checks, so a caller can report them
// after a false. On true, 0 < first < inUse <= size holds, which makes `inUse - first` a valid
// attribute length.
bool ValidFileHeader(const uint8_t* rec, uint64_t size, uint32_t& inUse, uint16_t& first) {
    inUse = Le32(rec + record::BytesInUse);
    uint32_t allocated = Le32(rec + record::BytesAllocated);
    first = Le16(rec + record::FirstAttribute);
    return inUse >= record::MinimumHeader && inUse <= size && allocated >= inUse && allocated <= size &&
           first >= record::MinimumHeader && first < inUse;
}

} // namespace

// Notes which extension records the list names as holder of the unnamed DATA attribute's start,
// keyed by extension record number. ResolveAttributeListData later joins these with the candidates
// from ProcessExtensionRecord. The list is walked twice: the first walk only validates, so that a
// malformed list throws before any reference has been added.
void TNtfsReader::RegisterAttributeListDataReferences(const TNode& node, const uint8_t* value,
                                                      uint64_t length) {
    if (!value || !fAttributeLists)
        return;
    const uint32_t m = node.NodeIndex;
    for (uint64_t offset = 0; offset < length;) {
        const uint8_t* e = value + offset;
        uint64_t left = length - offset;
        if (left < 4)
            Fail(fmt::format("NTFS ATTRIBUTE_LIST value in MFT record {} has a truncated entry header.", m));
        // The end marker may be just its four type bytes, so it is looked for before a full entry
        // is required.
        if (Le32(e + al::Type) == kTypeEnd)
            break;
        if (left < al::MinimumEntry)
            Fail(fmt::format("NTFS ATTRIBUTE_LIST value in MFT record {} has a truncated entry.", m));
        uint16_t entryLength = Le16(e + al::Length);
        if (entryLength < al::MinimumEntry || entryLength > left)
            Fail(fmt::format("NTFS ATTRIBUTE_LIST value in MFT record {} has an invalid entry length.", m));
        if (!EntryNameInside(e, entryLength))
            Fail(fmt::format("NTFS ATTRIBUTE_LIST name in MFT record {} is outside the entry.", m));
        offset += entryLength;
    }
    auto& references = fAttributeLists->AttributeListDataReferences;
    for (uint64_t offset = 0; offset + al::MinimumEntry <= length;) {
        const uint8_t* e = value + offset;
        if (Le32(e + al::Type) == kTypeEnd)
            break;
        uint16_t entryLength = Le16(e + al::Length);
        if (entryLength < al::MinimumEntry || entryLength > length - offset)
            break;
        offset += entryLength;
        // Only the extent starting at VCN 0 carries the attribute's sizes, so later extents are
        // passed over, as are named streams. Extension records are keyed by 32 bits, hence the
        // entry's high part has to be 0.
        if (Le32(e + al::Type) != kTypeData || e[al::NameLength] != 0 || Le64(e + al::StartingVcn) != 0 ||
            Le16(e + al::RecordHigh) != 0)
            continue;
        uint32_t x = Le32(e + al::RecordLow);
        // An attribute in the base record itself needs no matching.
        if (x == m)
            continue;
        TAttributeListDataReference reference{m, node.SequenceNumber, Le16(e + al::RecordSequence),
                                              Le16(e + al::AttributeNumber), false};
        auto [it, added] = references.try_emplace(x, reference);
        // The same reference found twice is harmless. One that differs in any field leaves the
        // first in place but marks it ambiguous, and ResolveAttributeListData then accepts no
        // candidate for that extension record.
        if (!added) {
            TAttributeListDataReference& stored = it->second;
            if (stored.BaseNodeIndex != reference.BaseNodeIndex ||
                stored.BaseSequenceNumber != reference.BaseSequenceNumber ||
                stored.ExtensionSequenceNumber != reference.ExtensionSequenceNumber ||
                stored.AttributeNumber != reference.AttributeNumber)
                stored.Ambiguous = true;
        }
    }
}

// Keeps a copy of the list, so the caller's buffer may be reused. Lists of one record must be
// added one after another: ResolvePendingFileNameAttributeLists handles only neighbouring entries
// together.
void TNtfsReader::AddPendingFileNameAttributeList(uint32_t n, const uint8_t* value, uint64_t length) {
    if (fAttributeLists && value && length != 0)
        fAttributeLists->PendingFileNameAttributeLists.push_back(
            {n, std::vector<uint8_t>(value, value + length)});
}

// Collects what an extension record offers its base: a copy of the whole record if it holds a
// FILE_NAME, and a candidate for the unnamed DATA sizes. True is returned only when a candidate
// was stored; a record kept just for its names gives false. The bytes must already be fixed up, as
// ReadMftRecord returns the kept copy as it is.
bool TNtfsReader::ProcessExtensionRecord(const uint8_t* rec, uint64_t recordBytes, uint32_t n) {
    if (!rec || recordBytes < record::MinimumHeader)
        return false;
    if (Le32(rec) != kFileSignature || (Le16(rec + record::Flags) & record::FlagInUse) == 0)
        return false;
    uint32_t inUse;
    uint16_t first;
    if (!ValidFileHeader(rec, recordBytes, inUse, first))
        Fail(fmt::format(
            "NTFS FILE extension record {} has an invalid header. AttributeOffset={}; BytesInUse={}; "
            "BytesAllocated={}; RecordBytes={}.",
            n, first, inUse, Le32(rec + record::BytesAllocated), recordBytes));
    // A base reference of 0 is what a base record carries. Extension records of record 0, the MFT
    // itself, are passed over here too.
    if (Le16(rec + record::BaseRecordHigh) != 0 || Le32(rec + record::BaseRecordLow) == 0)
        return false;
    ++fAttributeListExtensionRecordCount;
    const uint32_t base = Le32(rec + record::BaseRecordLow);
    if (base >= fNodes.size())
        return false;
    const uint16_t baseSequence = Le16(rec + record::BaseSequenceNumber);
    const TNode& baseNode = fNodes[base];
    const bool matched = baseNode.NodeIndex == base && baseNode.SequenceNumber == baseSequence;
    // The base has not been stored under this sequence number and does not come before this
    // record, so the pass may still reach it.
    if (!matched && base >= n)
        ++fAttributeListExtensionBeforeBaseCount;
    // With an unknown base the sizes are collected in any case, since it cannot be told yet
    // whether they are needed. A known base needs them only if it has an attribute list and found
    // no unnamed DATA in its own record.
    const bool collectData =
        !matched || (baseNode.HasAttributeList != 0 && baseNode.HasDataAttribute != kDataAttributeInRecord);

    TAttributeListDataCandidate candidate;
    bool foundData = false;
    bool sawFileName = false;
    for (uint64_t offset = first; offset < inUse;) {
        const uint8_t* a = AttributeAt(rec, inUse, offset, n);
        if (!a)
            break;
        const uint32_t type = Le32(a + attr::Type);
        offset += Le32(a + attr::Length);
        if (type == kTypeFileName)
            sawFileName = true;
        if (!collectData || type != kTypeData || a[attr::NameLength] != 0)
            continue;
        if (a[attr::NonResident] == 0) {
            // A second unnamed DATA start in the same record leaves the first one's sizes in place
            // and marks the candidate ambiguous. The evidence of both is still combined.
            if (foundData) {
                candidate.Ambiguous = true;
            } else {
                foundData = true;
                candidate.Size = Le32(a + attr::ValueLength);
                candidate.AllocatedSize = 0;
                candidate.AllocationSizeSource = kAllocationResident;
                candidate.AttributeNumber = Le16(a + attr::Number);
            }
            candidate.Evidence |= kEvidenceResidentUnnamed;
        } else if (Le64(a + attr::StartingVcn) == 0) {
            if (foundData) {
                candidate.Ambiguous = true;
            } else {
                foundData = true;
                candidate.Size = Le64(a + attr::DataSize);
                candidate.AttributeNumber = Le16(a + attr::Number);
                candidate.AllocationSizeSource = HeaderAllocationSource(a, candidate.AllocatedSize);
            }
            candidate.Evidence |= kEvidenceNonResidentUnnamed | kEvidenceFirstUnnamedExtent;
        }
    }
    // Kept by its own record number, the key ReadMftRecord looks up when the base's list is
    // followed.
    if (sawFileName && fAttributeLists) {
        if (recordBytes > 2147483647)
            Fail(fmt::format("NTFS FILE extension record {} is too large to cache.", n));
        fAttributeLists->AttributeListFileNameRecords[n].assign(rec, rec + recordBytes);
    }
    // Checked before the candidate is stored, so sizes that make the check throw never reach the
    // later matching.
    if (foundData)
        CheckNodeSizes(candidate.Size, candidate.AllocatedSize, n);
    if (foundData && fAttributeLists) {
        candidate.BaseNodeIndex = base;
        candidate.BaseSequenceNumber = baseSequence;
        candidate.ExtensionNodeIndex = n;
        candidate.ExtensionSequenceNumber = Le16(rec + record::SequenceNumber);
        fAttributeLists->AttributeListDataCandidates[n] = candidate;
        return true;
    }
    return false;
}

// Follows the list's entries into their extension records and merges the attributes found there
// into `node`. Unlike RegisterAttributeListDataReferences it validates each entry just before
// using it, so an exception can leave `node` partly changed; a caller that goes on afterwards
// should pass a copy.
void TNtfsReader::ProcessAttributeList(TNode& node, const uint8_t* data, uint64_t length, int depth,
                                       TNtfsStreamList* streams, bool isMftRecord) {
    if (!data || length == 0)
        return;
    // ProcessAttributes is called below with depth + 1, so lists that lead to one another would
    // recurse without this bound.
    if (depth > 1000)
        Fail("Error: infinite attribute loop, the MFT may be corrupt.");
    const uint32_t m = node.NodeIndex;
    uint32_t unresolved = 0;
    for (uint64_t offset = 0; offset < length;) {
        const uint8_t* e = data + offset;
        uint64_t left = length - offset;
        if (left < 4)
            Fail(fmt::format("NTFS ATTRIBUTE_LIST entry for MFT record {} has a truncated header.", m));
        uint32_t type = Le32(e + al::Type);
        if (type == kTypeEnd)
            break;
        if (left < al::MinimumEntry)
            Fail(fmt::format("NTFS ATTRIBUTE_LIST entry for MFT record {} is truncated. AvailableBytes={}; "
                             "RequiredBytes={}.",
                             m, left, al::MinimumEntry));
        uint16_t entryLength = Le16(e + al::Length);
        if (entryLength < al::MinimumEntry || entryLength > left)
            Fail(fmt::format(
                "NTFS ATTRIBUTE_LIST entry for MFT record {} has an invalid length. EntryBytes={}; "
                "AvailableBytes={}.",
                m, entryLength, left));
        if (!EntryNameInside(e, entryLength))
            Fail(
                fmt::format("NTFS ATTRIBUTE_LIST name for MFT record {} is outside the entry. NameOffset={}; "
                            "NameLength={}; EntryBytes={}.",
                            m, e[al::NameOffset], e[al::NameLength], entryLength));
        offset += entryLength;

        const uint64_t x = EntryRecordNumber(e);
        // For ordinary files only FILE_NAME entries are followed, as DATA sizes are matched
        // separately; for the MFT's own record every type is.
        if (x == m || !(isMftRecord || type == kTypeFileName))
            continue;
        bool resolved = false;
        // The range check comes before the cast: record 4294967301 would otherwise be looked up as
        // record 5.
        const bool cached =
            x <= UINT32_MAX && fAttributeLists &&
            fAttributeLists->AttributeListFileNameRecords.count(static_cast<uint32_t>(x)) != 0;
        if (fMftDataStream || cached) {
            std::vector<uint8_t> rec = ReadMftRecord(x);
            if (!rec.empty()) {
                resolved = true;
                if (rec.size() < record::MinimumHeader)
                    Fail(fmt::format("NTFS ATTRIBUTE_LIST extension record {} has a truncated FILE header.",
                                     x));
                uint32_t inUse;
                uint16_t first;
                if (Le32(rec.data()) != kFileSignature ||
                    !ValidFileHeader(rec.data(), rec.size(), inUse, first))
                    Fail(fmt::format("NTFS ATTRIBUTE_LIST extension record {} has an invalid FILE header.",
                                     x));
                bool inUseFlag = (Le16(rec.data() + record::Flags) & record::FlagInUse) != 0;
                // The record may have been reused since the list was written. It is taken only if
                // it is in use, has the sequence number the entry expects, and points back to this
                // base with the base's current sequence number. A record that fails this is
                // skipped but still counts as resolved, because it could be read.
                if (inUseFlag && Le16(rec.data() + record::SequenceNumber) == Le16(e + al::RecordSequence) &&
                    Le32(rec.data() + record::BaseRecordLow) == m &&
                    Le16(rec.data() + record::BaseRecordHigh) == 0 &&
                    Le16(rec.data() + record::BaseSequenceNumber) == node.SequenceNumber)
                    ProcessAttributes(node, m, rec.data() + first, inUse - first,
                                      Le16(e + al::AttributeNumber), depth + 1, streams, isMftRecord);
            }
        }
        // Nothing could be read. The flag records on the node that its names may be incomplete.
        if (!resolved) {
            ++unresolved;
            if (type == kTypeFileName)
                node.HasAttributeList |= kAttributeListFileNameUnread;
        }
    }
    if (isMftRecord && unresolved != 0)
        LogDiagnostic("MftReader", fmt::format("{}; MFT AttributeList unresolved references={}",
                                               DrivePrefix(), unresolved));
}

// Returns a copy of the record, from the kept extension records if it is there, otherwise from
// disk through the MFT's fragments. An empty vector means it is not available, which callers treat
// as unresolved; impossible geometry or offsets throw.
std::vector<uint8_t> TNtfsReader::ReadMftRecord(uint64_t x) {
    if (x <= UINT32_MAX && fAttributeLists) {
        auto it = fAttributeLists->AttributeListFileNameRecords.find(static_cast<uint32_t>(x));
        if (it != fAttributeLists->AttributeListFileNameRecords.end())
            return it->second;
    }
    if (fReadMftRecordFromCacheOnly || !fMftDataStream)
        return {};
    const uint64_t k = fDiskInfo.BytesPerCluster;
    const uint64_t r = fDiskInfo.BytesPerMftRecord;
    if (k == 0)
        Fail("NTFS cluster size is invalid");
    // Rules out a division by zero and an overflow of x * r below.
    if (r == 0 || x > UINT64_MAX / r)
        Fail("MFT record byte offset overflow");
    ValidateStreamFragmentMap(fMftDataStream, "MFT $DATA", false, 0);
    const uint64_t o = x * r;
    const TFragment* found = nullptr;
    for (const TFragment& f : fMftDataStream->GetFragments()) {
        // Keeps the products in the containment test below from wrapping, which could make a wrong
        // fragment match.
        if (f.Vcn > UINT64_MAX / k || f.NextVcn > UINT64_MAX / k)
            Fail("MFT fragment byte range overflow");
        if (o > UINT64_MAX - r)
            Fail("MFT record byte range overflow");
        // The whole record must lie in one fragment that has disk clusters. With 4096-byte
        // clusters and 1024-byte records, record 20 starts at byte 20480; a fragment of VCN 4 to 8
        // covers bytes 16384 to 32768 and holds it.
        if (f.Lcn != kSparseLcn && f.Vcn < f.NextVcn && f.Vcn * k <= o && f.NextVcn * k >= o + r) {
            found = &f;
            break;
        }
    }
    if (!found)
        return {};
    if (found->Lcn > UINT64_MAX / k)
        Fail("MFT fragment disk offset overflow");
    if (found->Lcn * k > UINT64_MAX - (o - found->Vcn * k))
        Fail("MFT record disk offset overflow");
    if (r > UINT32_MAX)
        Fail("MFT record is too large to read");
    std::vector<uint8_t> rec(r);
    // Continuing the example with LCN 1000: 4096000 + 20480 - 16384 = 4100096. The sum before the
    // subtraction may wrap, but unsigned arithmetic brings it back, and the check above has shown
    // that the final offset fits.
    Read(rec.data(), static_cast<uint32_t>(r), found->Lcn * k + o - found->Vcn * k);
    // NTFS replaces the last two bytes of each sector by a check value, so the record must be
    // restored before its attributes are parsed.
    FixupRecord(rec.data(), r);
    return rec;
}

// Adds the names from extension records to nodes already stored, once those records have been
// collected. Returns the number of nodes dropped because their lists could not be processed.
uint32_t TNtfsReader::ResolvePendingFileNameAttributeLists() {
    if (!fAttributeLists)
        return 0;
    auto& pending = fAttributeLists->PendingFileNameAttributeLists;
    const size_t total = pending.size();
    // From here on ReadMftRecord answers only from the kept records and never reads the disk; an
    // entry whose record was not kept gets its node flagged as unread.
    fReadMftRecordFromCacheOnly = true;
    uint32_t failures = 0;
    for (size_t i = 0; i < pending.size();) {
        const uint32_t index = pending[i].NodeIndex;
        if (index >= fNodes.size() || pending[i].Data.empty() || fNodes[index].NodeIndex != index) {
            ++i;
            continue;
        }
        // All changes go to `work`, while `before` and its links keep the stored state. They are
        // needed to undo the old child counts on success and to drop the node on failure.
        const TNode before = fNodes[index];
        const std::vector<TNtfsFileNameLink> oldLinks = GetFileNameLinks(before);
        TNode work = before;
        try {
            // All lists of one node are applied before it is stored, so its links are counted anew
            // just once.
            do {
                ProcessAttributeList(work, pending[i].Data.data(), pending[i].Data.size(), 1, nullptr, false);
                ++i;
            } while (i < pending.size() && pending[i].NodeIndex == index);
            fNodes[index] = work;
            NoteStoredNode(index, work);
            // The old links are taken out before all links of the new node are counted; otherwise
            // names known before would count twice.
            for (const TNtfsFileNameLink& link : oldLinks)
                CountChildEntry(index, link, false);
            CountChildEntries(work, true);
        } catch (const Exception& e) {
            // Passes over the failing list and the node's remaining ones. If the exception came
            // after the lists were done, `i` is already past them and nothing is skipped.
            while (i < pending.size() && pending[i].NodeIndex == index)
                ++i;
            DropStoredNode(index, before, oldLinks, e.Message());
            ++failures;
        }
    }
    fReadMftRecordFromCacheOnly = false;
    LogDiagnostic("MftReader",
                  fmt::format("{}; Deferred FILE_NAME AttributeLists={}; CachedExtensionRecords={}",
                              DrivePrefix(), total, fAttributeLists->AttributeListFileNameRecords.size()));
    pending.clear();
    return failures;
}

// Joins candidates with references by extension record number. Either side can be met first during
// the pass, so this has to run when both tables are complete.
void TNtfsReader::ResolveAttributeListData() {
    if (!fAttributeLists)
        return;
    auto& references = fAttributeLists->AttributeListDataReferences;
    auto& pendingData = fAttributeLists->PendingAttributeListData;
    for (const auto& [x, c] : fAttributeLists->AttributeListDataCandidates) {
        auto ref = references.find(x);
        // Both sides must agree on base, both sequence numbers and the attribute number. Anything
        // else, an ambiguous reference included, counts as unreferenced and leaves the base node
        // alone.
        if (ref == references.end() || ref->second.Ambiguous || c.ExtensionNodeIndex != x ||
            ref->second.BaseNodeIndex != c.BaseNodeIndex ||
            ref->second.BaseSequenceNumber != c.BaseSequenceNumber ||
            ref->second.ExtensionSequenceNumber != c.ExtensionSequenceNumber ||
            ref->second.AttributeNumber != c.AttributeNumber) {
            ++fAttributeListDataUnreferencedCount;
            continue;
        }
        auto [it, added] = pendingData.try_emplace(ref->second.BaseNodeIndex, c);
        // Two extension records both claim to hold the start of the same base's data. Neither can
        // be preferred, so the node's allocation will be marked undeterminable.
        if (!added) {
            it->second.Ambiguous = true;
            it->second.Evidence |= c.Evidence;
        }
    }
    // The keys are copied first because ResolvePendingAttributeListData erases from the map, which
    // would invalidate an iterator walking it.
    std::vector<uint32_t> bases;
    bases.reserve(pendingData.size());
    for (const auto& entry : pendingData)
        bases.push_back(entry.first);
    for (uint32_t base : bases)
        ResolvePendingAttributeListData(base);
}

// Applies and removes one pending entry. If the base node is not stored or has another sequence
// number, the entry stays and false is returned.
bool TNtfsReader::ResolvePendingAttributeListData(uint32_t base) {
    auto& pendingData = fAttributeLists->PendingAttributeListData;
    auto it = pendingData.find(base);
    if (it == pendingData.end() || !ApplyAttributeListData(base, it->second))
        return false;
    pendingData.erase(it);
    return true;
}

// True means the candidate is settled and can be removed, not that the node changed; false means
// there is no matching node to apply it to.
bool TNtfsReader::ApplyAttributeListData(uint32_t base, const TAttributeListDataCandidate& c) {
    if (base >= fNodes.size())
        return false;
    TNode& node = fNodes[base];
    if (node.NodeIndex != base || node.SequenceNumber != c.BaseSequenceNumber)
        return false;
    // Sizes from the base record itself take precedence, and a node without an attribute list has
    // no use for the candidate.
    if (node.HasAttributeList == 0 || node.HasDataAttribute == kDataAttributeInRecord)
        return true;
    // The node's Size and AllocatedSize stay as they were; only their source is marked as
    // undeterminable.
    if (c.Ambiguous) {
        node.HasDataAttribute = kDataAttributeNone;
        node.AllocationSizeSource = kAllocationUndeterminable;
        ++fAttributeListDataAmbiguousCount;
        return true;
    }
    // Compared before the assignment below overwrites the old size.
    if (node.Size != c.Size)
        ++fAttributeListDataSizeMismatchCount;
    node.Size = c.Size;
    node.AllocatedSize = c.AllocatedSize;
    node.AllocationSizeSource = c.AllocationSizeSource;
    node.HasDataAttribute = kDataAttributeFromExtension;
    node.DataAttributeEvidence |= c.Evidence;
    ++fAttributeListDataResolvedCount;
    return true;
}

} // namespace bh
