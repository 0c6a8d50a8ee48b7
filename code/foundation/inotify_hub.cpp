#include "foundation/inotify_hub.h"

#include "foundation/diagnostic_log.h"
#include "platform/file_time.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace bh {

namespace {

// Reported whatever a watch asked for.
constexpr uint32_t kAlwaysReported = kInotifyIgnored | kInotifyQueueOverflow | kInotifyUnmount;
constexpr const char* kCategory = "DirectoryMonitor";

std::atomic<bool> gLimitReached{false};

void NoteLimit(const std::string& text) {
    if (!gLimitReached.exchange(true))
        LogDiagnostic(kCategory, text);
}

} // namespace

struct TInotifySubscription::TState {
    // A delivery holds the subscriber while it runs: one that runs as the
    // subscription ends finishes with it, and none begins after.
    std::weak_ptr<IInotifySubscriber> Subscriber;
    // Whether a setup holds deliveries back, and whether the subscription ended; under Lock.
    std::mutex Lock;
    std::condition_variable Changed;
    bool Held = true; // until the subscription is set up
    bool Ended = false;
    // The hub's thread alone: when the subscriber wants to be called again (0: not).
    uint64_t DueTick = 0;

    // On the hub's thread: none when the subscription has ended.
    std::shared_ptr<IInotifySubscriber> BeginDelivery() {
        std::unique_lock lock(Lock);
        Changed.wait(lock, [this] { return !Held || Ended; });
        if (Ended)
            return nullptr;
        return Subscriber.lock();
    }
};

namespace {

using TStatePtr = std::shared_ptr<TInotifySubscription::TState>;

// Made at the first subscription that finds an instance, kept for the rest
// of the process; its thread is never joined.
class THub {
public:
    static THub* Get(DWORD& error) {
        static std::mutex lock;
        static THub* hub = nullptr;
        std::lock_guard guard(lock);
        error = ERROR_SUCCESS;
        if (hub)
            return hub;
        auto made = std::unique_ptr<THub>(new THub());
        if ((error = made->fInotify.Open())) {
            if (error == ERROR_TOO_MANY_OPEN_FILES)
                NoteLimit("No inotify instance can be made (fs.inotify.max_user_instances=" +
                          std::to_string(GetInotifyInstanceLimit()) + "): folders do not follow changes.");
            return nullptr;
        }
        made->fThread = std::thread([h = made.get()] { h->Run(); });
        made->fThread.detach();
        hub = made.release();
        return hub;
    }

    void Subscribe(const TStatePtr& state) {
        std::lock_guard guard(fLock);
        fSubscribers.push_back(state);
    }

    void Unsubscribe(const TStatePtr& state) {
        std::lock_guard guard(fLock);
        {
            std::lock_guard ending(state->Lock);
            state->Ended = true;
            state->Changed.notify_all();
        }
        std::erase(fSubscribers, state);
        for (auto it = fWatches.begin(); it != fWatches.end();) {
            if (it->second.erase(state.get()) && it->second.empty()) {
                fInotify.RemoveWatch(it->first);
                it = fWatches.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The watch's mask is the union of what its subscribers asked for; each
    // is given the events of its own kinds.
    template <typename TAdd>
    DWORD Watch(TInotifySubscription::TState* state, uint32_t mask, TAdd add, int& watchId) {
        std::lock_guard guard(fLock);
        DWORD e = add(mask | kInotifyMaskAdd, watchId);
        if (e == ERROR_TOO_MANY_OPEN_FILES)
            NoteLimit("The inotify watch limit is reached (fs.inotify.max_user_watches=" +
                      std::to_string(GetInotifyWatchLimit()) + "): folders beyond it do not follow changes.");
        if (e == ERROR_SUCCESS)
            fWatches[watchId][state] = mask;
        return e;
    }

    void Unwatch(TInotifySubscription::TState* state, int watchId) {
        std::lock_guard guard(fLock);
        auto it = fWatches.find(watchId);
        if (it == fWatches.end() || !it->second.erase(state) || !it->second.empty())
            return;
        fInotify.RemoveWatch(watchId);
        fWatches.erase(it);
    }

    TInotifyInstance& Instance() { return fInotify; }
    bool OnHubThread() const { return std::this_thread::get_id() == fThreadId.load(); }

private:
    THub() = default;

    void Run() {
        fThreadId = std::this_thread::get_id();
        std::vector<TInotifyEvent> events;
        for (;;) {
            events.clear();
            TInotifyWaitResult result = fInotify.Wait(NextTimeout(), events);
            if (result == TInotifyWaitResult::Failed) {
                // Nothing stops the hub: a failing read is tried again shortly.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            Deliver(events);
        }
    }

    // The time until the first subscriber wants to be called again.
    int NextTimeout() {
        std::lock_guard guard(fLock);
        uint64_t now = GetTickCount64();
        int timeout = -1;
        for (const TStatePtr& state : fSubscribers)
            if (state->DueTick != 0) {
                int left = state->DueTick > now ? static_cast<int>(state->DueTick - now) : 0;
                timeout = timeout < 0 ? left : std::min(timeout, left);
            }
        return timeout;
    }

    void Deliver(const std::vector<TInotifyEvent>& events) {
        std::vector<std::pair<TStatePtr, std::vector<TInotifyEvent>>> batches;
        {
            std::lock_guard guard(fLock);
            std::unordered_map<const TInotifySubscription::TState*, size_t> index;
            for (const TStatePtr& state : fSubscribers) {
                index[state.get()] = batches.size();
                batches.push_back({state, {}});
            }
            for (const TInotifyEvent& event : events) {
                if (event.Mask & kInotifyQueueOverflow) {
                    for (auto& batch : batches)
                        batch.second.push_back(event);
                    continue;
                }
                auto it = fWatches.find(event.WatchId);
                if (it == fWatches.end())
                    continue;
                for (const auto& [state, mask] : it->second) {
                    auto at = index.find(state);
                    if (at != index.end() && (event.Mask & (mask | kAlwaysReported)))
                        batches[at->second].second.push_back(event);
                }
                if (event.Mask & kInotifyIgnored)
                    fWatches.erase(it);
            }
        }
        const uint64_t now = GetTickCount64();
        for (auto& [state, batch] : batches) {
            if (batch.empty() && (state->DueTick == 0 || state->DueTick > now))
                continue;
            std::shared_ptr<IInotifySubscriber> subscriber = state->BeginDelivery();
            if (!subscriber)
                continue;
            int timeoutMs = subscriber->OnInotifyEvents(batch);
            // The last holder may be this delivery: the subscriber ends here then.
            subscriber.reset();
            state->DueTick = timeoutMs < 0 ? 0 : GetTickCount64() + static_cast<uint64_t>(timeoutMs) + 1;
        }
    }

    TInotifyInstance fInotify;
    std::mutex fLock;
    std::vector<TStatePtr> fSubscribers;
    std::map<int, std::map<TInotifySubscription::TState*, uint32_t>> fWatches;
    std::atomic<std::thread::id> fThreadId;
    std::thread fThread;
};

THub* HubOrNull() {
    DWORD ignored = ERROR_SUCCESS;
    return THub::Get(ignored);
}

} // namespace

DWORD TInotifySubscription::Create(const std::shared_ptr<IInotifySubscriber>& subscriber,
                                   std::unique_ptr<TInotifySubscription>& subscription,
                                   const TSetupFunc& setup) {
    subscription.reset();
    DWORD error = ERROR_SUCCESS;
    THub* hub = THub::Get(error);
    if (!hub)
        return error;
    auto state = std::make_shared<TState>();
    state->Subscriber = subscriber;
    hub->Subscribe(state);
    std::unique_ptr<TInotifySubscription> made(new TInotifySubscription(state));
    if (DWORD e = setup ? setup(*made) : ERROR_SUCCESS)
        return e; // the subscription ends with `made`
    {
        std::lock_guard lock(state->Lock);
        state->Held = false;
        state->Changed.notify_all();
    }
    subscription = std::move(made);
    return ERROR_SUCCESS;
}

TInotifySubscription::~TInotifySubscription() {
    // A subscription exists only once the hub does. A delivery that runs now
    // holds its subscriber until it returns; nobody waits for it.
    HubOrNull()->Unsubscribe(fState);
}

DWORD TInotifySubscription::AddWatch(const std::string& path, uint32_t mask, int& watchId) {
    THub* hub = HubOrNull();
    return hub->Watch(
        fState.get(), mask,
        [&](uint32_t fullMask, int& id) { return hub->Instance().AddWatch(path, fullMask, id); }, watchId);
}

DWORD TInotifySubscription::AddWatchAt(int dirFd, uint32_t mask, int& watchId) {
    THub* hub = HubOrNull();
    return hub->Watch(
        fState.get(), mask,
        [&](uint32_t fullMask, int& id) { return hub->Instance().AddWatchAt(dirFd, fullMask, id); }, watchId);
}

void TInotifySubscription::RemoveWatch(int watchId) {
    HubOrNull()->Unwatch(fState.get(), watchId);
}

bool IsInotifyLimitReached() {
    return gLimitReached.load();
}

bool IsInotifyHubThread() {
    THub* hub = HubOrNull();
    return hub && hub->OnHubThread();
}

} // namespace bh
