/*
 * Reads a file status on the mount's own thread and waits for it only a limited time.
 * StatMountPointAt queues the look through TMountThreads and sleeps on a TLook that both sides
 * share by shared_ptr, so whichever finishes last frees it.
 */
#include "platform/mount_point_status.h"

#include "platform/mount_threads.h"
#include "platform/unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>

namespace bh {

namespace {

// One look at a mount point: its answer, once the file system gave it.
struct TLook {
    // Guards the fields below, which the mount's thread writes and the caller reads.
    std::mutex Lock;
    std::condition_variable Answered;
    bool Done = false;
    DWORD Error = ERROR_SUCCESS;
    TFileStatus Status;
};

} // namespace

DWORD StatMountPointAt(int dirFd, const char* name, const std::string& mountPoint, uint32_t answerWithinMs,
                       TFileStatus& out) {
    // The folder stays open for the look, which may outlive this call.
    auto folder = std::make_shared<TUniqueFd>(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!*folder)
        return LastWin32Error();
    auto look = std::make_shared<TLook>();
    uint64_t ticket = 0;
    try {
        // The name is copied, as the caller's pointer may be gone when the look runs.
        ticket = TMountThreads::Get().Run(mountPoint, [look, folder, name = std::string(name)] {
            TFileStatus status;
            const DWORD error = StatAt(folder->Get(), name.c_str(), status);
            {
                std::lock_guard lock(look->Lock);
                look->Error = error;
                look->Status = status;
                look->Done = true;
            }
            look->Answered.notify_all();
        });
    } catch (const std::system_error& e) {
        return Win32ErrorFromErrno(e.code().value());
    }
    std::unique_lock lock(look->Lock);
    // The predicate covers an answer given before the wait began and wakeups without one.
    if (!look->Answered.wait_for(lock, std::chrono::milliseconds(answerWithinMs),
                                 [&] { return look->Done; })) {
        lock.unlock();
        TMountThreads::Get().Withdraw(ticket);
        return ERROR_TIMEOUT;
    }
    // Also filled when the look failed, but left alone on a timeout.
    out = look->Status;
    return look->Error;
}

} // namespace bh
