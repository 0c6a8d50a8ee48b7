#pragma once
// One physical file with several names (hard links). Its root keeps one
// state per physical file; only the link at the attributed path carries the
// physical allocated size, so totals count the file once.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TIndexedFile;

struct TPhysicalFileIdentity {
    uint32_t VolumeSerialNumber = 0;
    // The NTFS file reference, or the inode number on Linux file systems.
    uint64_t FileReference = 0;
    friend bool operator==(const TPhysicalFileIdentity&, const TPhysicalFileIdentity&) = default;
};

// A tracked link path. One copy serves the state's list, the root's table
// by path and the attributed path: paths are long and a tree may hold many.
using THardLinkPath = std::shared_ptr<const std::string>;

// Guarded by the root's data lock.
class THardLinkState {
public:
    TPhysicalFileIdentity Identity;
    int64_t AllocatedSize = 0;
    uint16_t LinkCount = 0;
    bool VerificationPending = false;
    THardLinkPath AttributedPath; // none: empty
    std::vector<TIndexedFile*> Entries;
    std::vector<THardLinkPath> Paths;

    std::string_view GetAttributedPath() const {
        return AttributedPath ? std::string_view(*AttributedPath) : std::string_view();
    }
};

} // namespace bh
