#pragma once
// What an entry and everything below it takes on disk: its files, its
// folders and their allocated bytes (blocks x 512), read without following
// symbolic links or entering other mounted file systems. What a clean-up
// removes is measured with it, before and after.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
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
    void Add(uint64_t device, uint64_t inode, uint32_t linkCount, uint64_t allocated, bool folder,
             TTreeUsage& usage);
    bool AddStatus(const TDirectoryEntry& entry, TTreeUsage& usage);
    void AddFolder(int dirFd, const std::string& name, int depth, TTreeUsage& usage);
    void AddContents(int dirFd, int depth, TTreeUsage& usage);

    std::set<std::pair<uint64_t, uint64_t>> fLinks;
};

} // namespace bh
