/*
 * Walks a folder tree depth first with an explicit work stack and returns the files and folders
 * found. Each folder is pinned before it is listed, and the pin lasts until the end of its loop
 * turn, so the listing reads the very directory whose identity was checked. Links and mount points
 * are logged and passed over, while a folder that cannot be opened or fully listed ends the walk
 * with an exception, so the caller gets no partial tree.
 */
#include "foundation/safe_directory_tree.h"

#include "foundation/diagnostic_log.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/safe_directory_path_pin.h"

#include <unordered_set>

namespace bh {

namespace {

constexpr const char* kCategory = "EnumerateSafeDirectoryTree";

void LogSkipped(const std::string& what, const std::string& path) {
    LogDiagnostic(kCategory, what + " Path=\"" + path + "\"");
}

void CheckCancelled(const TIsCancelledFunc& isCancelled) {
    if (isCancelled && isCancelled())
        throw EAbort("Operation cancelled");
}

// The folder must not be empty, since its last character is read. The check avoids a doubled slash
// at the root: "/" and "etc" give "/etc", "/home" and "a" give "/home/a".
std::string JoinName(const std::string& folder, std::string_view name) {
    std::string full = folder;
    if (full.back() != '/')
        full += '/';
    full += name;
    return full;
}

} // namespace

std::unique_ptr<TSafeDirectoryTree> EnumerateSafeDirectoryTree(const std::string& path,
                                                               const TIsCancelledFunc& isCancelled) {
    auto tree = std::make_unique<TSafeDirectoryTree>();
    std::string root = NormalizeDirectoryPath(path);
    if (root.empty())
        throw EInOutError("Invalid directory path: " + path);

    std::vector<TSafeDirectoryWorkItem> stack{{0, root}};
    std::unordered_set<std::string> visited;
    TDirectoryEnumerator enumerator;
    while (!stack.empty()) {
        CheckCancelled(isCancelled);
        TSafeDirectoryWorkItem item = std::move(stack.back());
        stack.pop_back();

        std::unique_ptr<TSafeDirectoryPathPin> pin;
        bool isReparsePoint = false;
        DWORD errorCode = ERROR_SUCCESS;
        if (!TSafeDirectoryPathPin::TryCreate(item.Path, pin, isReparsePoint, errorCode)) {
            // A folder can turn into a link between the listing of its parent and this turn; it is
            // then skipped like a link seen in a listing. Other failures throw.
            if (isReparsePoint) {
                LogSkipped("Skipped reparse-point directory.", item.Path);
                continue;
            }
            throw EInOutError("Could not safely open directory \"" + item.Path +
                                  "\": " + SysErrorMessage(errorCode),
                              errorCode);
        }
        // For an identity already seen, insert reports false; without this a directory reachable
        // under two paths would be listed twice.
        if (!visited.insert(FormatDirectoryIdentityKey(pin->GetIdentity())).second) {
            LogSkipped("Skipped previously visited directory identity.", item.Path);
            continue;
        }
        if (item.Depth > 0)
            tree->Folders.push_back(item.Path);

        DWORD listError = enumerator.List(pin->GetHandle());
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            CheckCancelled(isCancelled);
            std::string full = JoinName(item.Path, entry.Name);
            // A mount point is the Linux form of a volume mount point: skipped like a link.
            if (entry.Status.Kind == fkSymbolicLink || entry.IsMountPoint) {
                LogSkipped("Skipped reparse point.", full);
                continue;
            }
            if (entry.Status.Kind == fkDirectory) {
                // A folder at depth 1024 is still listed, but a subfolder in it would be at 1025
                // and ends the walk.
                if (item.Depth >= kSafeDirectoryMaxDepth)
                    throw EInOutError("Directory traversal exceeded the maximum depth of " +
                                      std::to_string(kSafeDirectoryMaxDepth) + " at \"" + full + "\".");
                stack.push_back({item.Depth + 1, std::move(full)});
            } else {
                tree->Files.push_back(std::move(full));
            }
        }
        // Checked after the loop because a listing may fail partway: whether entries arrived
        // before the error picks the message.
        if (listError != ERROR_SUCCESS) {
            const char* format = enumerator.Entries().empty() ? "Could not enumerate directory \""
                                                              : "Directory enumeration failed for \"";
            throw EInOutError(format + item.Path + "\": " + SysErrorMessage(listError), listError);
        }
    }
    return tree;
}

} // namespace bh
