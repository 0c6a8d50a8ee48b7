#pragma once
// Which processes hold files open: every /proc/<pid>/fd entry whose file has
// a device and inode of interest. Processes of other users are only visible
// to root.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace bh {

// A file by device and inode.
using TFileIdentityKey = std::pair<uint64_t, uint64_t>;

// The identity of the entry at Path itself (a symbolic link is not followed).
bool TryGetFileIdentityKey(const std::string& path, TFileIdentityKey& key);

// For each identity held open by some process, the name of the first such
// process found (/proc/<pid>/comm without its line end). IsCancelled is
// asked before each process; a cancelled search returns what it found so far.
std::map<TFileIdentityKey, std::string> FindProcessesHoldingFiles(const std::set<TFileIdentityKey>& files,
                                                                  const std::function<bool()>& isCancelled);

} // namespace bh
