#pragma once
// The one thread per mount point that the whole process shares for looks at
// a file system that may not answer (a dead network mount): a mount's thread
// runs the bodies queued for it in turn and ends when none is left, so that a
// mount that does not answer holds one thread however often it is asked, and
// a body not begun yet can be withdrawn. The scan's look at a mount point and
// the window's looks at the disk wait here alike. A body given a path runs on
// the mount that path really lands on: the path is resolved one name at a
// time, each on the thread of the mount holding it (a link or ".." into a
// dead mount holds only that mount's thread). Any thread.

#include "platform/mount_path_walk.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
    // Resolves the path, then runs the body on the thread of the mount it
    // lands on, given the path as resolved there (no link, "." or ".." left
    // in what exists of it). A body that reads below the path reads below
    // what it is given: a link in the path that turns while the body runs
    // cannot lead it onto another mount than the one whose thread it holds.
    uint64_t RunOnPath(const std::string& path, std::function<void(const std::string& walked)> body);

    // True when the body had not begun: it never runs (a path still being
    // resolved stops at its next name).
    bool Withdraw(uint64_t ticket);
    // The mount point whose thread the body (or its path's resolution) waits
    // on or runs on now; "" once it ended or went.
    std::string WaitsOn(uint64_t ticket);

private:
    TMountThreads() = default;
    void Serve(const std::string& mountPoint);
    // Holding fLock.
    void Queue(const std::string& mountPoint, uint64_t ticket, std::function<void()> step);
    // One leg of a path's resolution on the thread of `mountPoint`.
    void Walk(uint64_t ticket, const std::string& mountPoint, const std::shared_ptr<TMountPathWalk>& walk,
              const std::shared_ptr<std::function<void(const std::string&)>>& body);
    // A leg ended: true when the body may run here now (it counts as begun).
    bool BeginBody(uint64_t ticket);
    void EndBody(uint64_t ticket);

    struct TQueued {
        uint64_t Ticket = 0;
        std::function<void()> Body;
    };
    struct TJob {
        std::string MountPoint;
        // A leg of its path's resolution runs: a withdraw stops it.
        bool Walking = false;
        bool Begun = false;
        bool Withdrawn = false;
    };
    std::mutex fLock;
    // A mount point is here while its thread runs.
    std::unordered_map<std::string, std::deque<TQueued>> fLanes;
    // Bodies queued, or whose path is being resolved.
    std::unordered_map<uint64_t, TJob> fJobs;
    uint64_t fLastTicket = 0;
};

} // namespace bh
