#pragma once
// Which files and folders the running processes hold, by device and inode:
// each one's open descriptors, its working directory, its root and its
// mapped files, read in one pass over procfs. A path means nothing across
// mount namespaces (a service with a private /tmp sees its files there
// under other names), so nothing here compares paths. A held file is never
// opened: a descriptor, working directory or root is looked at through its
// procfs link with what the kernel has cached (statx with
// AT_STATX_DONT_SYNC, so that a hung network mount does not block the
// asker), and a mapped file's numbers come from the maps text itself. A
// folder holds nothing for the kernel once its name is gone (unlink
// succeeds), so the clean-ups ask this before they remove an item: an item
// is held when it or anything below it is. Only the processes the caller
// may inspect are seen (its own, or all of them as root).

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct THeldEntry {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    auto operator<=>(const THeldEntry&) const = default;
};

class THeldEntries {
public:
    explicit THeldEntries(std::vector<THeldEntry> entries = {});
    bool Holds(uint64_t device, uint64_t inode) const;
    // The folder open on dirFd, or anything below it down to `maxDepth`
    // levels (walked without following links or entering other mounted
    // file systems), is held. `isCancelled` is asked per folder and ends
    // the walk, which then counts as held.
    bool HoldsFolderOrBelow(int dirFd, int maxDepth, const std::function<bool()>& isCancelled = {}) const;
    size_t GetCount() const { return fEntries.size(); }

private:
    std::vector<THeldEntry> fEntries; // sorted
};

// Whether a reading takes in the asking process too. A process in the
// middle of removing entries holds the folders it works in itself.
enum class TOwnProcess { opInclude, opSkip };

// One pass over procfs (`procRoot`, tests give a fake one). `isCancelled`
// is asked before each process; a cancelled pass returns what it read.
THeldEntries ReadProcessHeldEntries(const std::function<bool()>& isCancelled = {},
                                    const std::string& procRoot = "/proc",
                                    TOwnProcess ownProcess = TOwnProcess::opInclude);

// The device and inode of each file a /proc/<pid>/maps text names, in
// order ("[heap]", "[vdso]" and anonymous mappings give none).
void ParseMappedEntries(std::string_view mapsText, std::vector<THeldEntry>& entries);

} // namespace bh
