/*
 * Walks the output path from "/" one folder at a time, opening each folder relative to the one
 * already pinned and creating it when missing. For a root run each folder must pass Accept before
 * the walk goes on. Open must succeed before the pin can be used; its result, good or bad, is kept
 * for later calls. Afterwards work paths go through the pin, and ShownPath turns them back into
 * the path the user gave.
 */
#include "schedule/scheduled_output_folder.h"

#include "platform/directory_path.h"
#include "platform/entry_operations.h"
#include "platform/file_status.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "platform/user_account.h"
#include "savedscans/scheduled_reports.h"

#include <algorithm>

namespace bh {

namespace {

// Has no write bit for group or others, so a folder made during the walk does not fail the mode
// test in Accept.
constexpr uint32_t kFolderMode = 0755;
constexpr uint32_t kStickyBit = 01000;
constexpr uint32_t kGroupOrOtherWrite = 0022;

std::string RefusalText(const std::string& path, const std::string& reason) {
    return "The output folder cannot be used by a scheduled run as root: \"" + path + "\" " + reason + ".";
}

// Opens `name` in `parent`, creating it when missing; an entry made by
// someone else in between is taken as found.
DWORD OpenOrMakeChild(const TSafeDirectoryPathPin& parent, const std::string& name, bool create,
                      std::unique_ptr<TSafeDirectoryPathPin>& child) {
    // Opening is tried first, so an existing folder is never created again. After creation the
    // folder is opened by the same link-refusing call, since what now bears the name may be
    // someone else's entry.
    bool isLink = false;
    DWORD error = ERROR_SUCCESS;
    if (parent.TryCreateChild(name.c_str(), child, isLink, error))
        return ERROR_SUCCESS;
    if (isLink)
        return ERROR_CANT_RESOLVE_FILENAME;
    if (!create || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND))
        return error;
    error = MakeDirectoryAt(parent.GetHandle(), name.c_str(), kFolderMode);
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS)
        return error;
    if (parent.TryCreateChild(name.c_str(), child, isLink, error))
        return ERROR_SUCCESS;
    return isLink ? ERROR_CANT_RESOLVE_FILENAME : error;
}

} // namespace

TScheduledOutputFolder::TScheduledOutputFolder(std::string path, TOutputFolderOwner owner)
    : fPath(std::move(path)), fOwner(owner) {}

// A folder must belong to root or the current user. Mode 0775 is refused, as the group may write;
// 01777 passes, as the sticky bit keeps users from renaming or removing entries they do not own.
bool TScheduledOutputFolder::Accept(const TSafeDirectoryPathPin& folder, const std::string& path) {
    if (fOwner != TOutputFolderOwner::Root)
        return true;
    uint32_t owner = 0;
    if (GetOwnerIdAt(folder.GetHandle(), "", owner) != ERROR_SUCCESS) {
        fRefusal = RefusalText(path, "cannot be inspected");
        return false;
    }
    const uint32_t mode = folder.GetStatus().Mode;
    if ((owner != 0 && owner != GetCurrentUserId()) ||
        ((mode & kGroupOrOtherWrite) != 0 && (mode & kStickyBit) == 0)) {
        fRefusal = RefusalText(path, "can be changed by another user");
        return false;
    }
    return true;
}

DWORD TScheduledOutputFolder::Open() {
    // A failure is remembered too: a later call does not try again, even if the cause is gone.
    if (fOpened)
        return fError;
    fOpened = true;
    std::string path = NormalizeDirectoryPath(fPath);
    // The user's own run follows the links the user put in the path, once;
    // root's takes none.
    if (fOwner == TOutputFolderOwner::User && !path.empty())
        if (std::string resolved = ResolvePathForMounts(path); !resolved.empty())
            path = NormalizeDirectoryPath(resolved);
    if (path.empty() || path.front() != '/')
        return fError = ERROR_INVALID_NAME;
    std::unique_ptr<TSafeDirectoryPathPin> folder;
    bool isLink = false;
    if (!TSafeDirectoryPathPin::TryCreate("/", folder, isLink, fError))
        return fError;
    if (!Accept(*folder, "/"))
        return fError = ERROR_ACCESS_DENIED;
    std::string walked;
    // For "/srv/out" the names are "srv" and "out", and walked grows with them for the refusal
    // text. For "/" itself the loop does not run and the root folder is pinned.
    for (size_t start = 1; start < path.size();) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, slash - start);
        start = slash + 1;
        walked += "/" + name;
        std::unique_ptr<TSafeDirectoryPathPin> child;
        fError = OpenOrMakeChild(*folder, name, true, child);
        // A user's run gets the link error itself, without a refusal text.
        if (fError == ERROR_CANT_RESOLVE_FILENAME && fOwner == TOutputFolderOwner::Root) {
            fRefusal = RefusalText(walked, "is a symbolic link");
            return fError = ERROR_ACCESS_DENIED;
        }
        if (fError != ERROR_SUCCESS)
            return fError;
        if (!Accept(*child, walked))
            return fError = ERROR_ACCESS_DENIED;
        // The parent's pin must last until the child is open and accepted, because the child is
        // opened through it.
        folder = std::move(child);
    }
    // Set only once the whole chain has passed, so IsOpen never reports a partly walked path.
    fPin = std::move(folder);
    return fError = ERROR_SUCCESS;
}

std::string TScheduledOutputFolder::GetWorkPath() const {
    return fPin ? fPin->GetPathThroughHandle() : fPath;
}

// The path through the pin ends in "."; dropping that leaves "<descriptor>/". The "./" form is
// tested first because the shorter prefix matches it too and would leave "./name". The rest is
// joined to fPath, which still holds the path as given, before links were resolved.
std::string TScheduledOutputFolder::ShownPath(const std::string& workPath) const {
    if (!fPin)
        return workPath;
    // Through the pin a path reads "<descriptor>/./name", or "<descriptor>/name" once normalised.
    std::string prefix = fPin->GetPathThroughHandle();
    prefix.pop_back();
    std::string rest;
    if (workPath.starts_with(prefix + "./"))
        rest = workPath.substr(prefix.size() + 2);
    else if (workPath.starts_with(prefix))
        rest = workPath.substr(prefix.size());
    else
        return workPath;
    return rest.empty() || rest == "." ? fPath : JoinPath(fPath, rest);
}

// The result is cleared first, so a failed call leaves no earlier pin with the caller.
DWORD TScheduledOutputFolder::OpenReports(bool create,
                                          std::unique_ptr<TSafeDirectoryPathPin>& reports) const {
    reports.reset();
    if (!fPin)
        return ERROR_PATH_NOT_FOUND;
    return OpenOrMakeChild(*fPin, kScheduledReportsFolderName, create, reports);
}

} // namespace bh
