#pragma once
// Names looked up as Windows looks them up, without regard to case, on a
// mounted volume whose driver may compare names exactly: each name is
// matched against the folder's listing on disk (its exact spelling first,
// else the first entry that matches ignoring case) and replaced by the
// spelling found. Symbolic links (junctions on NTFS) are never followed.
// Listings are kept, so a folder is read once per resolver; a resolver may
// be shared between threads.

#include "platform/file_attributes.h"

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace bh {

class TFolderNameResolver {
public:
    struct TResult {
        std::string Path;         // the base and the names, joined with "/"
        bool Found = false;       // every name was found
        TFileKind Kind = fkOther; // of the last name, when found
    };

    // Resolves `names` one below the other inside the folder `base`. From the
    // first name that is missing, or is a symbolic link or not a folder where
    // another name follows, the rest is kept as written.
    TResult Resolve(const std::string& base, const std::vector<std::string>& names);

    // The names of the folder's entries that are folders (not symbolic links),
    // in the order of the listing; empty when it cannot be read.
    std::vector<std::string> ListFolders(const std::string& folder);
    // The names of the rest: files, symbolic links and other entries.
    std::vector<std::string> ListFiles(const std::string& folder);

private:
    struct TEntry {
        std::string Name;
        TFileKind Kind;
    };
    const std::vector<TEntry>& Listing(const std::string& folder);

    std::mutex fLock;
    std::unordered_map<std::string, std::vector<TEntry>> fListings;
};

} // namespace bh
