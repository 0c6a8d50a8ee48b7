/*
 * Keeps held-back folder changes in a hash map, so a repeated change replaces its earlier record
 * instead of queuing beside it. Each record gets a running number as it is deferred. The map has
 * no useful order of its own, so taking the records out moves them into a vector and sorts them
 * there.
 */
#include "session/deferred_file_system_changes.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace bh {

size_t TDeferredFileSystemChangeKeyHash::operator()(const TDeferredFileSystemChangeKey& key) const {
    auto fold = [](uint32_t h, uint32_t part) { return h * 31u + part; };
    auto text = [](const std::string& value) {
        return static_cast<uint32_t>(std::hash<std::string_view>()(value));
    };
    uint32_t h = static_cast<uint32_t>(std::hash<const void*>()(key.Scan));
    h = fold(h, static_cast<uint32_t>(key.ChangeKind));
    h = fold(h, text(key.FolderPath));
    h = fold(h, text(key.FileName));
    h = fold(h, text(key.NewFileName));
    return h;
}

void TDeferredFileSystemChanges::Defer(TIndexedRootFolder* scan, const std::string& folderPath,
                                       const TFileSystemChangeRecord& change) {
    TDeferredFileSystemChange record{scan, folderPath, change, ++fNextDeferredFileSystemChangeSequence};
    TDeferredFileSystemChangeKey key{scan, folderPath, change.ChangeKind, change.FileName,
                                     change.NewFileName};
    // The time stamp is not part of the key, so a later equal change brings its own stamp and
    // number: deferred as 1 and again as 3, it comes out once, with 3.
    fChanges.insert_or_assign(std::move(key), std::move(record));
}

std::vector<TDeferredFileSystemChange> TDeferredFileSystemChanges::TakeInOrder() {
    std::vector<TDeferredFileSystemChange> records;
    records.reserve(fChanges.size());
    for (auto& [key, record] : fChanges)
        records.push_back(std::move(record));
    fChanges.clear();
    std::sort(records.begin(), records.end(),
              [](const TDeferredFileSystemChange& a, const TDeferredFileSystemChange& b) {
                  // Numbers are unique, so equal time stamps still sort one way although std::sort
                  // is not stable.
                  if (a.Change.TimeStamp != b.Change.TimeStamp)
                      return a.Change.TimeStamp < b.Change.TimeStamp;
                  return a.Sequence < b.Sequence;
              });
    return records;
}

void TDeferredFileSystemChanges::DropScan(const TIndexedRootFolder* scan) {
    // Compares addresses only; the scan is not dereferenced.
    std::erase_if(fChanges, [scan](const auto& item) { return item.first.Scan == scan; });
}

} // namespace bh
