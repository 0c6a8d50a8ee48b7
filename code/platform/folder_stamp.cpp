/*
 * Takes statx snapshots of one folder and its entries, with their times as FILETIME values. The
 * constructor opens the folder once and stamps it through that descriptor; Child then looks up
 * entries relative to the same descriptor and compares their device with the folder's. The clock
 * functions at the end return moments on the same scale, so a stamp can be compared with them
 * directly.
 */
#include "platform/folder_stamp.h"

#include "platform/blocking_check.h"
#include "platform/directory_enumerator.h"
#include "platform/long_path.h"
#include "platform/win32_error.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

namespace bh {

namespace {

constexpr unsigned kStampMask = STATX_TYPE | STATX_MTIME | STATX_CTIME;

FILETIME FileTimeFromStatx(const struct statx_timestamp& ts) {
    return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

// One statx of `name` in the folder open on `dirFd` (its own for ""); the
// device it is on in `device`.
TFolderStamp Stamp(int dirFd, const char* name, uint64_t& device) {
    struct statx sx {};
    int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT;
    // With an empty name statx looks at dirFd itself only under this flag; without it the call
    // fails with ENOENT, which would read as fpGone.
    if (*name == '\0')
        flags |= AT_EMPTY_PATH;
    TFolderStamp stamp;
    CheckMayBlock("statx");
    if (::statx(dirFd, name, flags, kStampMask, &sx) != 0) {
        // Only these two errors show that the entry is absent. Others, such as EACCES, stay
        // fpUnknown so that an unreadable folder is not taken for a deleted one.
        stamp.Presence =
            errno == ENOENT || errno == ENOTDIR ? TFolderPresence::fpGone : TFolderPresence::fpUnknown;
        return stamp;
    }
    device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    stamp.Presence = S_ISDIR(sx.stx_mode) ? TFolderPresence::fpFolder : TFolderPresence::fpNotFolder;
    // The attribute bit has a meaning only where the mask reports it as supported; elsewhere
    // MountRoot stays false.
    stamp.MountRoot =
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    stamp.LastWriteTime = FileTimeFromStatx(sx.stx_mtime);
    stamp.ChangeTime = FileTimeFromStatx(sx.stx_ctime);
    return stamp;
}

} // namespace

TFolderStamps::TFolderStamps(const std::string& folderPath) {
    TUniqueFd parent;
    std::string name;
    DWORD error = OpenParentOf(folderPath, parent, name);
    if (error == ERROR_SUCCESS)
        error = OpenDirectoryAt(parent.Get(), name.c_str(), fFd, false);
    switch (error) {
    case ERROR_SUCCESS:
        fFolder = Stamp(fFd.Get(), "", fDevice);
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        fFolder.Presence = TFolderPresence::fpGone;
        break;
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
        fFolder.Presence = TFolderPresence::fpNotFolder;
        break;
    default:
        fFolder.Presence = TFolderPresence::fpUnknown;
        break;
    }
}

TFolderStamp TFolderStamps::Child(const char* name) const {
    if (fFolder.Presence != TFolderPresence::fpFolder)
        return {};
    uint64_t device = fDevice;
    TFolderStamp stamp = Stamp(fFd.Get(), name, device);
    // A bind mount of the same file system keeps the device number and shows only by its mount
    // root flag; the device comparison covers the cases where that flag is not reported.
    if (stamp.Presence == TFolderPresence::fpFolder && (stamp.MountRoot || device != fDevice))
        stamp.Presence = TFolderPresence::fpOtherFileSystem;
    return stamp;
}

FILETIME CurrentFileStampTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return FileTimeFromUnix(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec));
}

FILETIME NextFileStampTime() {
    // File systems may stamp a change by the precise clock, ahead of the coarse one.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // A tick is 100 ns, so a change made in the same tick as this reading would compare equal; one
    // tick more makes it compare less.
    return FileTimeFromTicks(FileTimeTicks(FileTimeFromUnix(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec))) +
                             1);
}

void WaitForFileStampTime(const FILETIME& moment) {
    const uint64_t ticks = FileTimeTicks(moment);
    // The coarse clock advances only with the kernel's timer tick, so it is polled. It is a
    // real-time clock: setting it back lengthens the wait.
    while (FileTimeTicks(CurrentFileStampTime()) < ticks)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace bh
