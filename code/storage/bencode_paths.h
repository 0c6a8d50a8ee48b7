#pragma once
// The download folders of torrent clients' resume data: the values of a
// fixed set of path keys in bencoded data (the encoding of BitTorrent
// files), taken only from a buffer that is one well-formed value as a whole.

#include "storage/collected_paths.h"
#include "storage/read_cancellation.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// Files and blobs of resume data are read up to this size.
constexpr int64_t kMaximumBencodeSize = 64 * 1024 * 1024;

// Whether strings that are not path values are themselves parsed as
// bencoded data (one level: resume records stored as strings).
enum class TBencodeNesting : uint8_t { Off, On };

// "path", "save_path", "download_dir", "dir_active_download" or
// "dir_completed_download", without regard to case.
bool IsBencodePathKey(std::string_view key);

// Appends to `target` (unless it holds them) the path values of the data,
// in sorted order: strings that are the direct value of a dictionary entry
// under a path key. Nothing when the data is empty, longer than 64 MiB, not
// one well-formed value as a whole (trailing bytes too), nested 65 levels
// deep, or when the check asks to stop. Never raises.
void CollectBencodePaths(std::string_view data, TPathList& target, const TReadCancellationCheck& isCancelled,
                         TBencodeNesting nesting);

// The same for a file on a local drive of 1 byte to 64 MiB, read as
// ReadSettingsFileBytes reads.
void CollectBencodeFilePaths(const std::string& fileName, TPathList& target,
                             const TReadCancellationCheck& isCancelled, TBencodeNesting nesting);

// CollectBencodeFilePaths (nesting off) for every entry of the folder that
// is not a folder and whose name matches the mask ("*.fastresume"); the
// check is asked after each entry.
void CollectBencodeFolderPaths(const std::string& folder, std::string_view mask, TPathList& target,
                               const TReadCancellationCheck& isCancelled);

} // namespace bh
