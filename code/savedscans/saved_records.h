#pragma once
// The records of a saved scan: one per file, and for a folder the same
// fields followed by its sums. A record names its entry only by its key
// (and, in versions 9 and 10, by its path).

#include "foundation/buffered_read_stream.h"
#include "platform/stream.h"
#include "savedscans/path_hash.h"
#include "savedscans/save_cancellation.h"
#include "savedscans/saved_scan_header.h"
#include "scan/indexed_folder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace bh {

struct TScanHeader;
class TIndexedRootFolder;

// One record as read.
struct TSavedRecord {
    uint64_t Key = 0;
    bool HasPath = false;
    std::string Path;
    TStoredFolderFields Fields; // a file's record fills the fields of a file only
};

// How the keys of a tree are made: its names' comparison rule.
TPathKeys PathKeysOfTree(const TIndexedRootFolder& root);

// Reads one file or folder record of an artifact with this header. A stored
// path whose key differs from the stored key, and a size or count above
// 9223372036854775807, raise EStreamError.
void ReadSavedRecord(TStream& stream, const TScanHeader& header, bool isFolder, TSavedRecord& record);

// Parses the record at the start of `Bytes` as ReadSavedRecord reads it;
// gives the bytes it took, or 0 where ReadSavedRecord must read the record
// instead (too few bytes, a stored path or dates, anything it refuses).
size_t ParseSavedRecord(std::span<const char> bytes, const TScanHeader& header, bool isFolder,
                        TSavedRecord& record);
// Reads one record as ReadSavedRecord does, in place where the stream is
// buffered (then `Buffered` is the same stream, else null).
void TakeSavedRecord(TStream& stream, TBufferedReadStream* buffered, const TScanHeader& header, bool isFolder,
                     TSavedRecord& record);

// Raises EStreamError for a saved-scan file too large to load into memory.
void CheckLoadableSize(int64_t fileSize);

// Reads the folder records, then the file records, that follow the header
// of an artifact, handing each to take(record, isFolder, index, hint)
// (index in its list) in file order. Records are read a few at a time and
// each key goes to prefetch(key) as it is read, so that a table's memory is
// waited for once per group, not once per record; what prefetch gives (the
// key's hash, say) is the hint take gets. A failure to read hands the
// records read before it over first. IsCancelled is asked before every
// 4096th record of a list: EAbort "Saved scan load cancelled". Whatever
// keeps the records (the loaded tree, a delta's base) reads them here.
template <typename TPrefetch, typename TTake>
void ReadSavedRecords(TStream& stream, const TScanHeader& header, const TIsCancelledFunc& isCancelled,
                      TPrefetch&& prefetch, TTake&& take) {
    constexpr int64_t kGroup = 16;
    std::array<TSavedRecord, kGroup> records;
    std::array<decltype(prefetch(uint64_t{})), kGroup> hints{};
    auto* buffered = dynamic_cast<TBufferedReadStream*>(&stream);
    auto readList = [&](int64_t count, bool isFolder) {
        for (int64_t first = 0; first < count; first += kGroup) {
            const int64_t size = std::min(kGroup, count - first);
            int64_t read = 0;
            try {
                for (; read < size; ++read) {
                    if ((first + read) % kRecordsPerCancellationCheck == 0)
                        CheckLoadCancelled(isCancelled);
                    TakeSavedRecord(stream, buffered, header, isFolder, records[read]);
                    hints[read] = prefetch(records[read].Key);
                }
            } catch (...) {
                for (int64_t i = 0; i < read; ++i)
                    take(std::as_const(records[i]), isFolder, first + i, std::as_const(hints[i]));
                throw;
            }
            for (int64_t i = 0; i < size; ++i)
                take(std::as_const(records[i]), isFolder, first + i, std::as_const(hints[i]));
        }
    };
    readList(header.NumFolders, true);
    readList(header.NumFiles, false);
}

// How an artifact's records meet a key that an earlier record holds:
// versions before 7 let the later record replace the earlier one.
enum class TRepeatedKeys { Refuse, Replace };
TRepeatedKeys RepeatedKeysOf(const TScanHeader& header);
// Raises the EStreamError of a refused repeated key.
[[noreturn]] void RaiseRepeatedKey(bool isFolder);

// Appends the record of an entry whose truncated key is given; with a path,
// that path is stored too.
void WriteSavedRecord(TStream& stream, const TIndexedFile& entry, uint64_t truncatedKey, uint8_t hashSize,
                      const std::string* path);

// Appends the record of an entry, its key made from its full path by its
// tree's rule.
void WriteFileRecord(const TIndexedFile& entry, TStream& stream, uint8_t hashSize, bool writePath);
void WriteFolderRecord(const TIndexedFolder& folder, TStream& stream, uint8_t hashSize, bool writePath);

} // namespace bh
