#pragma once
// Which processes hold which files and folders, by device and inode: each
// one's open descriptors, its working directory, its root and its mapped
// files, read in one pass over procfs, with the name of the first process
// found holding each. The clean-ups ask it before they remove an entry, and
// the "in use by" list after a deletion asks it who holds what stayed.
//
// A path means nothing across mount namespaces (a service with a private
// /tmp sees its files there under other names), so nothing here compares
// paths. A held file is never opened: a descriptor, working directory, root
// or mapping is looked at through its procfs link (map_files for a mapping)
// with what the kernel has cached (statx with AT_STATX_DONT_SYNC, so that a
// hung network mount does not block the asker), which gives the numbers
// statx gives everyone else, also where a file system's files report
// another device than its super block (btrfs subvolumes, overlayfs). Only
// root may follow a mapping's link: for anyone else the maps text gives a
// mapping's numbers, where the device is the super block's; a mapping on a
// btrfs or overlayfs mount is then looked at by its name through the
// process's own root. A folder holds nothing for the kernel once its name
// is gone (unlink succeeds), so an item is held when it or anything below
// it is. Only the processes the caller may inspect are seen (its own, or
// all of them as root).

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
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
    THeldEntries() = default;
    // `holders[i]` is the name of the process that holds `entries[i]`
    // (none given: no names); the first of an entry's holders is kept.
    explicit THeldEntries(std::vector<THeldEntry> entries, std::vector<std::string> holders = {});

    bool Holds(uint64_t device, uint64_t inode) const;
    // The name (/proc/<pid>/comm) of the first process found holding the
    // entry; "" when none does or it is not known.
    const std::string& HolderOf(uint64_t device, uint64_t inode) const;
    // The folder open on dirFd, or anything below it down to `maxDepth`
    // levels (walked without following links or entering other mounted
    // file systems), is held: its holder's name ("" for none). `isCancelled`
    // is asked per folder and ends the walk, which then counts as held.
    std::optional<std::string> FindHolderOfFolderOrBelow(int dirFd, int maxDepth,
                                                         const std::function<bool()>& isCancelled = {}) const;
    bool HoldsFolderOrBelow(int dirFd, int maxDepth, const std::function<bool()>& isCancelled = {}) const {
        return FindHolderOfFolderOrBelow(dirFd, maxDepth, isCancelled).has_value();
    }
    size_t GetCount() const { return fEntries.size(); }

private:
    struct THeld {
        THeldEntry Entry;
        uint32_t Holder = 0; // index into fHolders
        auto operator<=>(const THeld&) const = default;
    };
    const THeld* Find(uint64_t device, uint64_t inode) const;

    std::vector<THeld> fEntries; // sorted by entry, one each
    std::vector<std::string> fHolders;
};

// Whether a reading takes in the asking process too. A process in the
// middle of removing entries holds the folders it works in itself.
enum class TOwnProcess { opInclude, opSkip };

// One pass over procfs (`procRoot`, tests give a fake one). `isCancelled`
// is asked before each process; a cancelled pass returns what it read.
THeldEntries ReadProcessHeldEntries(const std::function<bool()>& isCancelled = {},
                                    const std::string& procRoot = "/proc",
                                    TOwnProcess ownProcess = TOwnProcess::opInclude);

// One mapping of a file in a /proc/<pid>/maps text: the device (its file
// system's super block) and inode the text gives, the name of its entry in
// map_files ("7f00-7f01", without leading zeros) and the path the process
// knows it by (empty for none, or when the file was deleted).
struct TMappedFile {
    THeldEntry Entry;
    std::string Range;
    std::string Path;
    bool operator==(const TMappedFile&) const = default;
};
// The mapped files of a maps text, in order, each once ("[heap]", "[vdso]"
// and anonymous mappings give none).
std::vector<TMappedFile> ParseMappedFiles(std::string_view mapsText);

// The name (/proc/<pid>/comm, at most 15 bytes) of every process procfs
// lists, read once; nothing when procfs cannot be read.
std::optional<std::vector<std::string>> ListProcessNames(const std::string& procRoot = "/proc");

} // namespace bh
