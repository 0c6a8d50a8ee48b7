#pragma once
// The records of a saved scan: one per file, and for a folder the same
// fields followed by its sums. A record names its entry only by its key
// (and, in versions 9 and 10, by its path).

#include "platform/stream.h"
#include "savedscans/path_hash.h"
#include "scan/indexed_folder.h"

#include <cstdint>
#include <string>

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
TPathKeys PathKeysOfTree(const TIndexedRootFolder& Root);

// Reads one file or folder record of an artifact with this header. A stored
// path whose key differs from the stored key, and a size or count above
// 9223372036854775807, raise EStreamError.
void ReadSavedRecord(TStream& Stream, const TScanHeader& Header, bool IsFolder, TSavedRecord& Record);

// Appends the record of an entry whose truncated key is given; with a path,
// that path is stored too.
void WriteSavedRecord(TStream& Stream, const TIndexedFile& Entry, uint64_t TruncatedKey, uint8_t HashSize,
                      const std::string* Path);

// Appends the record of an entry, its key made from its full path by its
// tree's rule.
void WriteFileRecord(const TIndexedFile& Entry, TStream& Stream, uint8_t HashSize, bool WritePath);
void WriteFolderRecord(const TIndexedFolder& Folder, TStream& Stream, uint8_t HashSize, bool WritePath);

} // namespace bh
