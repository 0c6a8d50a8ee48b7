#pragma once
// The identities of many reviewed files with each folder pinned once (see
// platform/pinned_folders.h), in any order of the files. Everything else is
// as for one file: the folder pinned without following a symbolic link, the
// file looked at below it, never followed. One instance per thread.

#include "platform/pinned_folders.h"

#include <cstdint>
#include <string>

namespace bh {

struct TReviewFileFound {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t Modified = 0; // FILETIME count
};

class TReviewFolderPins {
public:
    // The identity of the regular file at the absolute path; false (and an
    // empty identity) for anything else or when it cannot be read. Never
    // raises.
    bool Read(const std::string& path, TReviewFileFound& found);

private:
    TPinnedFolders fFolders;
};

} // namespace bh
