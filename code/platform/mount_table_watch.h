#pragma once
// Follows the mount table: a thread of its own waits on /proc/self/mountinfo,
// which the kernel marks (POLLPRI) whenever a file system is mounted or
// unmounted, and calls the handler on that thread each time. The Linux
// counterpart of the device arrival and removal notifications.

#include "platform/unique_fd.h"

#include <functional>
#include <thread>

namespace bh {

class TMountTableWatch {
public:
    // Starts watching; IsActive() tells whether it could.
    explicit TMountTableWatch(std::function<void()> onChanged);
    // Stops the thread; no call is made afterwards.
    ~TMountTableWatch();
    TMountTableWatch(const TMountTableWatch&) = delete;
    TMountTableWatch& operator=(const TMountTableWatch&) = delete;

    bool IsActive() const { return fThread.joinable(); }

private:
    void Execute();

    std::function<void()> fOnChanged;
    TUniqueFd fMountInfo;
    TUniqueFd fWake;
    std::thread fThread;
};

} // namespace bh
