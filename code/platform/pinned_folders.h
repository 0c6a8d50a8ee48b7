#pragma once
// A few folders pinned from "/" and kept, keyed by their path, for work on
// many files of the same folders: each folder is pinned once, not once per
// file. A kept folder is used again only while its name, looked up in the
// directory held above it, still leads to it; otherwise it is pinned afresh.
// The descriptors stay open while the object lives. One thread at a time.

#include "platform/safe_directory_path_pin.h"

#include <memory>
#include <string>
#include <vector>

namespace bh {

class TPinnedFolders {
public:
    explicit TPinnedFolders(size_t capacity = 8);

    // The pinned folder of a normalised absolute path, or null when it
    // cannot be pinned (a symbolic link on the way, a missing component).
    const TSafeDirectoryPathPin* PinOf(const std::string& folder);

private:
    struct TKept {
        std::string Folder;
        std::unique_ptr<TSafeDirectoryPathPin> Pin;
    };

    size_t fCapacity;
    std::vector<TKept> fKept; // the most recently used first
};

// The normalised folder and the last name of an absolute file path; false
// for a path without both (a relative path, "/", a trailing slash).
bool SplitFilePath(const std::string& path, std::string& folder, std::string& name);

} // namespace bh
