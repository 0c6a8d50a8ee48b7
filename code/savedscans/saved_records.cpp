/*
 * Converts saved-scan records between their stored bytes and TSavedRecord or the tree's entries.
 * Reading has two paths that must agree on layout and results: ReadSavedRecord takes fields from
 * the stream one by one and raises on damage, while ParseSavedRecord decodes bytes already in
 * memory and answers 0 whenever it can't finish. TakeSavedRecord tries the second and falls back
 * to the first. Writing goes through WriteSavedRecord, which emits the layout without dates. A
 * record carries neither its kind nor its version, so the caller supplies both when reading.
 */
#include "savedscans/saved_records.h"

#include "foundation/file_time_helpers.h"
#include "foundation/stream_helper.h"
#include "platform/exceptions.h"
#include "savedscans/saved_scan_header.h"
#include "savedscans/saved_scan_text.h"
#include "scan/indexed_root_folder.h"

#include <limits>

namespace bh {

namespace {

// The key is stored lowest byte first: with hashSize 2, the bytes 34 12 give 0x1234. hashSize must
// be at most 8, the size of the buffer.
uint64_t ReadKey(TStream& stream, uint8_t hashSize) {
    uint8_t bytes[8] = {};
    if (stream.Read(bytes, hashSize) != hashSize)
        throw EStreamError("TStreamHelper: reading past EOF");
    uint64_t key = 0;
    for (int i = hashSize; i > 0; --i)
        key = key << 8 | bytes[i - 1];
    return key;
}

// Stores the low hashSize bytes of the key, in the order ReadKey expects; higher bits are dropped,
// so the key should already be truncated to that size.
void WriteKey(TStream& stream, uint64_t key, uint8_t hashSize) {
    uint8_t bytes[8];
    for (int i = 0; i < hashSize; ++i)
        bytes[i] = static_cast<uint8_t>(key >> (8 * i));
    TStreamHelper::WriteAnsiChars(stream, std::string_view(reinterpret_cast<const char*>(bytes), hashSize));
}

// Sizes and counts are never negative: a value with the top bit set is damage.
int64_t ReadAmount(TStream& stream) {
    const int64_t value = TStreamHelper::Read8BytesExtendedLength(stream);
    if (value < 0)
        throw EStreamError("Saved-scan size or count out of range: " +
                           std::to_string(static_cast<uint64_t>(value)));
    return value;
}

// The last day a TDateTime names: 9999-12-31.
constexpr TDateTime kLastDate = 2958465.0;

// A date outside 1601 to 9999 (or no number at all) is no time.
FILETIME ReadSingleDate(TStream& stream) {
    const TDateTime value = TStreamHelper::ReadSingle(stream);
    // Written as a negated range test because a NaN fails both comparisons and so lands here too;
    // testing for "below or above" would let it through to the conversion.
    if (!(value >= -static_cast<TDateTime>(kDaysFrom1601To1899) && value <= kLastDate))
        return FILETIME{};
    return DateTimeToFileTimeTicks(value);
}

// The longest record ParseSavedRecord reads: an 8-byte key, the attributes
// and eleven amounts of at most 9 bytes each.
constexpr size_t kLongestParsedRecord = 8 + 5 + 11 * 9;

// Fields read in place; every read says false where the stream's reader
// would raise or read something else.
class TRecordBytes {
public:
    explicit TRecordBytes(std::span<const char> bytes)
        : fNext(reinterpret_cast<const uint8_t*>(bytes.data())), fEnd(fNext + bytes.size()) {}

    // The span must be the one given to the constructor, since the result is the distance from its
    // start to the next unread byte.
    size_t TakenSince(std::span<const char> bytes) const {
        return static_cast<size_t>(fNext - reinterpret_cast<const uint8_t*>(bytes.data()));
    }
    bool Key(uint8_t size, uint64_t& key) {
        if (size > 8 || Left() < size)
            return false;
        key = LittleEndian(fNext, size);
        fNext += size;
        return true;
    }
    // A byte count, then that many bytes of the value (as ReadExtended).
    bool Extended(unsigned maxCount, uint64_t& value) {
        // This test comes first so that the count byte can be read and Left() - 1 below can't wrap
        // round.
        if (Left() == 0)
            return false;
        const unsigned count = *fNext;
        // The count is bounded by the field's width as well as by the bytes at hand. For example,
        // 02 34 12 gives 0x1234 and takes three bytes; a count of 0 gives the value 0 and takes
        // one.
        if (count > maxCount || Left() - 1 < count)
            return false;
        value = LittleEndian(fNext + 1, count);
        fNext += 1 + count;
        return true;
    }
    bool Amount(int64_t& value) {
        uint64_t read = 0;
        if (!Extended(8, read) || static_cast<int64_t>(read) < 0)
            return false;
        value = static_cast<int64_t>(read);
        return true;
    }

private:
    size_t Left() const { return static_cast<size_t>(fEnd - fNext); }
    static uint64_t LittleEndian(const uint8_t* bytes, unsigned count) {
        uint64_t value = 0;
        for (unsigned i = count; i > 0; --i)
            value = value << 8 | bytes[i - 1];
        return value;
    }

    const uint8_t* fNext;
    const uint8_t* fEnd;
};

} // namespace

// The reader hashes stored paths by the header's rule, so a header written for this tree must name
// the same rule, or ReadSavedRecord refuses records that hold paths.
TPathKeys PathKeysOfTree(const TIndexedRootFolder& root) {
    return root.GetComparison() == TNameComparison::Exact ? TPathKeys::KeepCase : TPathKeys::Folded;
}

void ReadSavedRecord(TStream& stream, const TScanHeader& header, bool isFolder, TSavedRecord& record) {
    record.Key = ReadKey(stream, header.HashSize);
    record.HasPath = header.StoresEntryPaths();
    if (record.HasPath) {
        record.Path = ReadLongUtf8(stream, "saved-scan entry path");
        // Recomputed exactly as the writer made it, hash first and then truncation, since only the
        // truncated key is stored for comparison.
        const uint64_t key =
            TruncatePathHash(ComputePathHash(record.Path, header.GetPathKeys()), header.HashSize);
        if (key != record.Key)
            throw EStreamError("Saved-scan entry path hash does not match. Hash=" +
                               PathHashToHex(record.Key, 2 * header.HashSize) + "; Path=\"" + record.Path +
                               "\"");
    } else {
        record.Path.clear();
    }
    TStoredFolderFields& f = record.Fields;
    // Callers reuse record objects, as ReadSavedRecords does for each group; without this reset a
    // file's record would keep the totals of a folder read into it earlier.
    f = TStoredFolderFields{};
    f.Attributes = TStreamHelper::Read4BytesExtendedLength(stream);
    f.Size = ReadAmount(stream);
    f.AllocatedSize = ReadAmount(stream);
    if (header.Version <= 2) {
        f.LastAccessTime = ReadSingleDate(stream);
        f.CreationTime = ReadSingleDate(stream);
        f.LastWriteTime = ReadSingleDate(stream);
    }
    if (!isFolder)
        return;
    f.TotalFolderSize = ReadAmount(stream);
    f.TotalFileNumber = ReadAmount(stream);
    f.TotalFolderNumber = ReadAmount(stream);
    f.TotalCompressedNumber = ReadAmount(stream);
    f.TotalAllocatedFolderSize = ReadAmount(stream);
    f.ThisFolderSize = ReadAmount(stream);
    f.ThisAllocatedSize = ReadAmount(stream);
    // Version 2 folders hold both the dates above and these two counts; in version 1 the counts
    // keep the defaults set by the reset.
    if (header.Version >= 2) {
        f.ThisFolderFileNumber = ReadAmount(stream);
        f.ThisFolderSubfolderNumber = ReadAmount(stream);
    }
    // The reclaimable sizes are not stored, so they start out equal to the allocated ones.
    // ParseSavedRecord does the same.
    f.TotalReclaimableFolderSize = f.TotalAllocatedFolderSize;
    f.ThisReclaimableSize = f.ThisAllocatedSize;
}

// A result of 0 can't be confused with success, as a complete record takes at least one byte for
// each amount. On 0 the record may be partly overwritten, so its contents must not be used until
// ReadSavedRecord has filled it again.
size_t ParseSavedRecord(std::span<const char> data, const TScanHeader& header, bool isFolder,
                        TSavedRecord& record) {
    if (header.Version <= 2 || header.StoresEntryPaths())
        return 0;
    TRecordBytes bytes(data);
    TStoredFolderFields& f = record.Fields;
    f = TStoredFolderFields{};
    uint64_t attributes = 0;
    // The order of these calls is the stored order, and the first failure ends the chain.
    if (!bytes.Key(header.HashSize, record.Key) || !bytes.Extended(4, attributes) || !bytes.Amount(f.Size) ||
        !bytes.Amount(f.AllocatedSize))
        return 0;
    f.Attributes = static_cast<uint32_t>(attributes);
    if (isFolder) {
        if (!bytes.Amount(f.TotalFolderSize) || !bytes.Amount(f.TotalFileNumber) ||
            !bytes.Amount(f.TotalFolderNumber) || !bytes.Amount(f.TotalCompressedNumber) ||
            !bytes.Amount(f.TotalAllocatedFolderSize) || !bytes.Amount(f.ThisFolderSize) ||
            !bytes.Amount(f.ThisAllocatedSize) || !bytes.Amount(f.ThisFolderFileNumber) ||
            !bytes.Amount(f.ThisFolderSubfolderNumber))
            return 0;
        f.TotalReclaimableFolderSize = f.TotalAllocatedFolderSize;
        f.ThisReclaimableSize = f.ThisAllocatedSize;
    }
    record.HasPath = false;
    record.Path.clear();
    return bytes.TakenSince(data);
}

void TakeSavedRecord(TStream& stream, TBufferedReadStream* buffered, const TScanHeader& header, bool isFolder,
                     TSavedRecord& record) {
    // The stream moves on only after a complete parse, so the fallback starts at the same record's
    // first byte and raises the proper error if the data is damaged. Near the end of the stream,
    // fewer bytes than asked for still suffice if the record fits in them.
    if (buffered)
        if (const size_t taken =
                ParseSavedRecord(buffered->Peek(kLongestParsedRecord), header, isFolder, record)) {
            buffered->Skip(taken);
            return;
        }
    ReadSavedRecord(stream, header, isFolder, record);
}

// A size of exactly 2147483647 bytes still passes; one byte more raises.
void CheckLoadableSize(int64_t fileSize) {
    if (fileSize > std::numeric_limits<int32_t>::max())
        throw EStreamError("Saved scan is too large to load into memory: " + std::to_string(fileSize) +
                           " bytes");
}

TRepeatedKeys RepeatedKeysOf(const TScanHeader& header) {
    return header.Version >= 7 ? TRepeatedKeys::Refuse : TRepeatedKeys::Replace;
}

void RaiseRepeatedKey(bool isFolder) {
    throw EStreamError(isFolder ? "Duplicate saved-scan folder hash" : "Duplicate saved-scan file hash");
}

// The field order must match both readers for version 3 and later. A path must be given exactly
// when the header says that entry paths are stored, because nothing in the record marks its
// presence.
void WriteSavedRecord(TStream& stream, const TIndexedFile& entry, uint64_t truncatedKey, uint8_t hashSize,
                      const std::string* path) {
    WriteKey(stream, truncatedKey, hashSize);
    if (path)
        WriteLongUtf8(stream, *path, "saved-scan entry path");
    TStreamHelper::Write4BytesExtendedLength(stream, entry.GetAttributes());
    TStreamHelper::Write8BytesExtendedLength(stream, entry.GetSize());
    TStreamHelper::Write8BytesExtendedLength(stream, entry.GetDisplayAllocatedSize());
    // Null for a file, whose record ends here. The reader learns the kind from the list it is
    // reading, so folder and file records must not be mixed.
    const TIndexedFolder* folder = entry.AsFolder();
    if (!folder)
        return;
    TStreamHelper::Write8BytesExtendedLength(stream, folder->GetTotalFolderSize());
    TStreamHelper::Write8BytesExtendedLength(stream, folder->GetTotalFileNumber());
    TStreamHelper::Write8BytesExtendedLength(stream, folder->GetTotalFolderNumber());
    TStreamHelper::Write8BytesExtendedLength(stream, folder->GetTotalCompressedNumber());
    TStreamHelper::Write8BytesExtendedLength(stream, folder->GetTotalAllocatedFolderSize());
    TStreamHelper::Write8BytesExtendedLength(stream, folder->GetThisFolderSize());
    TStreamHelper::Write8BytesExtendedLength(stream, folder->GetThisAllocatedSize());
    TStreamHelper::Write8BytesExtendedLength(stream, folder->GetThisFolderFileNumber());
    TStreamHelper::Write8BytesExtendedLength(stream, folder->GetThisFolderSubfolderNumber());
}

namespace {

void WriteEntryRecord(const TIndexedFile& entry, TStream& stream, uint8_t hashSize, bool writePath) {
    const TIndexedRootFolder* root = entry.GetRootFolder();
    // An entry outside any root has no comparison rule to follow, so its path is hashed with its
    // case kept.
    const TPathKeys keys = root ? PathKeysOfTree(*root) : TPathKeys::KeepCase;
    // Needed even when no path is stored, because the key is computed from it.
    const std::string path = entry.GetFullPath();
    WriteSavedRecord(stream, entry, TruncatePathHash(ComputePathHash(path, keys), hashSize), hashSize,
                     writePath ? &path : nullptr);
}

} // namespace

void WriteFileRecord(const TIndexedFile& entry, TStream& stream, uint8_t hashSize, bool writePath) {
    WriteEntryRecord(entry, stream, hashSize, writePath);
}

void WriteFolderRecord(const TIndexedFolder& folder, TStream& stream, uint8_t hashSize, bool writePath) {
    WriteEntryRecord(folder, stream, hashSize, writePath);
}

} // namespace bh
