#pragma once
// The safe tree walk: lists every file and folder below a folder, pinning
// each folder from "/" down while it is listed, skipping symbolic links and
// mount points, never visiting a directory twice and never going deeper than
// kSafeDirectoryMaxDepth.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

constexpr int32_t kSafeDirectoryMaxDepth = 1024;

struct TSafeDirectoryTree {
    std::vector<std::string> Files;   // every file found, in discovery order
    std::vector<std::string> Folders; // the folders walked below the start, in walk order
};

struct TSafeDirectoryWorkItem {
    int32_t Depth = 0; // 0 for the starting folder
    std::string Path;
};

using TIsCancelledFunc = std::function<bool()>;

// Raises EInOutError for an unusable start, a folder that cannot be pinned
// (other than through a symbolic link), a failed listing or the depth limit,
// and EAbort("Operation cancelled") when IsCancelled returns true.
std::unique_ptr<TSafeDirectoryTree> EnumerateSafeDirectoryTree(const std::string& path,
                                                               const TIsCancelledFunc& isCancelled = {});

} // namespace bh
