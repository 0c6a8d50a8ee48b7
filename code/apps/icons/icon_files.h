#pragma once
// The file reads and folder listings of the icon resolver.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// Files above this size are not read for an icon.
constexpr int64_t kMaxIconFileSize = 8 * 1024 * 1024;

// Not a "\\server" path and not on a network file system.
bool IsLocalIconPath(const std::string& path);

// The whole file when it is local (not a "\\server" path, not on a network
// file system) and 1 byte to 8 MiB long.
bool ReadLocalFileBytes(const std::string& fileName, std::string& data);

// The names of the folder's own entries of one kind, in listing order.
enum class TListedKind : uint8_t { Files, Folders };
std::vector<std::string> ListFolderNames(const std::string& folder, TListedKind kind);

// The path is an existing folder that is not a symbolic link.
bool IsPlainFolder(const std::string& path);

} // namespace bh
