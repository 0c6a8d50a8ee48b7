/*
 * Finds which processes have given files open by comparing device and inode pairs, and lists
 * process names. For each descriptor FindProcessesHoldingFiles takes the mount id and inode from
 * fdinfo, turns the mount id into a device through TMountDevices, and looks the pair up in the
 * wanted set. The device table is shared by the whole search and grows when a process shows a
 * mount id not yet known. Processes and descriptors that cannot be read are passed over.
 */
#include "platform/process_open_files.h"

#include "platform/mount_table.h"
#include "platform/proc_listing.h"
#include "platform/unique_fd.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bh {

namespace {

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

// The "mnt_id:" and "ino:" lines of an fdinfo file.
bool ParseFdInfo(const std::string& text, uint64_t& mountId, uint64_t& inode) {
    bool haveMount = false, haveInode = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        auto value = [&](std::string_view key, uint64_t& out) {
            // The colon in the key matters: a line starting with "inotify" does not match "ino:".
            if (line.substr(0, key.size()) != key)
                return false;
            // strtoull needs a terminated string, which a view into the text is not. It skips the
            // blank after the key, so "ino:\t1234" gives 1234; with no digits, last stays at the
            // start and the line does not count.
            std::string digits(line.substr(key.size()));
            char* last = nullptr;
            out = std::strtoull(digits.c_str(), &last, 10);
            return last != digits.c_str();
        };
        // The call stands first so that it runs on every line; the second operand keeps an earlier
        // hit.
        haveMount = value("mnt_id:", mountId) || haveMount;
        haveInode = value("ino:", inode) || haveInode;
        pos = end + 1;
    }
    return haveMount && haveInode;
}

// The device of each mount id, from mountinfo texts.
class TMountDevices {
public:
    void Add(const std::string& mountInfo) {
        // emplace keeps the device first recorded for a mount id, so tables added later only fill
        // gaps. makedev builds the same type as st_dev, which lets these keys be compared with
        // those of TryGetFileIdentityKey.
        for (const TMountEntry& mount : ParseMountInfo(mountInfo))
            fDevices.emplace(static_cast<uint64_t>(mount.MountId), makedev(mount.Major, mount.Minor));
    }
    std::optional<uint64_t> Find(uint64_t mountId) const {
        auto it = fDevices.find(mountId);
        return it == fDevices.end() ? std::nullopt : std::optional<uint64_t>(it->second);
    }

private:
    std::map<uint64_t, uint64_t> fDevices;
};

} // namespace

bool TryGetFileIdentityKey(const std::string& path, TFileIdentityKey& key) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // Written only on success; after a failure the caller's key is unchanged.
    key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

std::map<TFileIdentityKey, std::string> FindProcessesHoldingFiles(const std::set<TFileIdentityKey>& files,
                                                                  const std::function<bool()>& isCancelled,
                                                                  const std::string& procRoot) {
    std::map<TFileIdentityKey, std::string> holders;
    if (files.empty())
        return holders;
    TDirPtr proc(::opendir(procRoot.c_str()));
    if (!proc)
        return holders;
    auto cancelled = [&] { return isCancelled && isCancelled(); };
    TMountDevices devices;
    // The asker's own table comes first and serves the processes that share its mounts.
    devices.Add(ReadProcFileAt(::dirfd(proc.get()), "self/mountinfo"));
    while (struct dirent* process = ::readdir(proc.get())) {
        if (cancelled())
            break;
        if (!IsDecimalName(process->d_name))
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
        TUniqueFd infoDir(::openat(processDir.Get(), "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!infoDir)
            continue;
        std::string name;
        bool named = false;
        // Limits the extra mountinfo read to one per process, however many of its descriptors have
        // unknown mount ids.
        bool ownMountsRead = false;
        while (struct dirent* entry = ::readdir(fdDir.get())) {
            if (cancelled())
                return holders;
            if (!IsDecimalName(entry->d_name))
                continue;
            uint64_t mountId = 0, inode = 0;
            if (!ParseFdInfo(ReadProcFileAt(infoDir.Get(), entry->d_name), mountId, inode))
                continue;
            std::optional<uint64_t> device = devices.Find(mountId);
            if (!device && !ownMountsRead) {
                // A mount of another namespace: the process's own table names it.
                devices.Add(ReadProcFileAt(processDir.Get(), "mountinfo"));
                ownMountsRead = true;
                device = devices.Find(mountId);
            }
            if (!device)
                continue;
            TFileIdentityKey key{*device, inode};
            // Skipping identities already in holders is what makes the first process found win.
            if (!files.count(key) || holders.count(key))
                continue;
            // The name is read only once a descriptor matches. A flag records this, as the name
            // may come back empty and would otherwise be read again.
            if (!named) {
                name = ReadProcessName(processDir.Get());
                named = true;
            }
            holders.emplace(key, name);
        }
        // Every key in holders comes from files, so equal sizes mean each wanted file has a holder
        // and the remaining processes need no look.
        if (holders.size() == files.size())
            break;
    }
    return holders;
}

std::optional<std::vector<std::string>> ListProcessNames(const std::string& procRoot) {
    TDirPtr proc(::opendir(procRoot.c_str()));
    if (!proc)
        return std::nullopt;
    std::vector<std::string> names;
    while (struct dirent* process = ::readdir(proc.get())) {
        if (!IsDecimalName(process->d_name))
            continue;
        TUniqueFd processDir(
            ::openat(::dirfd(proc.get()), process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!processDir)
            continue; // ended meanwhile
        std::string name = ReadProcessName(processDir.Get());
        // A process whose name cannot be read is left out; processes with the same name each add
        // an entry.
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace bh
