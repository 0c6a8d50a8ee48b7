/*
 * Gathers the absolute paths that processes listed under a procfs root refer to, and answers
 * whether one of them lies at or below a given path. ReadProcessHeldPaths walks the numbered
 * folders and passes each to ReadProcess, whose link texts and map lines all go through
 * AddLinkTargetPath into one shared vector. That vector then moves into a THeldPaths, which sorts
 * it for its lookups. A process or link that cannot be read adds nothing and does not stop the
 * pass.
 */
#include "platform/process_held_paths.h"

#include "platform/proc_listing.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace bh {

namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

void ReadLinkAt(int dirFd, const char* name, std::vector<std::string>& paths) {
    char buffer[4096];
    const ssize_t n = ::readlinkat(dirFd, name, buffer, sizeof buffer);
    // readlinkat neither ends the text with a zero nor reports a cut, so a result that fills the
    // buffer may be truncated and is dropped.
    if (n > 0 && static_cast<size_t>(n) < sizeof buffer)
        AddLinkTargetPath(std::string_view(buffer, static_cast<size_t>(n)), paths);
}

std::string ReadWholeAt(int dirFd, const char* name) {
    TUniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd)
        return text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

void ReadProcess(int processDirFd, std::vector<std::string>& paths) {
    ReadLinkAt(processDirFd, "cwd", paths);
    ReadLinkAt(processDirFd, "root", paths);
    const int fdDirFd = ::openat(processDirFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirFd >= 0) {
        // Once fdopendir succeeds the stream owns the descriptor, so it is closed by hand only on
        // failure; until then its number still serves ReadLinkAt.
        TDirPtr fdDir(::fdopendir(fdDirFd));
        if (!fdDir) {
            ::close(fdDirFd);
        } else {
            while (struct dirent* entry = ::readdir(fdDir.get()))
                if (IsDecimalName(entry->d_name))
                    ReadLinkAt(fdDirFd, entry->d_name, paths);
        }
    }
    ParseMappedPaths(ReadWholeAt(processDirFd, "maps"), paths);
}

} // namespace

THeldPaths::THeldPaths(std::vector<std::string> paths) : fPaths(std::move(paths)) {
    std::sort(fPaths.begin(), fPaths.end());
}

bool THeldPaths::IsAtOrBelowHeld(std::string_view path) const {
    // The path itself needs its own search: "/a-b" sorts between "/a" and "/a/c", because '-'
    // comes before '/'.
    if (std::binary_search(fPaths.begin(), fPaths.end(), path, std::less<>()))
        return true;
    // Everything below `path` sorts together right after `path` + "/".
    std::string prefix(path);
    // The slash keeps siblings out: for "/mnt/usb" the prefix "/mnt/usb/" matches "/mnt/usb/x" but
    // not "/mnt/usb2". "/" stays as it is.
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    auto it = std::lower_bound(fPaths.begin(), fPaths.end(), prefix);
    return it != fPaths.end() && it->compare(0, prefix.size(), prefix) == 0;
}

void AddLinkTargetPath(std::string_view linkText, std::vector<std::string>& paths) {
    if (linkText.empty() || linkText.front() != '/')
        return;
    paths.emplace_back(linkText);
    // The text cannot tell a removed file from one whose name really ends this way, so both forms
    // count. "/tmp/x (deleted)" has 16 characters; without the 10 of the mark it also gives
    // "/tmp/x".
    if (linkText.size() > kDeletedMark.size() && linkText.ends_with(kDeletedMark))
        paths.emplace_back(linkText.substr(0, linkText.size() - kDeletedMark.size()));
}

void ParseMappedPaths(std::string_view mapsText, std::vector<std::string>& paths) {
    size_t pos = 0;
    while (pos < mapsText.size()) {
        size_t end = mapsText.find('\n', pos);
        if (end == std::string_view::npos)
            end = mapsText.size();
        std::string_view line = mapsText.substr(pos, end - pos);
        pos = end + 1;
        // address perms offset dev inode, then spaces, then the path (which may hold spaces).
        size_t field = 0;
        size_t i = 0;
        // Stops right after the fifth field, so spaces inside the path survive. An anonymous
        // mapping leaves an empty rest, which AddLinkTargetPath drops.
        for (; i < line.size() && field < 5; ++field) {
            while (i < line.size() && line[i] == ' ')
                ++i;
            while (i < line.size() && line[i] != ' ')
                ++i;
        }
        if (field < 5)
            continue;
        while (i < line.size() && line[i] == ' ')
            ++i;
        AddLinkTargetPath(line.substr(i), paths);
    }
}

THeldPaths ReadProcessHeldPaths(const std::function<bool()>& isCancelled, const std::string& procRoot,
                                TOwnProcess ownProcess) {
    std::vector<std::string> paths;
    TDirPtr proc(::opendir(procRoot.c_str()));
    if (!proc)
        return THeldPaths();
    const std::string self = std::to_string(::getpid());
    while (struct dirent* process = ::readdir(proc.get())) {
        if (isCancelled && isCancelled())
            break;
        if (!IsDecimalName(process->d_name) || (ownProcess == TOwnProcess::opSkip && self == process->d_name))
            continue;
        TUniqueFd processDir(
            ::openat(::dirfd(proc.get()), process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (processDir)
            ReadProcess(processDir.Get(), paths);
    }
    return THeldPaths(std::move(paths));
}

} // namespace bh
