#include "foundation/recycle_bin_monitor.h"

#include "foundation/inotify_hub.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/inotify.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "platform/trash_folders.h"
#include "platform/volume_info.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace bh {

namespace {

constexpr uint32_t kRecycleBinChanged = WM_USER + 1;

// Items come and go by name; a file written in place ends with its close.
constexpr uint32_t kTrashWatchMask = kInotifyNameEvents | kInotifyCloseWrite;

// The name that every watch accepts.
const std::string kAnyName;

} // namespace

// What the reader thread shares with the monitor: a subscriber of the
// process's one inotify instance, whose deliveries only post a message.
struct TRecycleBinMonitor::TWatch final : IInotifySubscriber {
    IUiThreadPtr UiThread;
    TMessageReceiverRef Receiver;
    std::atomic<bool> MessagePending{false};
    std::mutex Lock;
    // The names each watch waits for; kAnyName for every name.
    std::map<int, std::set<std::string>> Awaited;
    std::unique_ptr<TInotifySubscription> Subscription;

    ~TWatch() override { Subscription.reset(); }

    int OnInotifyEvents(const std::vector<TInotifyEvent>& events) override {
        for (const TInotifyEvent& event : events)
            if (Matters(event)) {
                if (!MessagePending.exchange(true))
                    UiThread->PostMessage(Receiver, TMessage{kRecycleBinChanged, 0, 0});
                break;
            }
        return -1;
    }

    bool Matters(const TInotifyEvent& event) {
        if (event.Mask & (kInotifyQueueOverflow | kInotifyIgnored))
            return true;
        std::lock_guard lock(Lock);
        auto it = Awaited.find(event.WatchId);
        return it != Awaited.end() && (it->second.contains(kAnyName) || it->second.contains(event.Name));
    }
};

std::vector<std::string> GetMountPoints() {
    std::vector<std::string> mountPoints;
    // Network file systems keep no trash of ours and may hang when touched;
    // touching an automount point would mount it.
    for (TMountEntry& entry : ReadMountTable())
        if (!IsNetworkFileSystemType(entry.FileSystemType) && entry.FileSystemType != "autofs")
            mountPoints.push_back(std::move(entry.MountPoint));
    return mountPoints;
}

TRecycleBinMonitor::TRecycleBinMonitor(TMountPointsFunc mountPoints)
    : fMountPoints(std::move(mountPoints)), fNotifyWindow([this](const TMessage& m) { HandleMessage(m); }) {
    auto watch = std::make_shared<TWatch>();
    watch->UiThread = GetUiThread();
    watch->Receiver = fNotifyWindow.GetRef();
    // Without inotify the monitor only changes on Refresh.
    if (TInotifySubscription::Create(watch, watch->Subscription) == ERROR_SUCCESS)
        fWatch = std::move(watch);
    Refresh();
}

// A delivery that runs meanwhile keeps the watch; it posts to a receiver that is gone.
TRecycleBinMonitor::~TRecycleBinMonitor() = default;

std::vector<std::string> TRecycleBinMonitor::GetTrashFolders() const {
    return bh::GetTrashFolders(fMountPoints ? fMountPoints() : std::vector<std::string>());
}

void TRecycleBinMonitor::Refresh() {
    // Watches first, so that nothing that happens during the reading is missed.
    UpdateWatches();
    QueryRecycleBin();
}

void TRecycleBinMonitor::QueryRecycleBin() {
    TTrashUsage usage;
    for (const std::string& folder : GetTrashFolders())
        if (AddTrashUsage(folder, usage) != ERROR_SUCCESS)
            return;
    fNumItems = usage.NumItems;
    fSize = usage.Size;
}

void TRecycleBinMonitor::HandleMessage(const TMessage& message) {
    if (message.Msg != kRecycleBinChanged)
        return;
    // Cleared first: a change during the reading posts a new message.
    if (fWatch)
        fWatch->MessagePending.store(false);
    Refresh();
}

void TRecycleBinMonitor::UpdateWatches() {
    if (!fWatch)
        return;
    // The folder to watch for each trash, with the name it waits for there.
    std::map<std::string, std::set<std::string>> wanted;
    for (const std::string& trash : GetTrashFolders()) {
        std::string files = JoinPath(trash, "files");
        if (DirectoryExists(files)) {
            wanted[files].insert(kAnyName);
            wanted[trash].insert(kAnyName);
            continue;
        }
        for (std::string child = files, parent = trash; child != parent;
             child = parent, parent = ExtractFileDir(parent))
            if (DirectoryExists(parent)) {
                wanted[parent].insert(ExtractFileName(child));
                break;
            }
    }
    std::map<int, std::set<std::string>> awaited;
    for (const auto& [folder, names] : wanted) {
        int watchId = -1;
        // A folder that cannot be watched is only read.
        if (fWatch->Subscription->AddWatch(folder, kTrashWatchMask, watchId) == ERROR_SUCCESS)
            awaited[watchId].insert(names.begin(), names.end());
    }
    std::lock_guard lock(fWatch->Lock);
    for (const auto& entry : fWatch->Awaited)
        if (!awaited.contains(entry.first))
            fWatch->Subscription->RemoveWatch(entry.first);
    fWatch->Awaited = std::move(awaited);
}

} // namespace bh
