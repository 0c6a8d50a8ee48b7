/*
 * Collects the device and inode of what processes hold and answers lookups against that snapshot.
 * ReadProcessHeldEntries goes through the numbered folders of procfs and hands each to
 * THeldReading, which gathers entries and holder names in step. Finish turns them into a
 * THeldEntries, sorted and without duplicates, so that a lookup is a binary search. THeldWalk puts
 * the same question to a folder tree and stops at the first hit. Processes may end at any moment,
 * so failed opens and links are passed over.
 */
#include "platform/process_held_entries.h"

#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/mount_table.h"
#include "platform/proc_listing.h"
#include "platform/tree_walk.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bh {

namespace {

// The kernel appends this to the path of a mapped file whose name was removed; that path no longer
// leads to the file.
constexpr std::string_view kDeletedSuffix = " (deleted)";

// The entry a procfs link leads to, as the kernel has it cached: nothing is
// opened, and no network server is asked. The error number when it fails.
int LinkTarget(int dirFd, const char* name, THeldEntry& entry) {
    struct statx target {};
    // Without AT_SYMLINK_NOFOLLOW the link is followed to the held file itself. On failure entry
    // keeps its old value.
    if (::statx(dirFd, name, AT_STATX_DONT_SYNC, STATX_INO, &target) != 0)
        return errno;
    entry = {makedev(target.stx_dev_major, target.stx_dev_minor), target.stx_ino};
    return 0;
}

std::string ReadProcessName(int processDirFd) {
    // The kernel ends comm with a newline, so "bash\n" becomes "bash". A process that has gone
    // gives "".
    std::string name = ReadProcFileAt(processDirFd, "comm");
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

// The next blank-separated field of a maps line.
std::string_view NextField(std::string_view line, size_t& pos) {
    // pos ends just behind the field, so successive calls step through the line. Past the last
    // field the result is empty, which ParseNumber refuses.
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ')
        ++pos;
    return line.substr(start, pos - start);
}

template <typename T> bool ParseNumber(std::string_view text, int base, T& value) {
    // The whole text has to be a number that fits T: "", "12x" and a value too large are refused.
    // value may have been written even then, as 12 for "12x".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// As map_files names an address: lower-case hex without leading zeros.
std::string HexText(uint64_t value) {
    // A 64-bit value needs at most 16 hex digits, and to_chars writes no terminator, hence the
    // explicit end.
    char text[17];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, 16);
    return std::string(text, written.ptr);
}

// What one pass collects: each entry with its holder's index.
class THeldReading {
public:
    explicit THeldReading(const std::string& procRoot) : fProcRoot(procRoot) {}

    void ReadProcess(int processDirFd) {
        // The name is read at the process's first entry, so a process that yields nothing costs no
        // read of comm.
        fHolderRead = false;
        fProcessDirFd = processDirFd;
        Add(processDirFd, "cwd");
        Add(processDirFd, "root");
        const int fdDirFd = ::openat(processDirFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDirFd >= 0) {
            // On success the listing owns fdDirFd and closes it; on failure the descriptor is
            // still ours to close. Add goes on using the number while the listing is open.
            TDirPtr fdDir(::fdopendir(fdDirFd));
            if (!fdDir) {
                ::close(fdDirFd);
            } else {
                while (struct dirent* entry = ::readdir(fdDir.get()))
                    if (IsDecimalName(entry->d_name))
                        Add(fdDirFd, entry->d_name);
            }
        }
        ReadMappings(processDirFd);
    }

    THeldEntries Finish() { return THeldEntries(std::move(fEntries), std::move(fHolderOfEntry)); }

private:
    // A link that cannot be followed adds nothing, because the process or descriptor may have gone
    // or access may be refused.
    void Add(int dirFd, const char* name) {
        THeldEntry entry;
        if (LinkTarget(dirFd, name, entry) == 0)
            Push(entry);
    }

    void Push(const THeldEntry& entry) {
        if (!fHolderRead) {
            fHolders.push_back(ReadProcessName(fProcessDirFd));
            fHolderRead = true;
        }
        fEntries.push_back(entry);
        // One name is pushed per entry, so both vectors keep the same length and index i means the
        // same entry in each. back() is the current process, as processes are read one after
        // another.
        fHolderOfEntry.push_back(fHolders.back());
    }

    // Each mapped file once, by its map_files link; where that may not be
    // followed (not root), by the maps text.
    void ReadMappings(int processDirFd) {
        const std::vector<TMappedFile> mapped = ParseMappedFiles(ReadProcFileAt(processDirFd, "maps"));
        if (mapped.empty())
            return;
        TUniqueFd mapFiles(::openat(processDirFd, "map_files", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        bool byLink = static_cast<bool>(mapFiles);
        for (const TMappedFile& file : mapped) {
            THeldEntry entry;
            if (byLink) {
                // Range has to be spelled exactly as the kernel names the entry in map_files,
                // which is why ParseMappedFiles rewrites the addresses.
                const int error = LinkTarget(mapFiles.Get(), file.Range.c_str(), entry);
                if (error == 0) {
                    Push(entry);
                    continue;
                }
                // Gone meanwhile (ENOENT) says nothing; a refusal holds for every link.
                byLink = error != EPERM && error != EACCES;
            }
            // The numbers of the maps text are recorded even when a second look by name follows,
            // since the two may differ in device.
            Push(file.Entry);
            // "root" + "/usr/lib/a.so" is looked up below the process's folder, so the name is
            // resolved in its own root. Equal inodes show that the name still leads to the mapped
            // file; the device is expected to differ and is not compared.
            if (ReportsOwnDevices(file.Path) &&
                LinkTarget(processDirFd, ("root" + file.Path).c_str(), entry) == 0 &&
                entry.Inode == file.Entry.Inode)
                Push(entry);
        }
    }

    // The path lies on a mount of ours whose files report another device
    // than the maps text gives (its super block's): a btrfs subvolume, an
    // overlay. Only such local mounts are looked up by name, never a
    // network one, which might not answer.
    bool ReportsOwnDevices(const std::string& path) {
        if (path.empty() || path.front() != '/')
            return false;
        // The mount table is read for the first path that needs it and then serves the rest of the
        // pass.
        if (!fMounts)
            fMounts = ParseMountInfo(ReadProcFileAt(AT_FDCWD, (fProcRoot + "/self/mountinfo").c_str()));
        const TMountEntry* mount = FindMountOf(*fMounts, path);
        return mount && (mount->FileSystemType == "btrfs" || mount->FileSystemType == "overlay");
    }

    // This is a reference, so the string given to the constructor must outlive the reading.
    const std::string& fProcRoot;
    std::optional<std::vector<TMountEntry>> fMounts;
    std::vector<THeldEntry> fEntries;
    std::vector<std::string> fHolderOfEntry;
    std::vector<std::string> fHolders;
    int fProcessDirFd = -1;
    bool fHolderRead = false;
};

// Stops at the first held entry it meets.
class THeldWalk : public ITreeWalkVisitor {
public:
    THeldWalk(const THeldEntries& held, const std::function<bool()>& isCancelled)
        : fHeld(held), fIsCancelled(isCancelled) {}

    bool ShouldContinue() override {
        // Cancelling sets an empty name rather than nothing, so an unfinished walk cannot be taken
        // for a tree that nobody holds.
        if (fIsCancelled && fIsCancelled())
            Found = std::string();
        return !Found;
    }

    bool Visit(int, const std::string&, const TDirectoryEntry& entry) override {
        if (Found || entry.StatError != ERROR_SUCCESS)
            return false;
        if (fHeld.Holds(entry.Status.Device, entry.Status.Inode))
            Found = fHeld.HolderOf(entry.Status.Device, entry.Status.Inode);
        // True is returned for a folder that is not held itself, since something below it may be.
        return !Found && entry.Status.Kind == fkDirectory;
    }

    std::optional<std::string> Found;

private:
    const THeldEntries& fHeld;
    const std::function<bool()>& fIsCancelled;
};

} // namespace

// Names are stored once per run of equal holders, and each entry keeps an index. Holders a, a, b
// give the indexes 1, 1, 2, and the list ends as "", a, b.
THeldEntries::THeldEntries(std::vector<THeldEntry> entries, std::vector<std::string> holders) {
    fEntries.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t holder = 0;
        if (i < holders.size()) {
            // Consecutive entries of one process share its name.
            if (fHolders.empty() || fHolders.back() != holders[i])
                fHolders.push_back(std::move(holders[i]));
            // The size after the push is one more than the name's present position; the blank put
            // in front at the end makes up for it. Index 0 thus means no name.
            holder = static_cast<uint32_t>(fHolders.size());
        }
        fEntries.push_back({entries[i], holder});
    }
    // The first holder found of an entry is the one kept.
    std::stable_sort(fEntries.begin(), fEntries.end(),
                     [](const THeld& a, const THeld& b) { return a.Entry < b.Entry; });
    // unique drops equal neighbours only, so it depends on the sort above. What is left stays in
    // order, as the search in Find requires.
    fEntries.erase(std::unique(fEntries.begin(), fEntries.end(),
                               [](const THeld& a, const THeld& b) { return a.Entry == b.Entry; }),
                   fEntries.end());
    fHolders.insert(fHolders.begin(), std::string());
}

const THeldEntries::THeld* THeldEntries::Find(uint64_t device, uint64_t inode) const {
    const THeldEntry wanted{device, inode};
    // Entries are ordered by device, then inode. lower_bound gives the first one not below the
    // wanted entry, which may be a different one, hence the check for equality.
    auto it = std::lower_bound(fEntries.begin(), fEntries.end(), wanted,
                               [](const THeld& held, const THeldEntry& entry) { return held.Entry < entry; });
    return it != fEntries.end() && it->Entry == wanted ? &*it : nullptr;
}

bool THeldEntries::Holds(uint64_t device, uint64_t inode) const {
    return Find(device, inode) != nullptr;
}

const std::string& THeldEntries::HolderOf(uint64_t device, uint64_t inode) const {
    // The result is a reference, so the empty answer needs a string that outlives the call.
    static const std::string none;
    const THeld* held = Find(device, inode);
    return held ? fHolders[held->Holder] : none;
}

std::optional<std::string>
THeldEntries::FindHolderOfFolderOrBelow(int dirFd, int maxDepth,
                                        const std::function<bool()>& isCancelled) const {
    TFileStatus folder;
    // The folder itself is checked here because the walk covers just what lies below it.
    if (StatAt(dirFd, "", folder) == ERROR_SUCCESS && Holds(folder.Device, folder.Inode))
        return HolderOf(folder.Device, folder.Inode);
    THeldWalk walk(*this, isCancelled);
    WalkTreeBelow(dirFd, {}, 1, maxDepth, walk);
    // Nothing means not held, while "" means held or cancelled without a known name, so callers
    // must test for a value and not for empty text.
    return walk.Found;
}

std::vector<TMappedFile> ParseMappedFiles(std::string_view mapsText) {
    std::vector<TMappedFile> files;
    std::set<THeldEntry> seen;
    size_t pos = 0;
    while (pos < mapsText.size()) {
        size_t end = mapsText.find('\n', pos);
        // A last line without a line break is still parsed.
        if (end == std::string_view::npos)
            end = mapsText.size();
        const std::string_view line = mapsText.substr(pos, end - pos);
        pos = end + 1;
        // address perms offset dev inode [path]
        size_t at = 0;
        // The order of these calls matters, as each moves at one field on; the two unused results
        // are the permissions and the offset.
        const std::string_view range = NextField(line, at);
        NextField(line, at);
        NextField(line, at);
        const std::string_view device = NextField(line, at);
        const std::string_view inodeText = NextField(line, at);
        const size_t colon = device.find(':');
        const size_t dash = range.find('-');
        unsigned major = 0, minor = 0;
        uint64_t inode = 0, first = 0, last = 0;
        // "00400000-0040b000 r-xp 00000000 08:01 1234 /bin/x" gives device 8:1, inode 1234 and the
        // range "400000-40b000". The separators are checked before the pieces are cut at them.
        // Inode 0 marks a mapping without a file.
        if (colon == std::string_view::npos || dash == std::string_view::npos ||
            !ParseNumber(device.substr(0, colon), 16, major) ||
            !ParseNumber(device.substr(colon + 1), 16, minor) || !ParseNumber(inodeText, 10, inode) ||
            inode == 0 || !ParseNumber(range.substr(0, dash), 16, first) ||
            !ParseNumber(range.substr(dash + 1), 16, last))
            continue;
        const THeldEntry entry{makedev(major, minor), inode};
        // A program or library is usually mapped in several pieces; the first range stands for
        // them all, since their links lead to the same file.
        if (!seen.insert(entry).second)
            continue;
        while (at < line.size() && line[at] == ' ')
            ++at;
        // The path is the rest of the line and not a field, because it may contain blanks.
        std::string_view path = line.substr(at);
        // Only the path is dropped here; the entry still counts as held through its device and
        // inode.
        if (path.ends_with(kDeletedSuffix) || path.empty() || path.front() != '/')
            path = {};
        files.push_back({entry, HexText(first) + "-" + HexText(last), std::string(path)});
    }
    return files;
}

THeldEntries ReadProcessHeldEntries(const std::function<bool()>& isCancelled, const std::string& procRoot,
                                    TOwnProcess ownProcess) {
    TDirPtr proc(::opendir(procRoot.c_str()));
    // An empty result can also mean that procfs could not be opened; it does not prove that
    // nothing is held.
    if (!proc)
        return THeldEntries();
    THeldReading reading(procRoot);
    const std::string self = std::to_string(::getpid());
    while (struct dirent* process = ::readdir(proc.get())) {
        if (isCancelled && isCancelled())
            break;
        // This also passes over "self" and "thread-self", which would otherwise lead to the asking
        // process again, even under opSkip.
        if (!IsDecimalName(process->d_name) || (ownProcess == TOwnProcess::opSkip && self == process->d_name))
            continue;
        // Reading through this descriptor keeps to the one process: if its number is reused
        // meanwhile, the reads fail instead of describing the newcomer.
        TUniqueFd processDir(
            ::openat(::dirfd(proc.get()), process->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (processDir)
            reading.ReadProcess(processDir.Get());
    }
    return reading.Finish();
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
        // An empty name comes from a process that ended after its folder was opened. Processes of
        // the same name each add theirs, so duplicates are kept.
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace bh
