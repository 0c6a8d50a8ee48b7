#pragma once
// What one statx tells of a folder, to compare it with what a scan read of
// it: whether it is still a folder of the same file system, and its
// modification and change times; and the clock the kernel stamps those times
// with.

#include "platform/file_time.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <string>

namespace bh {

enum class TFolderPresence : uint8_t {
    fpFolder,
    fpGone,
    fpNotFolder,       // a file, a symbolic link or anything else now
    fpOtherFileSystem, // an entry that is the root of another mounted file system
    fpUnknown,         // it could not be looked at (no right to search its folder)
};

struct TFolderStamp {
    TFolderPresence Presence = TFolderPresence::fpUnknown;
    FILETIME LastWriteTime{};
    FILETIME ChangeTime{};
    // The root of a mounted file system (of any folder, the entries' too).
    bool MountRoot = false;
};

// The stamps of one folder and of entries in it, each by one statx relative
// to the folder, opened once (O_PATH): no entry's path is resolved again.
// A symbolic link is never followed.
class TFolderStamps {
public:
    explicit TFolderStamps(const std::string& folderPath);
    TFolderStamps(const TFolderStamps&) = delete;
    TFolderStamps& operator=(const TFolderStamps&) = delete;

    const TFolderStamp& Folder() const { return fFolder; }
    // The entry `name` of the folder; fpUnknown while the folder is no
    // folder. Safe on several threads at once.
    TFolderStamp Child(const char* name) const;

private:
    TUniqueFd fFd;
    uint64_t fDevice = 0;
    TFolderStamp fFolder;
};

// Now, by the coarse clock that file times are stamped with: a change made
// after this call carries a change time no earlier than it (as precisely as
// the file system keeps its times).
FILETIME CurrentFileStampTime();
// A moment just past now: a change made before this call carries less (also
// where the file system stamps by the precise clock), and one made once
// WaitForFileStampTime reached it carries at least it.
FILETIME NextFileStampTime();
// Sleeps until that clock reached the moment; never on the UI thread.
void WaitForFileStampTime(const FILETIME& moment);

} // namespace bh
