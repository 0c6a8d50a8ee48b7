/*
 * Finds the on-disk spelling of path components whose letter case may differ, walking down from a
 * base folder one name at a time. Each step searches a folder listing that is read once and then
 * kept in fListings for later calls. Resolve, ListFolders and ListFiles hold fLock throughout,
 * because Listing reads and changes that shared cache without locking.
 */
#include "platform/folder_name_resolver.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace bh {

// The caller must hold fLock. A folder that cannot be opened is cached as an empty listing, so
// later lookups find nothing in it and do not retry.
const std::vector<TFolderNameResolver::TEntry>& TFolderNameResolver::Listing(const std::string& folder) {
    auto it = fListings.find(folder);
    if (it != fListings.end())
        return it->second;
    std::vector<TEntry> entries;
    TUniqueFd fd;
    if (OpenDirectory(folder, fd) == ERROR_SUCCESS) {
        // Names and types only: a status per entry costs a round trip on FUSE
        // mounts (ntfs-3g), and folders such as System32 hold thousands.
        TDirectoryEnumerator enumerator;
        enumerator.List(fd.Get(), TListingDetail::NamesAndTypes);
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            TFileKind kind = entry.Status.Kind;
            TFileStatus status;
            // Only entries of kind fkOther cost a status call; if that fails, the entry stays
            // fkOther.
            if (kind == fkOther && StatAt(fd.Get(), std::string(entry.Name).c_str(), status) == ERROR_SUCCESS)
                kind = status.Kind;
            entries.push_back({std::string(entry.Name), kind});
        }
    }
    return fListings.emplace(folder, std::move(entries)).first->second;
}

TFolderNameResolver::TResult TFolderNameResolver::Resolve(const std::string& base,
                                                          const std::vector<std::string>& names) {
    std::lock_guard lock(fLock);
    TResult result{base, true, fkDirectory};
    size_t i = 0;
    for (; i < names.size(); ++i) {
        const std::vector<TEntry>& entries = Listing(result.Path);
        const TEntry* match = nullptr;
        // An exact match goes first, since a case-sensitive folder can hold both "Foo" and "foo".
        // Failing that, the first match in listing order wins.
        for (const TEntry& entry : entries)
            if (entry.Name == names[i]) {
                match = &entry;
                break;
            }
        if (!match)
            for (const TEntry& entry : entries)
                if (SameNames(entry.Name, names[i], TNameComparison::CaseInsensitive)) {
                    match = &entry;
                    break;
                }
        const bool last = i + 1 == names.size();
        // A symbolic link ends the walk even as the last name, and anything else that is not a
        // folder may only come last.
        if (!match || match->Kind == fkSymbolicLink || (!last && match->Kind != fkDirectory))
            break;
        result.Path = JoinPath(result.Path, match->Name);
        result.Kind = match->Kind;
    }
    // The unmatched rest is appended as given: with only "Windows" below the base, "WINDOWS",
    // "Foo" yields "Windows" then "Foo", with Found false. Empty `names` returns the base as
    // found, unread.
    if (i < names.size()) {
        result.Found = false;
        result.Kind = fkOther;
        for (; i < names.size(); ++i)
            result.Path = JoinPath(result.Path, names[i]);
    }
    return result;
}

std::vector<std::string> TFolderNameResolver::ListFolders(const std::string& folder) {
    std::lock_guard lock(fLock);
    std::vector<std::string> names;
    for (const TEntry& entry : Listing(folder))
        if (entry.Kind == fkDirectory)
            names.push_back(entry.Name);
    return names;
}

std::vector<std::string> TFolderNameResolver::ListFiles(const std::string& folder) {
    std::lock_guard lock(fLock);
    std::vector<std::string> names;
    // Everything but folders counts here, including symbolic links that lead to folders.
    for (const TEntry& entry : Listing(folder))
        if (entry.Kind != fkDirectory)
            names.push_back(entry.Name);
    return names;
}

} // namespace bh
