#include "platform/mount_threads.h"

#include <cassert>
#include <thread>

namespace bh {

TMountThreads& TMountThreads::Get() {
    static TMountThreads* const threads = new TMountThreads;
    return *threads;
}

uint64_t TMountThreads::Run(const std::string& mountPoint, std::function<void()> body) {
    const std::lock_guard lock(fLock);
    const uint64_t ticket = ++fLastTicket;
    auto [lane, isNew] = fLanes.try_emplace(mountPoint);
    lane->second.push_back({ticket, std::move(body)});
    if (isNew) {
        try {
            std::thread([this, mountPoint] { Serve(mountPoint); }).detach();
        } catch (...) {
            fLanes.erase(lane);
            throw;
        }
    }
    return ticket;
}

bool TMountThreads::Withdraw(const std::string& mountPoint, uint64_t ticket) {
    std::function<void()> withdrawn;
    {
        const std::lock_guard lock(fLock);
        auto lane = fLanes.find(mountPoint);
        if (lane == fLanes.end())
            return false;
        for (auto queued = lane->second.begin(); queued != lane->second.end(); ++queued)
            if (queued->Ticket == ticket) {
                withdrawn = std::move(queued->Body);
                lane->second.erase(queued);
                break;
            }
    }
    // What the body held goes outside the lock.
    return static_cast<bool>(withdrawn);
}

void TMountThreads::Serve(const std::string& mountPoint) {
    for (;;) {
        std::function<void()> body;
        {
            const std::lock_guard lock(fLock);
            auto lane = fLanes.find(mountPoint);
            assert(lane != fLanes.end());
            if (lane->second.empty()) {
                fLanes.erase(lane);
                return;
            }
            body = std::move(lane->second.front().Body);
            lane->second.pop_front();
        }
        body();
    }
}

} // namespace bh
