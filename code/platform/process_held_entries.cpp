#include "platform/process_held_entries.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/proc_listing.h"
#include "platform/tree_walk.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bh {

namespace {

// The entry a procfs link leads to, as the kernel has it cached: nothing is
// opened, and no network server is asked.
void AddLinkTarget(int dirFd, const char* name, std::vector<THeldEntry>& entries) {
    struct statx target {};
    if (::statx(dirFd, name, AT_STATX_DONT_SYNC, STATX_INO, &target) == 0)
        entries.push_back({makedev(target.stx_dev_major, target.stx_dev_minor), target.stx_ino});
}

void ReadProcess(int processDirFd, std::vector<THeldEntry>& entries) {
    AddLinkTarget(processDirFd, "cwd", entries);
    AddLinkTarget(processDirFd, "root", entries);
    const int fdDirFd = ::openat(processDirFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirFd >= 0) {
        TDirPtr fdDir(::fdopendir(fdDirFd));
        if (!fdDir) {
            ::close(fdDirFd);
        } else {
            while (struct dirent* entry = ::readdir(fdDir.get()))
                if (IsDecimalName(entry->d_name))
                    AddLinkTarget(fdDirFd, entry->d_name, entries);
        }
    }
    ParseMappedEntries(ReadProcFileAt(processDirFd, "maps"), entries);
}

// The next blank-separated field of a maps line.
std::string_view NextField(std::string_view line, size_t& pos) {
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ')
        ++pos;
    return line.substr(start, pos - start);
}

template <typename T> bool ParseNumber(std::string_view text, int base, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Stops at the first held entry it meets.
class THeldWalk : public ITreeWalkVisitor {
public:
    THeldWalk(const THeldEntries& held, const std::function<bool()>& isCancelled)
        : fHeld(held), fIsCancelled(isCancelled) {}

    bool ShouldContinue() override {
        if (fIsCancelled && fIsCancelled())
            Found = true;
        return !Found;
    }

    bool Visit(int, const std::string&, const TDirectoryEntry& entry) override {
        if (entry.StatError != ERROR_SUCCESS)
            return false;
        Found = Found || fHeld.Holds(entry.Status.Device, entry.Status.Inode);
        return !Found && entry.Status.Kind == fkDirectory;
    }

    bool Found = false;

private:
    const THeldEntries& fHeld;
    const std::function<bool()>& fIsCancelled;
};

} // namespace

THeldEntries::THeldEntries(std::vector<THeldEntry> entries) : fEntries(std::move(entries)) {
    std::sort(fEntries.begin(), fEntries.end());
    fEntries.erase(std::unique(fEntries.begin(), fEntries.end()), fEntries.end());
}

bool THeldEntries::Holds(uint64_t device, uint64_t inode) const {
    return std::binary_search(fEntries.begin(), fEntries.end(), THeldEntry{device, inode});
}

bool THeldEntries::HoldsFolderOrBelow(int dirFd, int maxDepth,
                                      const std::function<bool()>& isCancelled) const {
    TFileStatus folder;
    if (StatAt(dirFd, "", folder) == ERROR_SUCCESS && Holds(folder.Device, folder.Inode))
        return true;
    THeldWalk walk(*this, isCancelled);
    WalkTreeBelow(dirFd, {}, 1, maxDepth, walk);
    return walk.Found;
}

void ParseMappedEntries(std::string_view mapsText, std::vector<THeldEntry>& entries) {
    size_t pos = 0;
    while (pos < mapsText.size()) {
        size_t end = mapsText.find('\n', pos);
        if (end == std::string_view::npos)
            end = mapsText.size();
        const std::string_view line = mapsText.substr(pos, end - pos);
        pos = end + 1;
        // address perms offset dev inode [path]
        size_t at = 0;
        NextField(line, at);
        NextField(line, at);
        NextField(line, at);
        const std::string_view device = NextField(line, at);
        const std::string_view inodeText = NextField(line, at);
        const size_t colon = device.find(':');
        unsigned major = 0, minor = 0;
        uint64_t inode = 0;
        if (colon == std::string_view::npos || !ParseNumber(device.substr(0, colon), 16, major) ||
            !ParseNumber(device.substr(colon + 1), 16, minor) || !ParseNumber(inodeText, 10, inode) ||
            inode == 0)
            continue;
        entries.push_back({makedev(major, minor), inode});
    }
}

THeldEntries ReadProcessHeldEntries(const std::function<bool()>& isCancelled, const std::string& procRoot,
                                    TOwnProcess ownProcess) {
    std::vector<THeldEntry> entries;
    TDirPtr proc(::opendir(procRoot.c_str()));
    if (!proc)
        return THeldEntries();
    const std::string self = std::to_string(::getpid());
    while (struct dirent* process = ::readdir(proc.get())) {
        if (isCancelled && isCancelled())
            break;
        if (!IsDecimalName(process->d_name) || (ownProcess == TOwnProcess::opSkip && self == process->d_name))
            continue;
        TUniqueFd processDir(
            ::openat(::dirfd(proc.get()), process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (processDir)
            ReadProcess(processDir.Get(), entries);
    }
    return THeldEntries(std::move(entries));
}

} // namespace bh
