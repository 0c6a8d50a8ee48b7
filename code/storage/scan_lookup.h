#pragma once
// Finding a scanned folder or file by its full path: a descent along the
// path's own ancestors from the scan root, reading the child lists directly
// (the caller holds the tree stable), names compared under the root's rule.
// Null for a path that was not scanned, that lies outside the scan or on
// another drive, and on cancellation.

#include "storage/consumer_storage_types.h"

#include <string>

namespace bh {

class TIndexedFile;
class TIndexedFolder;
class TIndexedRootFolder;

TIndexedFolder* FindFolder(TIndexedRootFolder* scan, const std::string& path,
                           const TConsumerStorageCancellationCheck& isCancelled = {});

// The file's folder is found first; its file list is then walked in order,
// the cancellation check asked before each entry.
TIndexedFile* FindScannedFile(TIndexedRootFolder* scan, const std::string& fileName,
                              const TConsumerStorageCancellationCheck& isCancelled = {});

} // namespace bh
