#pragma once
// Where Spotify keeps its offline storage and cache: the "storage.location"
// line of its preference file, and the layout of those folders.

#include "storage/settings_read_context.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

class TIndexedFolder;

// The value of the first line that starts (after trimming, in any letter
// case) with "storage.location=": trimmed, one pair of enclosing quotes
// removed, "\\" made "\" and then "\"" made """. Empty when no line does.
std::string ExtractSpotifyStorageLocation(std::string_view text);

// The configured storage folder of a preference file on a local drive (at
// most 1 MiB): its location normalised against the file's folder and the
// home folder. True only when that folder is on a local drive; its
// existence is not tested. `folder` is empty on False.
bool TryReadSpotifyConfiguredStorage(const std::string& preferenceFile, const std::string& homeFolder,
                                     const TSettingsReadContext& context, std::string& folder);

// True when at least two direct subfolders have names of two hexadecimal
// digits; false for a null folder.
bool HasHexNamedCacheFolders(const TIndexedFolder* folder);

enum class TSpotifyStorageKind : uint8_t { Unrecognised = 0, Cache = 1, OfflineStorage = 2 };

// By the path's last name (any letter case): "Storage" is offline storage,
// "Data" with hexadecimal cache folders (HasHexNamedCacheFolders of the
// folder) the cache.
TSpotifyStorageKind ClassifySpotifyStorageFolder(std::string_view path, const TIndexedFolder* folder);

} // namespace bh
