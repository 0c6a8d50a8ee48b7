#pragma once
// A few folders pinned from "/" and kept, keyed by their path, for work on
// many files of the same folders: each folder is pinned once, not once per
// file. A kept folder is used again only while its name, looked up in the
// directory held above it, still leads to it; otherwise it is pinned afresh.
// The descriptors stay open while the object lives. One thread at a time.
//
// With TPinCheck::OncePerRun the name is looked up once per run of asks for
// the same folder: asks with no other folder asked for in between, within
// kPinRunSpan of the run's look-up. A folder renamed or replaced is then
// noticed by the first ask of the next run, at the latest kPinRunSpan after
// the change. A long run also lists its folder once, so that the files
// opened in it are looked at in that listing and not one by one.

#include "platform/safe_directory_path_pin.h"

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace bh {

// When a kept folder's name is looked up again.
enum class TPinCheck : uint8_t { EveryUse, OncePerRun };

constexpr std::chrono::milliseconds kPinRunSpan{50};

class TPinnedFolders {
public:
    explicit TPinnedFolders(size_t capacity = 8, TPinCheck check = TPinCheck::EveryUse);

    // The pinned folder of a normalised absolute path, or null when it
    // cannot be pinned (a symbolic link on the way, a missing component).
    const TSafeDirectoryPathPin* PinOf(const std::string& folder);

    // The inode of `name` when the current run's listing of the folder last
    // asked for shows a regular file of that name; false when the run has no
    // listing (too few asks yet to be worth one, too many entries, no runs)
    // or the listing shows anything else. The folder is listed once its run
    // has asked for about half as many names as listing it costs, or at once
    // when the run follows a listed run of the same folder.
    bool ListedFileOf(const std::string& name, uint64_t& inode);
    // The listing did not hold for a name: the rest of the run looks names up one by one.
    void DropListing();

private:
    struct TKept {
        std::string Folder;
        std::unique_ptr<TSafeDirectoryPathPin> Pin;
    };

    // The first kept folder, as checked by the current run's look-up.
    bool InRun(const std::string& folder, std::chrono::steady_clock::time_point now) const;
    // Starts a run of the first kept folder, looked up at checkedAt.
    const TSafeDirectoryPathPin* StartRun(std::chrono::steady_clock::time_point checkedAt);
    // Lists the first kept folder into fListed; false (and nothing listed)
    // when it fails or holds more than kMaxListedEntries entries.
    bool ListFolder();

    size_t fCapacity;
    TPinCheck fCheck;
    std::vector<TKept> fKept; // the most recently used first
    // Whether fKept's first folder was looked up at fRunStart for the
    // current run; any other folder asked for ends the run.
    bool fRunOpen = false;
    std::chrono::steady_clock::time_point fRunStart;
    enum class TRunListing : uint8_t { None, Listed, Failed };
    uint32_t fRunAsks = 0;
    TRunListing fRunListing = TRunListing::None;
    bool fListAtOnce = false;
    std::unordered_map<std::string, uint64_t> fListed; // the regular files and their inodes
    std::unique_ptr<char[]> fListingBuffer;
};

// The normalised folder and the last name of an absolute file path; false
// for a path without both (a relative path, "/", a trailing slash).
bool SplitFilePath(const std::string& path, std::string& folder, std::string& name);

} // namespace bh
