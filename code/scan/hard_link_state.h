#pragma once
// One physical file with several names (hard links). Its root keeps one
// state per physical file; only the link at the attributed path carries the
// physical allocated size, so totals count the file once.

#include "scan/inline_list.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

class TIndexedFile;

struct TPhysicalFileIdentity {
    uint32_t VolumeSerialNumber = 0;
    // The NTFS file reference, or the inode number on Linux file systems.
    uint64_t FileReference = 0;
    friend bool operator==(const TPhysicalFileIdentity&, const TPhysicalFileIdentity&) = default;
};

// A tracked link path, kept in the tree's arena for the tree's whole life:
// the path of its parent node and one name after it, or with no parent the
// whole text. Folders' nodes are shared by every link below them, so a link
// costs a node and its name, not its full path.
struct TLinkPathNode {
    const TLinkPathNode* Parent = nullptr;
    const char* Text = nullptr; // encoded (see DecodeArenaText)
};
using THardLinkPath = const TLinkPathNode*;

// The path a node stands for (empty for none).
void ComposeLinkPathInto(THardLinkPath path, std::string& text);
std::string LinkPathText(THardLinkPath path);

// Guarded by the root's data lock.
class THardLinkState {
public:
    TPhysicalFileIdentity Identity;
    int64_t AllocatedSize = 0;
    uint16_t LinkCount = 0;
    bool VerificationPending = false;
    // Carries its allocation at the smallest path of its entries, and no
    // entry or path has come or gone since.
    bool Settled = false;
    THardLinkPath AttributedPath = nullptr; // none: empty
    TInlineList<TIndexedFile*> Entries;
    TInlineList<THardLinkPath> Paths;

    std::string GetAttributedPath() const { return LinkPathText(AttributedPath); }
};

} // namespace bh
