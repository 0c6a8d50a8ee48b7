/*
 * Makes uniquely named folders and removes them with their contents, either when their object goes
 * or later, when a leftover is found. An exclusive flock on the folder itself tells the two apart:
 * CreateHeld keeps it for the object's life, and RemoveLeftovers passes over a folder whose lock
 * it cannot get. Removal works through descriptors, so a renamed or replaced path does not
 * redirect it midway.
 */
#include "platform/private_temp_folder.h"

#include "platform/blocking_check.h"
#include "platform/known_folders.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bh {

DWORD TPrivateTempFolder::Create(const std::string& prefix, std::unique_ptr<TPrivateTempFolder>& folder) {
    return CreateIn(GetTempFolder(), prefix, folder);
}

DWORD TPrivateTempFolder::CreateIn(const std::string& parent, const std::string& prefix,
                                   std::unique_ptr<TPrivateTempFolder>& folder) {
    // This destroys a folder the pointer still owned, with its files, and leaves null for a
    // failure.
    folder.reset();
    std::string pattern = JoinPath(parent, prefix + "XXXXXX");
    // mkdtemp writes the chosen name over the six X in place, so pattern is the real path
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        return LastWin32Error();
    folder.reset(new TPrivateTempFolder(std::move(pattern)));
    return ERROR_SUCCESS;
}

namespace {

// How many folder levels below a private folder its removal goes.
constexpr int kRemovedLevels = 3;

// O_DIRECTORY with O_NOFOLLOW makes the open fail on plain files and on links.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::vector<std::string> NamesIn(int dirFd) {
    std::vector<std::string> names;
    CheckMayBlock("readdir");
    // closedir closes the duplicate, so dirFd stays usable for unlinkat. Both share one read
    // position, so listing the same descriptor again would need a rewind.
    if (DIR* listing = ::fdopendir(::dup(dirFd))) {
        while (dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(listing);
    }
    return names;
}

// Removes the folder's entries, and a folder among them with its own entries.
void RemoveEntries(int dirFd, int levels) {
    for (const std::string& name : NamesIn(dirFd)) {
        // Linux answers EISDIR for a folder. With levels 3 at the top, files in a/b/c still go (c
        // is read with levels 0), but a folder inside c stays, and so do its parents.
        if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno != EISDIR || levels == 0)
            continue;
        TUniqueFd child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child)
            RemoveEntries(child.Get(), levels - 1);
        ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    }
}

} // namespace

TPrivateTempFolder::~TPrivateTempFolder() {
    if (fKeep)
        return;
    CheckMayBlock("open");
    // The lock in fHeld is released after this body, when the members go, so RemoveLeftovers
    // cannot take the folder while it is being emptied.
    TUniqueFd dir(::open(fPath.c_str(), kFolderFlags));
    if (dir)
        RemoveEntries(dir.Get(), kRemovedLevels);
    ::rmdir(fPath.c_str());
}

DWORD TPrivateTempFolder::CreateHeld(const std::string& prefix, std::unique_ptr<TPrivateTempFolder>& folder) {
    // A remover that took the lock of a folder just made, before its maker
    // did, removes it: the maker then finds its name gone and makes another.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (DWORD error = Create(prefix, folder))
            return error;
        CheckMayBlock("open");
        TUniqueFd held(::open(folder->fPath.c_str(), kFolderFlags));
        if (!held)
            return LastWin32Error();
        int rc;
        // This waits while a remover holds the lock; a signal merely restarts the wait.
        do
            rc = ::flock(held.Get(), LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0)
            return LastWin32Error();
        struct stat opened {
        }, named{};
        // The lock belongs to the opened inode, not to the name, so the name must still lead to
        // that same device and inode.
        if (::fstat(held.Get(), &opened) == 0 && ::lstat(folder->fPath.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            folder->fHeld = std::move(held);
            return ERROR_SUCCESS;
        }
        // Without this the destructor would remove whatever now bears the name.
        folder->fKeep = true; // the name is no longer ours
        folder.reset();
    }
    return ERROR_RETRY;
}

void TPrivateTempFolder::RemoveLeftovers(const std::string& prefix,
                                         const std::function<bool(uint32_t owner)>& isOwnerAccepted) {
    CheckMayBlock("open");
    TUniqueFd temp(::open(GetTempFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!temp)
        return;
    for (const std::string& name : NamesIn(temp.Get())) {
        // An empty prefix would match every name in the temporary folder.
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        TUniqueFd folder(::openat(temp.Get(), name.c_str(), kFolderFlags));
        struct stat status {};
        // The owner is judged before the lock is tried, and LOCK_NB skips a held folder instead of
        // waiting. The lock then lasts until the end of this round, past the removal.
        if (!folder || ::fstat(folder.Get(), &status) != 0 || !isOwnerAccepted(status.st_uid) ||
            ::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        RemoveEntries(folder.Get(), kRemovedLevels);
        ::unlinkat(temp.Get(), name.c_str(), AT_REMOVEDIR);
    }
}

} // namespace bh
