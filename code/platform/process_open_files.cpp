#include "platform/process_open_files.h"

#include "platform/unique_fd.h"

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {

namespace {

struct TDirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using TDirPtr = std::unique_ptr<DIR, TDirCloser>;

bool IsProcessId(const char* name) {
    if (!*name)
        return false;
    for (; *name; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

std::string ReadProcessName(int processDirFd) {
    TUniqueFd fd(::openat(processDirFd, "comm", O_RDONLY | O_CLOEXEC));
    if (!fd)
        return {};
    char buffer[256];
    ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n <= 0)
        return {};
    std::string name(buffer, static_cast<size_t>(n));
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

} // namespace

bool TryGetFileIdentityKey(const std::string& path, TFileIdentityKey& key) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

std::map<TFileIdentityKey, std::string> FindProcessesHoldingFiles(const std::set<TFileIdentityKey>& files,
                                                                  const std::function<bool()>& isCancelled) {
    std::map<TFileIdentityKey, std::string> holders;
    if (files.empty())
        return holders;
    TDirPtr proc(::opendir("/proc"));
    if (!proc)
        return holders;
    while (struct dirent* process = ::readdir(proc.get())) {
        if (isCancelled && isCancelled())
            break;
        if (!IsProcessId(process->d_name))
            continue;
        TUniqueFd processDir(
            ::openat(::dirfd(proc.get()), process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!processDir)
            continue;
        int fdDirFd = ::openat(processDir.Get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDirFd < 0)
            continue; // ended, or another user's process
        TDirPtr fdDir(::fdopendir(fdDirFd));
        if (!fdDir) {
            ::close(fdDirFd);
            continue;
        }
        std::string name;
        bool named = false;
        while (struct dirent* entry = ::readdir(fdDir.get())) {
            if (!IsProcessId(entry->d_name))
                continue;
            // The fd entries are links to the open files: follow them.
            struct stat st {};
            if (::fstatat(::dirfd(fdDir.get()), entry->d_name, &st, 0) != 0)
                continue;
            TFileIdentityKey key{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
            if (!files.count(key) || holders.count(key))
                continue;
            if (!named) {
                name = ReadProcessName(processDir.Get());
                named = true;
            }
            holders.emplace(key, name);
        }
        if (holders.size() == files.size())
            break;
    }
    return holders;
}

} // namespace bh
