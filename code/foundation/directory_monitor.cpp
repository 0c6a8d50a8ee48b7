#include "foundation/directory_monitor.h"

#include "foundation/diagnostic_log.h"
#include "foundation/directory_change_decoder.h"
#include "foundation/inotify_hub.h"
#include "foundation/watched_folder_tree.h"

#include <vector>

namespace bh {

namespace {

// The name events always, so that the tree of watches follows its folders.
uint32_t WatchMask(uint32_t watchFilters) {
    return kInotifyNameEvents | InotifyMaskFromNotifyFilter(watchFilters);
}

IUiThreadPtr InstalledUiThread() {
    try {
        return GetUiThread();
    } catch (const EInvalidOperation&) {
        return nullptr;
    }
}

} // namespace

// The watch of an active monitor: a subscriber of the process's one inotify
// instance, held by the monitor and by a delivery while it runs. Its
// subscription ends with it, on the thread that let go of it last. Once the
// monitor stopped it, it reports nothing and never touches the monitor.
struct TDirectoryMonitor::TRunningWatch final
    : IInotifySubscriber,
      IInotifyWatches,
      std::enable_shared_from_this<TDirectoryMonitor::TRunningWatch> {
    TRunningWatch(TDirectoryMonitor& owner)
        : Owner(owner), UiThread(InstalledUiThread()),
          Tree(*this, owner.fPath, WatchMask(owner.fWatchFilters), owner.fWatchSubtree),
          Decoder(Tree, owner.fWatchFilters) {}
    ~TRunningWatch() override { Subscription.reset(); }

    // Events of the new watches wait until the tree knows them all.
    DWORD Start(const std::function<DWORD(TRunningWatch&)>& watchFolders) {
        return TInotifySubscription::Create(shared_from_this(), Subscription,
                                            [&](TInotifySubscription& subscription) {
                                                Setup = &subscription;
                                                DWORD e = watchFolders(*this);
                                                Setup = nullptr;
                                                return e;
                                            });
    }

    // The subscription while it is set up, then the one kept.
    TInotifySubscription& Watches() { return Setup ? *Setup : *Subscription; }

    int OnInotifyEvents(const std::vector<TInotifyEvent>& events) override {
        if (Stopping.load())
            return -1;
        int timeoutMs = Decoder.Decode(events, Changes);
        if (!Changes.empty())
            Dispatch();
        Changes.clear();
        return timeoutMs;
    }

    DWORD AddWatch(const std::string& path, uint32_t mask, int& watchId) override {
        return Watches().AddWatch(path, mask, watchId);
    }
    DWORD AddWatchAt(int dirFd, uint32_t mask, int& watchId) override {
        return Watches().AddWatchAt(dirFd, mask, watchId);
    }
    void RemoveWatch(int watchId) override { Watches().RemoveWatch(watchId); }

    void Dispatch() {
        bool mainThreadOnly = false;
        {
            std::lock_guard lock(ReportLock);
            if (Stopping.load())
                return;
            mainThreadOnly = Owner.fEventsOnMainThreadOnly.load();
        }
        if (mainThreadOnly && UiThread)
            UiThread->Synchronize([this] { Deliver(); });
        else
            Deliver();
    }

    void Deliver() {
        for (const TDirectoryChange& change : Changes) {
            // A stop waits for a report that runs, and none runs after it.
            std::lock_guard lock(ReportLock);
            if (Stopping.load())
                return;
            try {
                Report(change);
            } catch (...) {
                LogDiagnostic("DirectoryMonitor", DescribeException(std::current_exception()));
            }
        }
    }

    void Report(const TDirectoryChange& change) {
        if (change.Action == dcRenamed) {
            TFileRenamedEvent handler;
            {
                std::lock_guard lock(Owner.fHandlerLock);
                handler = Owner.fOnRenamed;
            }
            if (handler)
                handler(Owner, change.FileName, change.NewFileName);
            return;
        }
        TFileChangedEvent handler;
        {
            std::lock_guard lock(Owner.fHandlerLock);
            handler = change.Action == dcCreated   ? Owner.fOnCreated
                      : change.Action == dcDeleted ? Owner.fOnDeleted
                                                   : Owner.fOnModified;
        }
        if (handler)
            handler(Owner, change.FileName);
    }

    TDirectoryMonitor& Owner;
    IUiThreadPtr UiThread;
    TWatchedFolderTree Tree;
    TDirectoryChangeDecoder Decoder;
    std::vector<TDirectoryChange> Changes;
    // From the start of Stop on, changes still in hand are dropped; set under
    // ReportLock, which a report holds (a handler may stop its own monitor).
    std::atomic<bool> Stopping{false};
    std::recursive_mutex ReportLock;
    TInotifySubscription* Setup = nullptr;
    std::unique_ptr<TInotifySubscription> Subscription;
};

TDirectoryMonitor::TDirectoryMonitor() = default;

TDirectoryMonitor::~TDirectoryMonitor() {
    Stop();
}

bool TDirectoryMonitor::TryStart() {
    return TryStartOpened(TUniqueFd());
}

bool TDirectoryMonitor::TryStartOpened(TUniqueFd folder) {
    // The folder is opened here unless it came open.
    return TryStartWith([&folder](TRunningWatch& watch) {
        return folder ? watch.Tree.WatchOpenedFolder(folder.Get()) : watch.Tree.WatchFolder();
    });
}

bool TDirectoryMonitor::TryStartOpenedTree(const TOpenedFolderTree& tree) {
    return TryStartWith([&tree](TRunningWatch& watch) { return watch.Tree.WatchOpenedTree(tree); });
}

bool TDirectoryMonitor::TryStartWith(const std::function<DWORD(TRunningWatch&)>& watchFolders) {
    if (fWatch)
        return true;
    fLastError = ERROR_SUCCESS;
    if (fPath.empty()) {
        fLastError = ERROR_PATH_NOT_FOUND;
        return false;
    }
    auto watch = std::make_shared<TRunningWatch>(*this);
    if (DWORD e = watch->Start(watchFolders)) {
        fLastError = e;
        return false;
    }
    fWatch = std::move(watch);
    return true;
}

void TDirectoryMonitor::Start() {
    if (!TryStart())
        throw EDirectoryMonitorError(SysErrorMessage(fLastError));
}

void TDirectoryMonitor::Stop() {
    if (!fWatch)
        return;
    if (IsInotifyHubThread())
        throw EInvalidOperation("A monitor cannot be stopped by its own events");
    // A report that runs on the hub's thread ends first (a handler reports
    // briefly); one waiting for the UI thread finds the stop and drops its
    // changes. A delivery that still holds the watch ends its subscription.
    std::shared_ptr<TRunningWatch> watch = std::move(fWatch);
    {
        std::lock_guard lock(watch->ReportLock);
        watch->Stopping.store(true);
    }
    watch.reset();
}

void TDirectoryMonitor::SetActive(bool active) {
    if (active == GetActive())
        return;
    if (active)
        Start();
    else
        Stop();
}

void TDirectoryMonitor::SetPath(const std::string& path) {
    std::string withSeparator = path.empty() || path.back() == '/' ? path : path + "/";
    if (withSeparator == fPath)
        return;
    fPath = std::move(withSeparator);
    if (fWatch) {
        Stop();
        Start();
    }
}

void TDirectoryMonitor::SetOnCreated(TFileChangedEvent handler) {
    SetHandler(fOnCreated, std::move(handler));
}

void TDirectoryMonitor::SetOnDeleted(TFileChangedEvent handler) {
    SetHandler(fOnDeleted, std::move(handler));
}

void TDirectoryMonitor::SetOnModified(TFileChangedEvent handler) {
    SetHandler(fOnModified, std::move(handler));
}

void TDirectoryMonitor::SetOnRenamed(TFileRenamedEvent handler) {
    SetHandler(fOnRenamed, std::move(handler));
}

} // namespace bh
