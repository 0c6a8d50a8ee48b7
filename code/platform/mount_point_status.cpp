#include "platform/mount_point_status.h"

#include "platform/unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace bh {

namespace {

// One look at a mount point: its answer, once the file system gave it.
struct TLook {
    std::mutex Lock;
    std::condition_variable Answered;
    bool Done = false;
    DWORD Error = ERROR_SUCCESS;
    TFileStatus Status;
};

// The looks that have not answered yet, by mount point.
struct TLooks {
    std::mutex Lock;
    std::unordered_map<std::string, std::shared_ptr<TLook>> ByMountPoint;
};

TLooks& Looks() {
    static auto* looks = new TLooks; // left to the process's end: a look may still wait then
    return *looks;
}

void Answer(TLook& look, DWORD error, const TFileStatus& status) {
    {
        std::lock_guard lock(look.Lock);
        look.Error = error;
        look.Status = status;
        look.Done = true;
    }
    look.Answered.notify_all();
}

// Starts the look's thread; false when it could not start (the look answered with the failure).
bool StartLook(const std::shared_ptr<TLook>& look, int dirFd, const char* name,
               const std::string& mountPoint) {
    TUniqueFd folder(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!folder) {
        Answer(*look, LastWin32Error(), {});
        return false;
    }
    try {
        std::thread([look, folder = std::move(folder), name = std::string(name), mountPoint]() {
            TFileStatus status;
            const DWORD error = StatAt(folder.Get(), name.c_str(), status);
            {
                TLooks& looks = Looks();
                std::lock_guard lock(looks.Lock);
                auto found = looks.ByMountPoint.find(mountPoint);
                if (found != looks.ByMountPoint.end() && found->second == look)
                    looks.ByMountPoint.erase(found);
            }
            Answer(*look, error, status);
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        Answer(*look, Win32ErrorFromErrno(e.code().value()), {});
        return false;
    }
}

} // namespace

DWORD StatMountPointAt(int dirFd, const char* name, const std::string& mountPoint, uint32_t answerWithinMs,
                       TFileStatus& out) {
    std::shared_ptr<TLook> look;
    bool start = false;
    {
        TLooks& looks = Looks();
        std::lock_guard lock(looks.Lock);
        std::shared_ptr<TLook>& waiting = looks.ByMountPoint[mountPoint];
        if (!waiting) {
            waiting = std::make_shared<TLook>();
            start = true;
        }
        look = waiting;
    }
    if (start && !StartLook(look, dirFd, name, mountPoint)) {
        TLooks& looks = Looks();
        std::lock_guard lock(looks.Lock);
        auto found = looks.ByMountPoint.find(mountPoint);
        if (found != looks.ByMountPoint.end() && found->second == look)
            looks.ByMountPoint.erase(found);
    }
    std::unique_lock lock(look->Lock);
    if (!look->Answered.wait_for(lock, std::chrono::milliseconds(answerWithinMs), [&] { return look->Done; }))
        return ERROR_TIMEOUT;
    out = look->Status;
    return look->Error;
}

} // namespace bh
