#pragma once
// Which paths the running processes hold: each one's open descriptors, its
// working directory, its root and its mapped files, read in one pass over
// procfs with readlink and /proc/<pid>/maps alone (a held file is never
// opened, so a hung network mount cannot block the asker). A folder holds
// nothing for the kernel once its name is gone (unlink succeeds), so the
// clean-ups ask this before they remove an item: an item is held when any
// of these paths lies at or below it. Only the processes the caller may
// inspect are seen (its own, or all of them as root).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class THeldPaths {
public:
    // The paths are sorted once; duplicates may stay.
    explicit THeldPaths(std::vector<std::string> paths = {});
    // `path` itself or anything below it is held. `path` has no trailing "/".
    bool IsAtOrBelowHeld(std::string_view path) const;
    size_t GetCount() const { return fPaths.size(); }
    const std::vector<std::string>& GetPaths() const { return fPaths; }

private:
    std::vector<std::string> fPaths;
};

// Whether a reading takes in the asking process too. A process in the
// middle of removing entries holds the folders it works in itself.
enum class TOwnProcess { opInclude, opSkip };

// One pass over procfs (`procRoot`, tests give a fake one). `isCancelled`
// is asked before each process; a cancelled pass returns what it read.
THeldPaths ReadProcessHeldPaths(const std::function<bool()>& isCancelled = {},
                                const std::string& procRoot = "/proc",
                                TOwnProcess ownProcess = TOwnProcess::opInclude);

// The absolute paths of a /proc/<pid>/maps text, in order ("[heap]" and
// anonymous mappings give none). A path the kernel marks " (deleted)" is
// given both with and without the mark.
void ParseMappedPaths(std::string_view mapsText, std::vector<std::string>& paths);

// A descriptor's, working directory's or root's link text as a path: the
// text when it is absolute (also without a " (deleted)" mark), none for
// "socket:[...]", "pipe:[...]", "anon_inode:..." and the like.
void AddLinkTargetPath(std::string_view linkText, std::vector<std::string>& paths);

} // namespace bh
