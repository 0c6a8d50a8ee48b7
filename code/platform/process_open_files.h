#pragma once
// Which processes hold files open: every /proc/<pid>/fd entry whose file has
// a device and inode of interest. Processes of other users are only visible
// to root. The open files themselves are never asked (a file on a hung
// network mount would block the asker): their identity comes from procfs
// alone, /proc/<pid>/fdinfo (inode, mount id) and the mount tables.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bh {

// A file by device and inode.
using TFileIdentityKey = std::pair<uint64_t, uint64_t>;

// The identity of the entry at Path itself (a symbolic link is not followed).
bool TryGetFileIdentityKey(const std::string& path, TFileIdentityKey& key);

// For each identity held open by some process, the name of the first such
// process found (/proc/<pid>/comm without its line end). IsCancelled is
// asked before each process and each descriptor; a cancelled search returns
// what it found so far. `procRoot` is where procfs is (tests give a fake one).
std::map<TFileIdentityKey, std::string> FindProcessesHoldingFiles(const std::set<TFileIdentityKey>& files,
                                                                  const std::function<bool()>& isCancelled,
                                                                  const std::string& procRoot = "/proc");

// The name (/proc/<pid>/comm, at most 15 bytes) of every process procfs
// lists, read once; nothing when procfs cannot be read.
std::optional<std::vector<std::string>> ListProcessNames(const std::string& procRoot = "/proc");

} // namespace bh
