#pragma once
// The JSON that VS Code keeps about recently opened folders: the value of
// "history.recentlyOpenedPathsList" in its state database, and the
// ".code-workspace" files (JSON with comments) that list a workspace's
// folders. Malformed text yields what was read before the fault; nothing
// raises.

#include "storage/read_cancellation.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct TRecentlyOpenedEntry {
    enum TKind : uint8_t { Folder, Workspace };
    TKind Kind = Folder;
    std::string Uri; // "folderUri", or the workspace's "configPath"
};

// The entries of the list in order, at most `maximum`: those with a
// non-empty "folderUri", else with a "workspace" object whose "configPath"
// is not empty; remote entries (a non-empty "remoteAuthority") and elements
// that are not objects are skipped. Nothing unless the text is one object
// whose "entries" is an array. Stops when the check asks to.
std::vector<TRecentlyOpenedEntry> ParseRecentlyOpenedEntries(std::string_view json, size_t maximum,
                                                             const TReadCancellationCheck& isCancelled = {});

struct TWorkspaceFolderEntry {
    enum TKind : uint8_t { Path, Uri };
    TKind Kind = Path;
    std::string Value;
};

// The folders of a workspace file, in order: an element's non-empty "path"
// (relative to the file's folder or absolute), else its non-empty "uri".
// Comments and trailing commas are allowed; nothing unless the text is one
// object whose "folders" is an array.
std::vector<TWorkspaceFolderEntry>
ParseWorkspaceFolderEntries(std::string_view text, const TReadCancellationCheck& isCancelled = {});

} // namespace bh
