#pragma once
// The folder changes held back while the scan tree is busy: one record per
// scan, folder, kind and names (names compare byte for byte), the newest of
// equal keys winning, handed back in the order of their time stamps.
// UI thread only.

#include "foundation/file_system_change_store.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

class TIndexedRootFolder;

struct TDeferredFileSystemChangeKey {
    TIndexedRootFolder* Scan = nullptr;
    std::string FolderPath;
    TFileSystemChangeKind ChangeKind = fcCreate;
    std::string FileName;
    std::string NewFileName;
    friend bool operator==(const TDeferredFileSystemChangeKey&,
                           const TDeferredFileSystemChangeKey&) = default;
};

// From the scan's hash, folding in the kind and the three names, each step
// h * 31 + part in wrapping 32-bit arithmetic.
struct TDeferredFileSystemChangeKeyHash {
    size_t operator()(const TDeferredFileSystemChangeKey& key) const;
};

struct TDeferredFileSystemChange {
    TIndexedRootFolder* Scan = nullptr;
    std::string FolderPath; // the watched folder's full path, "" without one
    TFileSystemChangeRecord Change;
    int64_t Sequence = 0; // the store's own running number, from 1
};

class TDeferredFileSystemChanges {
public:
    void Defer(TIndexedRootFolder* scan, const std::string& folderPath,
               const TFileSystemChangeRecord& change);
    bool IsEmpty() const { return fChanges.empty(); }
    size_t GetCount() const { return fChanges.size(); }
    // Every record, by time stamp, then by sequence; the store is empty afterwards.
    std::vector<TDeferredFileSystemChange> TakeInOrder();
    void Clear() { fChanges.clear(); }
    // Forgets the changes of a scan that goes, before another may take its address.
    void DropScan(const TIndexedRootFolder* scan);

private:
    std::unordered_map<TDeferredFileSystemChangeKey, TDeferredFileSystemChange,
                       TDeferredFileSystemChangeKeyHash>
        fChanges;
    int64_t fNextDeferredFileSystemChangeSequence = 0;
};

} // namespace bh
