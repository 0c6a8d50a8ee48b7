#pragma once
// What an entry and everything below it takes on disk: its files, its
// folders and their allocated bytes (blocks x 512), read without following
// symbolic links or entering other mounted file systems. What a clean-up
// removes is measured with it, before and after.

#include "platform/tree_walk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

struct TDirectoryEntry;

struct TTreeUsage {
    int64_t Files = 0; // every entry that is not a folder
    int64_t Folders = 0;
    int64_t Bytes = 0; // allocated; a file with several links once
    // Entries whose status or listing could not be read: the figures are short.
    int64_t Unreadable = 0;

    TTreeUsage& operator+=(const TTreeUsage& other);
};

// One entry of a folder with everything below it.
struct TEntryUsage {
    std::string Name;
    TTreeUsage Usage;
};

// One meter counts a file with several links once, across its measurements.
class TTreeUsageMeter {
public:
    // The entry at `path` itself and, for a folder, all below it; a missing
    // entry measures nothing.
    TTreeUsage Measure(const std::string& path);
    // Only what is below the folder `path`, not the folder itself.
    TTreeUsage MeasureContents(const std::string& path);
    // The same, entry by entry: the folder's own entries in listing order;
    // `contents` gets their sum and what could not be read.
    std::vector<TEntryUsage> MeasureEntries(const std::string& path, TTreeUsage& contents);

private:
    class TVisitor;
    bool AddStatus(const TDirectoryEntry& entry, TTreeUsage& usage);
    // Everything below the subfolder `name` of the folder open on dirFd.
    void AddFolder(int dirFd, const std::string& name, TTreeUsage& usage);

    TAllocatedBytes fBytes;
};

} // namespace bh
