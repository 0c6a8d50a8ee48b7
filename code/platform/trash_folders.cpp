/*
 * Finds the Trash folders that serve a path or a set of mount points, pins one of them, and adds
 * up the items and disk space in it. AddTrashUsage pins the folder, loads the size cache, then
 * lists files/ part by part, taking a trashed folder's size from the cache or from a walk. One
 * TDiskUsageWalk serves the whole count and carries the cancel state and the space counter from
 * item to item. The caller's totals change only at the end, so an error or a cancel leaves them as
 * they were.
 */
#include "platform/trash_folders.h"

#include "platform/blocking_check.h"
#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/disk_space.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/read_only_file.h"
#include "platform/text.h"
#include "platform/tree_walk.h"
#include "platform/user_account.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace bh {

namespace {

// Deeper folders in a trashed item are left out of its size.
constexpr int kMaxWalkDepth = 1024;
// Far more than the cache lines of any real Trash; a larger file is ignored.
constexpr int64_t kMaxDirectorySizesFile = 4 << 20;
// 0775 & 022 gives 020, so a folder its group may write to is refused; 0755 and 0700 give 0 and
// pass.
constexpr uint32_t kWritableByOthers = 022;
constexpr uint32_t kStickyBit = 01000;

// Turns %XX into one byte: "a%20b" becomes "a b". A percent sign without two hex digits after it
// stays, so "50%" and "%zz" come out unchanged.
std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        if (text[i] == '%' && i + 2 < text.size() && (high = HexDigitValue(text[i + 1])) >= 0 &&
            (low = HexDigitValue(text[i + 2])) >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

struct TCachedSize {
    int64_t Size = 0;
    int64_t InfoModified = 0; // seconds since 1970 of the item's .trashinfo file
};

// The "directorysizes" file: one "size mtime percent-encoded-name" per line.
// Only a regular file of a bounded size counts: whatever else stands there
// (a FIFO, a link to a device) is neither opened nor waited for.
std::unordered_map<std::string, TCachedSize> ReadDirectorySizes(const TSafeDirectoryPathPin& trash) {
    // The early returns hand this map back empty, and the caller then walks the folders instead.
    std::unordered_map<std::string, TCachedSize> sizes;
    TReadOnlyFile file;
    if (file.OpenIn(trash, "directorysizes", rpSequential) != ERROR_SUCCESS ||
        file.GetSize() > kMaxDirectorySizesFile)
        return sizes;
    std::string text(static_cast<size_t>(file.GetSize()), '\0');
    size_t read = 0;
    if (file.ReadAt(0, text.data(), text.size(), read) != ERROR_SUCCESS)
        return sizes;
    // A short read must not leave the zero filling behind it to be parsed.
    text.resize(read);
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Only the first two spaces split, so a name with an unencoded space stays whole: "4096
        // 1700000000 a%20b" gives size 4096, time 1700000000 and the name "a b". A line without a
        // name is skipped; of two lines for one name the later wins.
        size_t first = line.find(' ');
        size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos || second + 1 >= line.size())
            continue;
        // std::stoll throws std::invalid_argument or, for a number too large, std::out_of_range;
        // both are std::logic_error, so a bad line costs only itself.
        try {
            TCachedSize cached{std::stoll(std::string(line.substr(0, first))),
                               std::stoll(std::string(line.substr(first + 1, second - first - 1)))};
            sizes[PercentDecode(line.substr(second + 1))] = cached;
        } catch (const std::logic_error&) {
            // A malformed line tells nothing.
        }
    }
    return sizes;
}

// The division drops the fraction of a second, as the result is compared for equality with the
// cache's whole seconds.
int64_t UnixSeconds(const FILETIME& time) {
    return static_cast<int64_t>(FileTimeTicks(time) / kFileTimeTicksPerSecond) - kUnixEpochInFileTimeSeconds;
}

// The space below trashed folders; the files/ listing's own entries share its links.
class TDiskUsageWalk : public ITreeWalkVisitor {
public:
    // Neither argument is copied, so both must outlive the walk. A null `held` means that nothing
    // counts as held.
    TDiskUsageWalk(const std::function<bool()>& isCancelled, const THeldEntries* held)
        : fIsCancelled(isCancelled), fHeld(held) {}

    bool Cancelled() {
        // Once true the answer sticks, so a count that was cut short can't pass for a whole one
        // later.
        if (!fCancelled && fIsCancelled && fIsCancelled())
            fCancelled = true;
        return fCancelled;
    }

    int64_t Add(const TFileStatus& status) { return fBytes.Add(status); }
    bool IsHeld(const TFileStatus& status) const {
        return fHeld && fHeld->Holds(status.Device, status.Inode);
    }

    // Everything below the trashed folder open on dirFd; whether any of it is held.
    int64_t Contents(int dirFd, bool& held) {
        // Only the results for one folder start afresh; fBytes and fCancelled carry over from the
        // items before.
        fSize = 0;
        fFoundHeld = false;
        WalkTreeBelow(dirFd, {}, 1, kMaxWalkDepth, *this);
        held = fFoundHeld;
        return fSize;
    }

    bool ShouldContinue() override { return !Cancelled(); }

    bool Visit(int, const std::string&, const TDirectoryEntry& entry) override {
        // An entry without a status adds nothing; the result is true only for a folder whose
        // status was read.
        if (entry.StatError != ERROR_SUCCESS)
            return false;
        fSize += Add(entry.Status);
        fFoundHeld = fFoundHeld || IsHeld(entry.Status);
        return entry.Status.Kind == fkDirectory;
    }

private:
    const std::function<bool()>& fIsCancelled;
    const THeldEntries* fHeld;
    bool fCancelled = false;
    bool fFoundHeld = false;
    TAllocatedBytes fBytes;
    int64_t fSize = 0;
};

} // namespace

DWORD PinUserTrashFolder(const std::string& trashFolder, uint32_t uid,
                         std::unique_ptr<TSafeDirectoryPathPin>& pin) {
    pin.reset();
    const std::string name = ExtractFileName(trashFolder);
    std::string above = ExtractFileDir(trashFolder);
    // "<top>/.Trash/<uid>": the shared folder is pinned as itself below its top folder.
    const bool inSharedTrash = ExtractFileName(above) == ".Trash" && name == std::to_string(uid);
    // Links are resolved only above the Trash: with uid 1000, both "/mnt/.Trash/1000" and
    // "/mnt/.Trash-1000" give "/mnt". The names below are then opened one by one from the pinned
    // parent, where a link ends the call with ERROR_CANT_RESOLVE_FILENAME.
    const std::string parentPath = ResolveFinalPath(inSharedTrash ? ExtractFileDir(above) : above);
    if (parentPath.empty())
        return ERROR_PATH_NOT_FOUND;
    std::unique_ptr<TSafeDirectoryPathPin> parent, trash;
    bool isLink = false;
    DWORD e = ERROR_SUCCESS;
    if (!TSafeDirectoryPathPin::TryCreate(parentPath, parent, isLink, e))
        return isLink ? ERROR_CANT_RESOLVE_FILENAME : e;
    if (inSharedTrash) {
        std::unique_ptr<TSafeDirectoryPathPin> shared;
        if (!parent->TryCreateChild(".Trash", shared, isLink, e))
            return isLink ? ERROR_CANT_RESOLVE_FILENAME : e;
        // Without the sticky bit, users who may write to the shared folder could rename or remove
        // each other's folders.
        if ((shared->GetStatus().Mode & kStickyBit) == 0)
            return ERROR_ACCESS_DENIED;
        parent = std::move(shared);
    }
    if (!parent->TryCreateChild(name.c_str(), trash, isLink, e))
        return isLink ? ERROR_CANT_RESOLVE_FILENAME : e;
    // Owner and mode are read from the folder already pinned, so another one put under its name
    // meanwhile makes no difference.
    uint32_t owner = 0;
    if ((e = GetOwnerIdAt(trash->GetHandle(), "", owner)))
        return e;
    if (owner != uid || (trash->GetStatus().Mode & kWritableByOthers) != 0)
        return ERROR_ACCESS_DENIED;
    pin = std::move(trash);
    return ERROR_SUCCESS;
}

DWORD PinOwnTrashFolder(const std::string& trashFolder, std::unique_ptr<TSafeDirectoryPathPin>& pin) {
    return PinUserTrashFolder(trashFolder, GetCurrentUserId(), pin);
}

std::string GetHomeTrashFolder() {
    std::string data = GetLocalAppDataFolder();
    return data.empty() ? std::string() : JoinPath(data, "Trash");
}

std::vector<std::string> GetMountTrashFolders(const std::string& mountPoint) {
    std::string uid = std::to_string(::getuid());
    std::vector<std::string> folders;
    std::string shared = JoinPath(mountPoint, ".Trash");
    struct stat st {};
    CheckMayBlock("lstat");
    // lstat does not follow a link, so .Trash counts only as a real folder with the sticky bit.
    // For "/mnt" and uid 1000 the list is then "/mnt/.Trash/1000" and "/mnt/.Trash-1000",
    // otherwise just the second. Neither is checked to exist.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
        folders.push_back(JoinPath(shared, uid));
    folders.push_back(JoinPath(mountPoint, ".Trash-" + uid));
    return folders;
}

std::vector<std::string> GetTrashFoldersTaking(const std::string& path) {
    const std::string home = GetHomeTrashFolder();
    // The home Trash is judged by its parent folder, so it can match before it exists itself. A
    // device of 0 never matches, or two lookups that both gave 0 would look like one file system.
    const uint64_t device = GetPathDevice(path);
    if (!home.empty() && device != 0 && GetPathDevice(ExtractFileDir(home)) == device)
        return {home};
    const std::string root = GetVolumePathName(path);
    return root.empty() ? std::vector<std::string>{} : GetMountTrashFolders(root);
}

std::vector<std::string> GetTrashFolders(const std::vector<std::string>& mountPoints) {
    std::vector<std::string> folders;
    if (std::string home = GetHomeTrashFolder(); !home.empty())
        folders.push_back(home);
    // The home Trash stays first; a folder met again, as with a repeated mount point, keeps its
    // first place.
    for (const std::string& mountPoint : mountPoints)
        for (std::string& folder : GetMountTrashFolders(mountPoint))
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(std::move(folder));
    return folders;
}

DWORD AddTrashUsage(const std::string& trashFolder, TTrashUsage& usage,
                    const std::function<bool()>& isCancelled, const THeldEntries* held) {
    std::unique_ptr<TSafeDirectoryPathPin> trash;
    DWORD e = PinOwnTrashFolder(trashFolder, trash);
    // No trash, or one that is not the user's own: nothing of the user's is there.
    if (IsNotFoundError(e) || e == ERROR_CANT_RESOLVE_FILENAME || e == ERROR_DIRECTORY ||
        e == ERROR_ACCESS_DENIED)
        return ERROR_SUCCESS;
    if (e != ERROR_SUCCESS)
        return e;
    TUniqueFd files;
    e = OpenDirectoryAt(trash->GetHandle(), "files", files);
    // A files/ that is there but no folder fails the reading: the caller
    // keeps what it last read.
    if (IsNotFoundError(e) || e == ERROR_CANT_RESOLVE_FILENAME)
        return ERROR_SUCCESS;
    if (e != ERROR_SUCCESS)
        return e;
    std::unordered_map<std::string, TCachedSize> cache = ReadDirectorySizes(*trash);
    TUniqueFd info;
    // The result goes unchecked: without info/ no cached size can be confirmed, and the test of
    // `info` below sends each folder to the walk.
    OpenDirectoryAt(trash->GetHandle(), "info", info);
    TDiskUsageWalk walk(isCancelled, held);
    TTrashUsage found;
    // A part of files/ at a time, each trashed folder walked as it comes: a
    // Trash of any size costs one part of its listing.
    TDirectoryEnumerator enumerator;
    bool more = true;
    for (bool restart = true; more && !walk.Cancelled(); restart = false) {
        if (DWORD listError = enumerator.ListPart(files.Get(), TListingDetail::Status, restart, more))
            return listError;
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            if (entry.StatError != ERROR_SUCCESS) {
                ++found.NumItems;
                continue;
            }
            // A mount point counts with its own entry alone and is not walked.
            if (entry.Status.Kind != fkDirectory || entry.IsMountPoint) {
                const int64_t size = walk.Add(entry.Status);
                if (walk.IsHeld(entry.Status)) {
                    ++found.HeldItems;
                } else {
                    ++found.NumItems;
                    found.Size += size;
                }
                continue;
            }
            // The cached size holds only while the item's .trashinfo has the modification second
            // noted with it: for "photos", "photos.trashinfo" must match. With any other time the
            // folder is walked.
            const auto cached = cache.find(std::string(entry.Name));
            TFileStatus infoStatus;
            // A cached size (the folder's whole) spares the walk, unless what is held below it is asked for.
            if (!held && cached != cache.end() && info &&
                StatAt(info.Get(), (std::string(entry.Name) + ".trashinfo").c_str(), infoStatus) ==
                    ERROR_SUCCESS &&
                UnixSeconds(infoStatus.LastWriteTime) == cached->second.InfoModified) {
                ++found.NumItems;
                found.Size += cached->second.Size;
                continue;
            }
            // The folder's own space comes first, as the walk covers only what is below: 4096 here
            // and 8192 below give 12288. A folder that can't be opened keeps the 4096.
            int64_t size = walk.Add(entry.Status);
            TUniqueFd folder;
            bool isHeld = false;
            if (OpenDirectoryAt(files.Get(), entry.Name.data(), folder) == ERROR_SUCCESS) {
                TFileStatus status;
                isHeld = StatAt(folder.Get(), "", status) == ERROR_SUCCESS && walk.IsHeld(status);
                bool heldBelow = false;
                size += walk.Contents(folder.Get(), heldBelow);
                isHeld = isHeld || heldBelow;
            }
            // One held entry anywhere below makes the whole item held, and none of its size is
            // counted.
            if (isHeld) {
                ++found.HeldItems;
            } else {
                ++found.NumItems;
                found.Size += size;
            }
        }
    }
    // A cancel during the last walk leaves a partial size in `found`, so this is asked before
    // anything reaches `usage`.
    if (walk.Cancelled())
        return ERROR_CANCELLED;
    usage.Size += found.Size;
    usage.NumItems += found.NumItems;
    usage.HeldItems += found.HeldItems;
    return ERROR_SUCCESS;
}

} // namespace bh
