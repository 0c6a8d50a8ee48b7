#pragma once
// The one thread per mount point that the whole process shares for looks at
// a file system that may not answer (a dead network mount): a mount's thread
// runs the bodies queued for it in turn and ends when none is left, so that a
// mount that does not answer holds one thread however often it is asked, and
// a body not begun yet can be withdrawn. The scan's look at a mount point and
// the window's looks at the disk wait here alike. Any thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace bh {

class TMountThreads {
public:
    // Lives to the process's end: its threads may still wait on a mount then.
    static TMountThreads& Get();

    // Queues the body on the thread of the mount point (its path as the mount
    // table gives it); the ticket withdraws it. The body must not raise.
    // Raises std::system_error when the mount has no thread and none can start.
    uint64_t Run(const std::string& mountPoint, std::function<void()> body);

    // True when the body had not begun: it never runs.
    bool Withdraw(const std::string& mountPoint, uint64_t ticket);

private:
    TMountThreads() = default;
    void Serve(const std::string& mountPoint);

    struct TQueued {
        uint64_t Ticket = 0;
        std::function<void()> Body;
    };
    std::mutex fLock;
    // A mount point is here while its thread runs.
    std::unordered_map<std::string, std::deque<TQueued>> fLanes;
    uint64_t fLastTicket = 0;
};

} // namespace bh
