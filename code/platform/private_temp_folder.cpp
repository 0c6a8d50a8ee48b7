#include "platform/private_temp_folder.h"

#include "platform/known_folders.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bh {

DWORD TPrivateTempFolder::Create(const std::string& prefix, std::unique_ptr<TPrivateTempFolder>& folder) {
    return CreateIn(GetTempFolder(), prefix, folder);
}

DWORD TPrivateTempFolder::CreateIn(const std::string& parent, const std::string& prefix,
                                   std::unique_ptr<TPrivateTempFolder>& folder) {
    folder.reset();
    std::string pattern = JoinPath(parent, prefix + "XXXXXX");
    if (!::mkdtemp(pattern.data()))
        return LastWin32Error();
    folder.reset(new TPrivateTempFolder(std::move(pattern)));
    return ERROR_SUCCESS;
}

namespace {

std::vector<std::string> NamesIn(int dirFd) {
    std::vector<std::string> names;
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
    TUniqueFd dir(::open(fPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir)
        RemoveEntries(dir.Get(), 1);
    ::rmdir(fPath.c_str());
}

} // namespace bh
