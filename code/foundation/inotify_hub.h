#pragma once
// The one inotify instance of the process and the one thread that reads it,
// shared by every folder monitor: a user may hold only a few inotify
// instances (128 by default, with every other program), so no monitor takes
// one of its own. Each monitor subscribes; watches are counted per
// subscriber (two may watch one folder), and a subscriber receives only the
// events of its own watches, of the kinds it asked for, plus every loss of
// events. Deliveries run on the hub's thread, one subscriber at a time.
//
// When the user's watch or instance limit is reached, the hub says so once
// in the log and IsInotifyLimitReached tells it from then on.

#include "platform/inotify.h"
#include "platform/win32_error.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

// Adding and removing watches.
class IInotifyWatches {
public:
    virtual ~IInotifyWatches() = default;
    // As TInotifyInstance::AddWatch and AddWatchAt; ERROR_TOO_MANY_OPEN_FILES
    // at the watch limit.
    virtual DWORD AddWatch(const std::string& path, uint32_t mask, int& watchId) = 0;
    virtual DWORD AddWatchAt(int dirFd, uint32_t mask, int& watchId) = 0;
    virtual void RemoveWatch(int watchId) = 0;
};

class IInotifySubscriber {
public:
    virtual ~IInotifySubscriber() = default;
    // On the hub's thread: the events of this subscriber's watches, in the
    // order they happened; with no events once the time-out it last returned
    // has passed. Returns the next time-out in ms, negative for none.
    virtual int OnInotifyEvents(const std::vector<TInotifyEvent>& events) = 0;
};

class TInotifySubscription final : public IInotifyWatches {
public:
    using TSetupFunc = std::function<DWORD(TInotifySubscription& subscription)>;

    // Subscribes; ERROR_TOO_MANY_OPEN_FILES when the process's instance
    // cannot be made (the user's instance limit). `setup` adds the first
    // watches before anything is delivered (what arrives meanwhile waits);
    // its failure ends the subscription and is returned.
    // The hub holds the subscriber weakly, and strongly while it delivers to it.
    static DWORD Create(const std::shared_ptr<IInotifySubscriber>& subscriber,
                        std::unique_ptr<TInotifySubscription>& subscription, const TSetupFunc& setup = {});
    // Removes the subscriber's watches at once: no delivery begins after it.
    // One running now goes on with the subscriber it holds, which may then
    // end on the hub's thread; the subscriber tells itself whether it still
    // reports.
    ~TInotifySubscription() override;
    TInotifySubscription(const TInotifySubscription&) = delete;
    TInotifySubscription& operator=(const TInotifySubscription&) = delete;

    DWORD AddWatch(const std::string& path, uint32_t mask, int& watchId) override;
    DWORD AddWatchAt(int dirFd, uint32_t mask, int& watchId) override;
    void RemoveWatch(int watchId) override;

    struct TState;

private:
    explicit TInotifySubscription(std::shared_ptr<TState> state) : fState(std::move(state)) {}
    std::shared_ptr<TState> fState;
};

// True once a watch or the process's instance was refused for the user's
// limit: some folders do not follow the disk.
bool IsInotifyLimitReached();

// True on the hub's reader thread (where no subscription may wait for itself).
bool IsInotifyHubThread();

} // namespace bh
