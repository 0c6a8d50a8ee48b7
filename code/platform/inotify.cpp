/*
 * Wraps an inotify descriptor and an eventfd, and turns the kernel's packed event records into
 * TInotifyEvent values. Open must succeed before watches are added or Wait is called, since it
 * creates both descriptors and the read buffer. Wait polls the two descriptors together, which
 * lets Wake end a wait from another thread. The remaining functions translate Windows change
 * filters and read the kernel's inotify limits from /proc.
 */
#include "platform/inotify.h"

#include "platform/file_system.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace bh {

// The header spells these values out without including the kernel's header; a value that differs
// stops the build here.
static_assert(kInotifyAccess == IN_ACCESS && kInotifyModify == IN_MODIFY && kInotifyAttrib == IN_ATTRIB &&
              kInotifyCloseWrite == IN_CLOSE_WRITE && kInotifyMovedFrom == IN_MOVED_FROM &&
              kInotifyMovedTo == IN_MOVED_TO && kInotifyCreate == IN_CREATE && kInotifyDelete == IN_DELETE &&
              kInotifyDeleteSelf == IN_DELETE_SELF && kInotifyMoveSelf == IN_MOVE_SELF &&
              kInotifyUnmount == IN_UNMOUNT && kInotifyQueueOverflow == IN_Q_OVERFLOW &&
              kInotifyIgnored == IN_IGNORED && kInotifyIsDir == IN_ISDIR && kInotifyMaskAdd == IN_MASK_ADD);

namespace {

// Room for hundreds of events per read.
constexpr size_t kReadBufferSize = 64 * 1024;

// The user's watch limit (ENOSPC) is a lack of handles, not of disk space.
DWORD AddWatchError() {
    return errno == ENOSPC ? ERROR_TOO_MANY_OPEN_FILES : LastWin32Error();
}

} // namespace

// Name filters add nothing here: FILE_NOTIFY_CHANGE_FILE_NAME alone gives 0, and the caller adds
// kInotifyNameEvents itself. FILE_NOTIFY_CHANGE_LAST_WRITE gives IN_MODIFY | IN_ATTRIB, 0x6.
uint32_t InotifyMaskFromNotifyFilter(uint32_t notifyFilter) {
    uint32_t mask = 0;
    if (notifyFilter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE))
        mask |= IN_MODIFY;
    if (notifyFilter &
        (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SECURITY))
        mask |= IN_ATTRIB;
    if (notifyFilter & FILE_NOTIFY_CHANGE_LAST_ACCESS)
        mask |= IN_ACCESS;
    return mask;
}

DWORD TInotifyInstance::Open() {
    TUniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify)
        return LastWin32Error();
    TUniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake)
        return LastWin32Error();
    // The members are set only once both descriptors exist, so a failed Open changes nothing and
    // the local owners close what was created.
    fInotify = std::move(inotify);
    fWake = std::move(wake);
    fBuffer.resize(kReadBufferSize);
    return ERROR_SUCCESS;
}

DWORD TInotifyInstance::AddWatch(const std::string& path, uint32_t mask, int& watchId) {
    watchId = ::inotify_add_watch(fInotify.Get(), path.c_str(), mask | IN_ONLYDIR);
    if (watchId >= 0)
        return ERROR_SUCCESS;
    if (errno == ENOTDIR && FileExists(path))
        return ERROR_DIRECTORY;
    return AddWatchError();
}

DWORD TInotifyInstance::AddWatchAt(int dirFd, uint32_t mask, int& watchId) {
    // The descriptor's entry in /proc leads to exactly the open folder, with
    // no path length limit and no chance of a swapped path component.
    std::string path = "/proc/self/fd/" + std::to_string(dirFd);
    watchId = ::inotify_add_watch(fInotify.Get(), path.c_str(), mask | IN_ONLYDIR);
    return watchId >= 0 ? ERROR_SUCCESS : AddWatchError();
}

// The kernel answers a removal with an IN_IGNORED event, and events queued earlier for this id can
// still arrive after the call.
void TInotifyInstance::RemoveWatch(int watchId) {
    ::inotify_rm_watch(fInotify.Get(), watchId);
}

void TInotifyInstance::Wake() {
    uint64_t one = 1;
    // A full counter is still readable, which is all a wake-up needs.
    [[maybe_unused]] ssize_t n = ::write(fWake.Get(), &one, sizeof one);
}

TInotifyWaitResult TInotifyInstance::Wait(int timeoutMs, std::vector<TInotifyEvent>& events) {
    pollfd fds[2] = {{fWake.Get(), POLLIN, 0}, {fInotify.Get(), POLLIN, 0}};
    int ready = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
    // A signal ends the wait early and counts as a timeout, so TimedOut does not prove that
    // timeoutMs has passed.
    if (ready < 0)
        return errno == EINTR ? TInotifyWaitResult::TimedOut : TInotifyWaitResult::Failed;
    // The wake-up is tested first and wins over pending events, which stay queued in the kernel.
    // Nothing reads the counter back, so the descriptor remains readable.
    if (fds[0].revents != 0)
        return TInotifyWaitResult::Woken;
    if (ready == 0)
        return TInotifyWaitResult::TimedOut;
    // The kernel hands over whole records only; those that do not fit in the buffer wait for the
    // next call.
    ssize_t n = ::read(fInotify.Get(), fBuffer.data(), fBuffer.size());
    if (n < 0)
        return errno == EAGAIN || errno == EINTR ? TInotifyWaitResult::TimedOut : TInotifyWaitResult::Failed;
    // Records vary in length: a 16-byte header, then header.len bytes of name. For "a.txt" the
    // name is padded to 16 bytes, so the next record starts 32 bytes on.
    for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        inotify_event header;
        // Copied out because the position in a char buffer carries no alignment promise for the
        // struct.
        std::memcpy(&header, fBuffer.data() + pos, sizeof header);
        const char* name = fBuffer.data() + pos + sizeof header;
        TInotifyEvent& event = events.emplace_back();
        event.WatchId = header.wd;
        event.Mask = header.mask;
        event.Cookie = header.cookie;
        // The name is padded with NULs to its record's length.
        event.Name.assign(name, ::strnlen(name, header.len));
        pos += static_cast<ssize_t>(sizeof header + header.len);
    }
    return TInotifyWaitResult::Events;
}

namespace {

uint32_t ReadInotifySetting(const char* name) {
    std::optional<std::string> text = ReadKernelFileBytes(std::string("/proc/sys/fs/inotify/") + name);
    if (!text)
        return 0;
    try {
        // Parsing stops at the line's end, so "128\n" gives 128; text without a number throws and
        // ends up as 0.
        return static_cast<uint32_t>(std::stoul(*text));
    } catch (...) {
        return 0;
    }
}

} // namespace

uint32_t GetInotifyQueuedEventLimit() {
    return ReadInotifySetting("max_queued_events");
}

uint32_t GetInotifyWatchLimit() {
    return ReadInotifySetting("max_user_watches");
}

uint32_t GetInotifyInstanceLimit() {
    return ReadInotifySetting("max_user_instances");
}

} // namespace bh
