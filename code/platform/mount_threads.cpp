/*
 * Runs jobs on one detached thread per mount point, so that a file system which hangs holds up
 * only the jobs queued for it. Queue puts a step in the mount's lane in fLanes, and Serve takes
 * the steps off in order. A job from RunOnPath moves from lane to lane through Walk until its path
 * is resolved, then runs its body there. fJobs keeps each ticket's state for Withdraw and WaitsOn;
 * fLock guards both maps and is not held while a body or a walk runs.
 */
#include "platform/mount_threads.h"

#include <cassert>
#include <thread>

namespace bh {

TMountThreads& TMountThreads::Get() {
    // Never deleted, because the detached threads may still use it while the process ends.
    static TMountThreads* const threads = new TMountThreads;
    return *threads;
}

// The caller holds fLock. A lane in the map has a living thread, so only a new lane starts one.
void TMountThreads::Queue(const std::string& mountPoint, uint64_t ticket, std::function<void()> step) {
    auto [lane, isNew] = fLanes.try_emplace(mountPoint);
    lane->second.push_back({ticket, std::move(step)});
    if (isNew) {
        try {
            std::thread([this, mountPoint] { Serve(mountPoint); }).detach();
        } catch (...) {
            // A lane left without a thread would swallow later steps, which would never run.
            fLanes.erase(lane);
            throw;
        }
    }
    // Set last, so a failed start records no new job; for a walking job it updates the mount and
    // keeps the flags.
    fJobs[ticket].MountPoint = mountPoint;
}

uint64_t TMountThreads::Run(const std::string& mountPoint, std::function<void()> body) {
    const std::lock_guard lock(fLock);
    const uint64_t ticket = ++fLastTicket;
    Queue(mountPoint, ticket, [this, ticket, body = std::move(body)] {
        if (BeginBody(ticket)) {
            body();
            EndBody(ticket);
        }
    });
    return ticket;
}

uint64_t TMountThreads::RunOnPath(const std::string& path,
                                  std::function<void(const std::string& walked)> body) {
    // Shared by the steps of the job without a lock of its own, as only one of them is queued or
    // running at a time.
    auto walk = std::make_shared<TMountPathWalk>(BeginMountPathWalk(path));
    const std::string first = NextMountOfWalk(*walk, ReadMountTable());
    auto shared = std::make_shared<std::function<void(const std::string&)>>(std::move(body));
    const std::lock_guard lock(fLock);
    const uint64_t ticket = ++fLastTicket;
    Queue(first, ticket, [this, ticket, first, walk, shared] { Walk(ticket, first, walk, shared); });
    return ticket;
}

void TMountThreads::Walk(uint64_t ticket, const std::string& mountPoint,
                         const std::shared_ptr<TMountPathWalk>& walk,
                         const std::shared_ptr<std::function<void(const std::string&)>>& body) {
    {
        const std::lock_guard lock(fLock);
        auto job = fJobs.find(ticket);
        if (job == fJobs.end() || job->second.Withdrawn) {
            fJobs.erase(ticket);
            return;
        }
        // Tells Withdraw that the step is no longer in a queue, so it has to leave a mark instead.
        job->second.Walking = true;
    }
    // Done without the lock: a stuck lstat here would otherwise block callers for other mounts
    // too.
    const std::optional<std::string> next = WalkOnMount(*walk, mountPoint, ReadMountTable());
    if (!next) {
        if (BeginBody(ticket)) {
            (*body)(walk->Resolved);
            EndBody(ticket);
        }
        return;
    }
    const std::lock_guard lock(fLock);
    auto job = fJobs.find(ticket);
    assert(job != fJobs.end());
    // Withdrawn during the walk; this step has to remove the job itself.
    if (job->second.Withdrawn) {
        fJobs.erase(job);
        return;
    }
    // Cleared under the same lock that queues the next step, so Withdraw finds the job either
    // walking or in a lane.
    job->second.Walking = false;
    try {
        Queue(*next, ticket, [this, ticket, next = *next, walk, body] { Walk(ticket, next, walk, body); });
    } catch (const std::system_error&) {
        // No thread for the next mount: the body never runs, as if withdrawn.
        fJobs.erase(ticket);
    }
}

// Tests for withdrawal and sets Begun under one lock, so a job that Withdraw reported as withdrawn
// cannot start its body.
bool TMountThreads::BeginBody(uint64_t ticket) {
    const std::lock_guard lock(fLock);
    auto job = fJobs.find(ticket);
    if (job == fJobs.end())
        return false;
    if (job->second.Withdrawn) {
        fJobs.erase(job);
        return false;
    }
    job->second.Begun = true;
    job->second.Walking = false;
    return true;
}

void TMountThreads::EndBody(uint64_t ticket) {
    const std::lock_guard lock(fLock);
    fJobs.erase(ticket);
}

bool TMountThreads::Withdraw(uint64_t ticket) {
    std::function<void()> withdrawn;
    {
        const std::lock_guard lock(fLock);
        auto job = fJobs.find(ticket);
        // Nothing to stop: the job has ended, was withdrawn before, or is running its body.
        if (job == fJobs.end() || job->second.Withdrawn || job->second.Begun)
            return false;
        if (job->second.Walking) {
            job->second.Withdrawn = true;
            return true;
        }
        // Not walking and not begun, so the step is normally still in its lane and can be taken
        // out whole.
        auto lane = fLanes.find(job->second.MountPoint);
        if (lane != fLanes.end())
            for (auto queued = lane->second.begin(); queued != lane->second.end(); ++queued)
                if (queued->Ticket == ticket) {
                    withdrawn = std::move(queued->Body);
                    lane->second.erase(queued);
                    break;
                }
        // Taken off its thread's queue just now: it stops before its body.
        if (!withdrawn)
            job->second.Withdrawn = true;
        else
            fJobs.erase(job);
    }
    // What the body held goes outside the lock.
    return true;
}

// Still names the mount while the body runs, since the job stays in fJobs until EndBody.
std::string TMountThreads::WaitsOn(uint64_t ticket) {
    const std::lock_guard lock(fLock);
    auto job = fJobs.find(ticket);
    return job == fJobs.end() || job->second.Withdrawn ? std::string() : job->second.MountPoint;
}

void TMountThreads::Serve(const std::string& mountPoint) {
    for (;;) {
        std::function<void()> body;
        {
            const std::lock_guard lock(fLock);
            auto lane = fLanes.find(mountPoint);
            assert(lane != fLanes.end());
            if (lane->second.empty()) {
                // The lane goes under the same lock that found it empty, so Queue cannot add a
                // step to a lane whose thread is leaving.
                fLanes.erase(lane);
                return;
            }
            body = std::move(lane->second.front().Body);
            lane->second.pop_front();
        }
        // Runs unlocked, and the step with all it holds is destroyed before the lock is taken
        // again.
        body();
    }
}

} // namespace bh
