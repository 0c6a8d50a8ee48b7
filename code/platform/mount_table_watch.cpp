/*
 * Waits in poll on the mount table and on an eventfd, and calls the handler when the table
 * changes. The constructor starts the thread only if both descriptors opened; the destructor
 * writes to the eventfd to end it and joins.
 */
#include "platform/mount_table_watch.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

namespace bh {

TMountTableWatch::TMountTableWatch(std::function<void()> onChanged) : fOnChanged(std::move(onChanged)) {
    fMountInfo.Reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    fWake.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (fMountInfo && fWake)
        fThread = std::thread([this] { Execute(); });
}

// Must not run inside the handler, as the thread would then join itself.
TMountTableWatch::~TMountTableWatch() {
    if (!fThread.joinable())
        return;
    uint64_t one = 1;
    // An interrupted write is repeated, since without the wake the join would wait forever.
    while (::write(fWake.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    fThread.join();
}

void TMountTableWatch::Execute() {
    for (;;) {
        pollfd fds[2] = {{fMountInfo.Get(), POLLPRI, 0}, {fWake.Get(), POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at first, so a stop wins over a change that arrived with it.
        if (fds[1].revents)
            return;
        // The poll itself takes note of the change: the next one waits for a new one.
        if (fds[0].revents & (POLLPRI | POLLERR)) {
            try {
                if (fOnChanged)
                    fOnChanged();
            } catch (const std::exception&) {
                // The handler's failure must not end the watch.
            }
        } else if (fds[0].revents & POLLNVAL) {
            return;
        }
    }
}

} // namespace bh
