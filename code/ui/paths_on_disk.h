#pragma once
// What a command finds on disk before it acts on entries of the scan: each
// one still there as the scan holds it, or gone (not found, or of the other
// kind now), and for a gone one the nearest folder above it that is still on
// disk, which the tree reads again. The disk is looked at off the UI thread:
// it may be a file system that does not answer; what was found is taken in on
// the UI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

// A path as the scan holds it.
struct TExpectedOnDisk {
    std::string Path;
    // The kind the scan holds; none: the scan does not hold the path.
    std::optional<bool> IsFolder;
    // The scan's root, up to which a gone entry's folder is looked for.
    std::string ScanRoot;
};

// A path as the disk has it.
struct TFoundOnDisk {
    std::string Path;
    bool Gone = false;
    // There, and a file.
    bool IsFile = false;
    // Gone: the nearest folder above it, up to the scan's root, still on disk; "" for none.
    std::string NearestFolder;
};

// Any thread: reads only the disk. A path that cannot be looked at for any
// other reason is there: the command reports its own failure.
std::vector<TFoundOnDisk> LookOnDisk(const std::vector<TExpectedOnDisk>& expected);

// The nearest folder above the path, up to the scan's root, that is still a
// folder on disk; "" when there is none. Any thread.
std::string NearestFolderOnDisk(const std::string& path, const std::string& scanRootPath);

// When a command says which of its entries are gone: always, or only when
// none is left (a context menu is the menu of the others).
enum class TGoneReport : uint8_t { grAlways, grWhenNoneLeft };

// A window's look at the disk before a command: Look off the UI thread; Take
// on the UI thread with its answer gives the paths still there (and says
// which are gone as the report asks); Finish, once the command ran, has the
// tree read the folders of the gone ones again (a context menu's rows stay
// while it is open).
struct TOnDiskCheck {
    std::function<std::vector<TFoundOnDisk>()> Look;
    std::function<std::vector<std::string>(const std::vector<TFoundOnDisk>& found)> Take;
    std::function<void()> Finish;
};
using TOnDiskCheckFunc =
    std::function<TOnDiskCheck(const std::vector<std::string>& paths, TGoneReport report)>;

} // namespace bh
