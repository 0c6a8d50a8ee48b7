#pragma once
// Folders pinned and kept, keyed by their path, for work on many files of
// many folders: each folder is pinned once, not once per file. A folder is
// pinned below the nearest kept folder above it (one open per folder not
// kept yet, each held without following a symbolic link), or from "/" when
// none is kept. A kept folder is used again, for its files or to pin a
// folder below it, only while its name, looked up in the directory held
// above it, still leads to it; otherwise it is pinned afresh. As many
// folders are kept as the work needs, up to a bound drawn from the limit of
// open descriptors, the least recently used dropped beyond it; a kept
// folder's descriptor (and those above it that it holds) stays open while
// the object lives. One thread at a time.
//
// With TPinCheck::OncePerRun a kept folder's name is looked up once per
// span: the asks for it within kPinRunSpan of its look-up use it as it is,
// whatever other folders are asked for in between, so files that switch
// among many folders cost their own calls only. A folder renamed or replaced
// is noticed at the latest kPinRunSpan after the change. A long run of asks
// for one folder also lists it once for the rest of its span, so that the
// files opened in it are looked at in that listing and not one by one.

#include "platform/safe_directory_path_pin.h"

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bh {

// When a kept folder's name is looked up again.
enum class TPinCheck : uint8_t { EveryUse, OncePerRun };

constexpr std::chrono::milliseconds kPinRunSpan{50};

// As many kept folders as the limit of open descriptors allows one thread.
constexpr size_t kPinnedFoldersByDescriptorLimit = 0;

class TPinnedFolders {
public:
    // At most `capacity` folders kept (those on the way to the folders asked
    // for count too).
    explicit TPinnedFolders(size_t capacity = kPinnedFoldersByDescriptorLimit,
                            TPinCheck check = TPinCheck::EveryUse);
    TPinnedFolders(const TPinnedFolders&) = delete;
    TPinnedFolders& operator=(const TPinnedFolders&) = delete;

    // The pinned folder of a normalised absolute path, open for listing, or
    // null when it cannot be pinned (a symbolic link on the way, a missing
    // component, a folder that may not be listed).
    const TSafeDirectoryPathPin* PinOf(const std::string& folder);
    size_t GetKeptCount() const { return fKept.size(); }

    // The inode of `name` when the listing of the folder last asked for,
    // made within its current span, shows a regular file of that name; false
    // when the span has no listing (too few asks yet to be worth one, too
    // many entries, TPinCheck::EveryUse) or the listing shows anything else.
    // The folder is listed once a run of asks for it has asked for about half
    // as many names as listing it costs, or at once when its last span was
    // listed.
    bool ListedFileOf(const std::string& name, uint64_t& inode);
    // The listing did not hold for a name: the rest of the folder's span
    // looks names up one by one.
    void DropListing();

private:
    enum class TListing : uint8_t { None, Listed, Failed };
    struct TKept {
        std::string Folder;
        std::unique_ptr<TSafeDirectoryPathPin> Pin;
        TPinnedFolderAccess Access = TPinnedFolderAccess::Listing;
        // The span that began with the name's last look-up (TPinCheck::OncePerRun).
        bool SpanOpen = false;
        std::chrono::steady_clock::time_point CheckedAt;
        TListing Listing = TListing::None;
        bool LastSpanListed = false;
        std::unordered_map<std::string, uint64_t> Listed; // the regular files and their inodes
    };
    using TKeptList = std::list<TKept>;

    // The kept folder whose span holds `now`, made the most recently used.
    TKeptList::iterator InSpan(const std::string& folder, std::chrono::steady_clock::time_point now);
    // Begins a span of the first kept folder, looked up at checkedAt.
    const TSafeDirectoryPathPin* StartSpan(std::chrono::steady_clock::time_point checkedAt);
    // The kept folder, made the most recently used, when its name still
    // leads to it; a folder that no longer answers to its name is dropped.
    TKeptList::iterator UseKept(std::string_view folder);
    // Pins the folder below the nearest kept folder above it (or from "/")
    // and keeps it with the folders on the way; end() when it cannot be.
    TKeptList::iterator PinAndKeep(const std::string& folder);
    TKeptList::iterator Keep(std::string folder, std::unique_ptr<TSafeDirectoryPathPin> pin,
                             TPinnedFolderAccess access);
    void Drop(TKeptList::iterator kept);
    size_t Capacity();
    // Lists the first kept folder into its Listed; false (and nothing
    // listed) when it fails or holds more than kMaxListedEntries entries.
    bool ListFolder();
    void ForgetListing(TKept& kept);
    // Forgets the listings of the least recently used folders but the first
    // until all listings together hold at most kMaxListedEntries entries.
    void BoundListings();

    size_t fCapacity;
    TPinCheck fCheck;
    TKeptList fKept;                                                     // the most recently used first
    std::unordered_map<std::string_view, TKeptList::iterator> fByFolder; // views of TKept::Folder
    // Whether the last ask was answered by the first kept folder.
    bool fFrontAsked = false;
    uint32_t fRunAsks = 0;     // of the first kept folder, in a row
    size_t fListedEntries = 0; // of all kept folders' listings
    std::unique_ptr<char[]> fListingBuffer;
};

// The normalised folder and the last name of an absolute file path; false
// for a path without both (a relative path, "/", a trailing slash).
bool SplitFilePath(const std::string& path, std::string& folder, std::string& name);

} // namespace bh
