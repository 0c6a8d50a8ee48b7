#pragma once
// The pending changes of a file-system watcher. Repeats of one change (same
// kind, same path, same new path) merge into one record that carries the time
// stamp and sequence number of the latest; taking the store empties it and
// hands the records over in the order of their last occurrence.

#include "platform/file_time.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

enum TFileSystemChangeKind { fcCreate = 0, fcModify = 1, fcRename = 2, fcDelete = 3 };

struct TFileSystemChangeRecord {
    std::string FileName;    // the full path (the old one of a rename)
    std::string NewFileName{}; // the new full path of a rename, else empty
    TFileSystemChangeKind ChangeKind = fcCreate;
    TDateTime TimeStamp = 0; // local time when it was last stored
    int64_t Sequence = 0;    // 1 for the first change ever stored
};

// The identity of a pending change; names compare byte for byte.
struct TFileSystemChangeKey {
    TFileSystemChangeKind ChangeKind = fcCreate;
    std::string FileName;
    std::string NewFileName;
    friend bool operator==(const TFileSystemChangeKey&, const TFileSystemChangeKey&) = default;
};

struct TFileSystemChangeKeyHash {
    size_t operator()(const TFileSystemChangeKey& key) const;
};

// Safe for one thread that adds while another takes.
class TFileSystemChangeStore {
public:
    void AddChange(TFileSystemChangeKind kind, const std::string& fileName,
                   const std::string& newFileName = {});
    // Every pending record, ordered by time stamp to the millisecond, then
    // by sequence; the store is empty afterwards.
    std::vector<TFileSystemChangeRecord> TakeChanges();

private:
    std::mutex fLock;
    std::unordered_map<TFileSystemChangeKey, TFileSystemChangeRecord, TFileSystemChangeKeyHash> fStorage;
    int64_t fNextSequence = 0;
};

} // namespace bh
