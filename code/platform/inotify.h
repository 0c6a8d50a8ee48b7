#pragma once
// Folder change notification through inotify: one instance with its watches,
// read by one thread that can be woken from any other (an eventfd beside the
// inotify descriptor).

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// The Windows change filter bits that callers choose from.
enum : uint32_t {
    FILE_NOTIFY_CHANGE_FILE_NAME = 0x1,
    FILE_NOTIFY_CHANGE_DIR_NAME = 0x2,
    FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x4,
    FILE_NOTIFY_CHANGE_SIZE = 0x8,
    FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10,
    FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x20,
    FILE_NOTIFY_CHANGE_CREATION = 0x40,
    FILE_NOTIFY_CHANGE_SECURITY = 0x100,
};

// The event bits, the kernel's own values.
enum : uint32_t {
    kInotifyAccess = 0x1,
    kInotifyModify = 0x2,
    kInotifyAttrib = 0x4,
    kInotifyCloseWrite = 0x8,
    kInotifyMovedFrom = 0x40,
    kInotifyMovedTo = 0x80,
    kInotifyCreate = 0x100,
    kInotifyDelete = 0x200,
    kInotifyDeleteSelf = 0x400,
    kInotifyMoveSelf = 0x800,
    kInotifyUnmount = 0x2000,
    kInotifyQueueOverflow = 0x4000, // events were lost; WatchId is -1
    kInotifyIgnored = 0x8000,       // the watch is gone
    kInotifyMaskAdd = 0x20000000,   // add to the watch's mask instead of replacing it
    kInotifyIsDir = 0x40000000,
};

// Creation, deletion and both halves of a rename.
constexpr uint32_t kInotifyNameEvents = kInotifyCreate | kInotifyDelete | kInotifyMovedFrom | kInotifyMovedTo;

// The inotify events that report what a Windows change filter asks for,
// besides the name events: a write is a modification, and so is a change of
// times, which inotify reports as a change of attributes. A creation time
// never changes on Linux.
uint32_t InotifyMaskFromNotifyFilter(uint32_t notifyFilter);

struct TInotifyEvent {
    int WatchId = -1;
    uint32_t Mask = 0;
    uint32_t Cookie = 0; // pairs the two halves of a rename
    std::string Name;    // relative to the watched folder; empty for the folder itself
};

enum class TInotifyWaitResult { Events, TimedOut, Woken, Failed };

class TInotifyInstance {
public:
    TInotifyInstance() = default;
    TInotifyInstance(const TInotifyInstance&) = delete;
    TInotifyInstance& operator=(const TInotifyInstance&) = delete;

    // Creates the instance and its wake-up; returns the Win32 code. Too many
    // instances of the user give ERROR_TOO_MANY_OPEN_FILES.
    DWORD Open();
    bool IsOpen() const { return fInotify.Valid(); }

    // Watches the folder at the path (a symbolic link to a folder is followed).
    // Adding a folder that is already watched returns its watch again, with
    // the new mask. Returns the Win32 code; anything but a folder gives
    // ERROR_DIRECTORY.
    DWORD AddWatch(const std::string& path, uint32_t mask, int& watchId);
    // Watches the folder open on dirFd, however deep it lies.
    DWORD AddWatchAt(int dirFd, uint32_t mask, int& watchId);
    // A watch already gone is ignored.
    void RemoveWatch(int watchId);

    // Waits up to timeoutMs (negative: no limit) for events or a wake-up and
    // appends the events that are ready. A wake-up stays: every later wait
    // returns Woken at once.
    TInotifyWaitResult Wait(int timeoutMs, std::vector<TInotifyEvent>& events);
    // From any thread.
    void Wake();

private:
    TUniqueFd fInotify;
    TUniqueFd fWake;
    std::vector<char> fBuffer;
};

// The most events one instance queues before it drops them
// (fs.inotify.max_queued_events); 0 when it cannot be read.
uint32_t GetInotifyQueuedEventLimit();
// The user's limits on watches (fs.inotify.max_user_watches) and instances
// (fs.inotify.max_user_instances); 0 when they cannot be read.
uint32_t GetInotifyWatchLimit();
uint32_t GetInotifyInstanceLimit();

} // namespace bh
