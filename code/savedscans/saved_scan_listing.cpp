/*
 * Walks a folder tree with an explicit stack rather than recursion. Each folder is listed, its
 * full scans go straight into the result, its deltas wait in a separate list, and its subfolders
 * are stacked with a shared hold on the open parent. A folder that cannot be opened is recorded
 * and skipped, so one failure below the root does not end the walk.
 */
#include "savedscans/saved_scan_listing.h"

#include "platform/directory_enumerator.h"
#include "platform/known_folders.h"

#include <memory>
#include <string_view>
#include <utility>

namespace bh {

namespace {

// The text must be longer than the suffix, so a bare ".scan" (5 bytes against 5) does not match
// while "a.scan" does.
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A folder still to list: its name in its parent, which stays open for it.
struct TPendingFolder {
    // Shared by the siblings still waiting, so the parent's descriptor closes only after the last
    // of them has been taken off the stack and nothing else holds it.
    std::shared_ptr<TUniqueFd> Parent;
    std::string Name;
    std::string Path;
};

} // namespace

std::vector<std::string> SavedScanFileNames(const TSavedScanListing& listing) {
    std::vector<std::string> names;
    names.reserve(listing.Files.size());
    for (const TSavedScanFile& file : listing.Files)
        names.push_back(file.FileName);
    return names;
}

TSavedScanListing ListSavedScanFiles(const std::string& folder) {
    TSavedScanListing listing;
    std::vector<TSavedScanFile> diffs;
    // Keeps the first error met; later ones leave it as it is.
    auto fail = [&listing](DWORD error) {
        if (listing.Error == ERROR_SUCCESS)
            listing.Error = error;
    };
    auto root = std::make_shared<TUniqueFd>();
    if (const DWORD error = OpenNamedDirectory(folder, *root); error != ERROR_SUCCESS) {
        fail(error);
        listing.FolderError = error;
        return listing;
    }
    // Depth first, opening each folder relative to its parent only when its turn comes.
    std::vector<TPendingFolder> pending;
    TDirectoryEnumerator enumerator;
    std::shared_ptr<TUniqueFd> current = root;
    std::string currentPath = folder;
    for (;;) {
        if (const DWORD error = enumerator.List(current->Get()); error != ERROR_SUCCESS) {
            fail(error);
            // Compares the pointers, not the paths: only the folder the walk started from sets
            // FolderError.
            if (current == root)
                listing.FolderError = error;
        }
        std::vector<std::string> subfolders;
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            const std::string name(entry.Name);
            if (entry.Status.Kind == fkDirectory) {
                if (!entry.IsMountPoint)
                    subfolders.push_back(name);
            } else if (entry.Status.Kind == fkFile) {
                if (EndsWith(name, ".scan"))
                    listing.Files.push_back({JoinPath(currentPath, name), entry.Status, entry.StatError});
                else if (EndsWith(name, ".diff"))
                    diffs.push_back({JoinPath(currentPath, name), entry.Status, entry.StatError});
            }
        }
        // Reversed, so that the first subfolder is listed first.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            pending.push_back({current, *it, JoinPath(currentPath, *it)});
        // Takes folders off the stack until one opens. When the stack runs out first, the walk is
        // over.
        bool opened = false;
        while (!opened && !pending.empty()) {
            TPendingFolder next = std::move(pending.back());
            pending.pop_back();
            auto fd = std::make_shared<TUniqueFd>();
            if (const DWORD error = OpenDirectoryAt(next.Parent->Get(), next.Name.c_str(), *fd);
                error != ERROR_SUCCESS) {
                fail(error);
                continue;
            }
            current = std::move(fd);
            currentPath = std::move(next.Path);
            opened = true;
        }
        if (!opened)
            break;
    }
    // For a.diff, b.scan and sub/c.scan the result is b.scan, sub/c.scan, a.diff: a delta in the
    // top folder still comes after full scans from deeper ones.
    listing.Files.insert(listing.Files.end(), std::make_move_iterator(diffs.begin()),
                         std::make_move_iterator(diffs.end()));
    return listing;
}

} // namespace bh
