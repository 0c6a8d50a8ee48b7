#pragma once
// Keeps the item count and the size of all Recycle Bins (the user's Trash
// folders, platform/trash_folders.h) current while the program runs. It
// watches the Trash folders, and the folders where one may yet appear, on a
// reader thread; a change posts WM_USER+1 to the monitor's own receiver, and
// the UI thread then reads both numbers again. Changes that arrive while that
// message is on its way merge into it. Users may also ask for a reading at
// any moment with Refresh.
//
// Use on the UI thread:
//   TRecycleBinMonitor monitor;       // watches and reads at once
//   if (monitor.GetNumItems() > 0) ...;
//   monitor.Refresh();                // after emptying, to read now

#include "foundation/ui_thread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

constexpr uint32_t WM_USER = 0x400;

// The mount points of the file systems whose trash folders count besides the
// home trash.
using TMountPointsFunc = std::function<std::vector<std::string>()>;

// The mount points of the current mount table that may hold a trash of the
// user: not those of network file systems, nor automount points.
std::vector<std::string> GetMountPoints();

class TRecycleBinMonitor {
public:
    // On the UI thread: starts watching and takes the first reading.
    // mountPoints lists the file systems whose trash folders count besides
    // the home trash; by default every mounted one, read anew for each reading.
    explicit TRecycleBinMonitor(TMountPointsFunc mountPoints = GetMountPoints);
    // Drops a reading still on its way and hands the end of the watch to the
    // shared thread pool, without waiting for it.
    virtual ~TRecycleBinMonitor();
    TRecycleBinMonitor(const TRecycleBinMonitor&) = delete;
    TRecycleBinMonitor& operator=(const TRecycleBinMonitor&) = delete;

    // Reads both numbers now; they are current when it returns.
    void Refresh();
    // The last successful reading; 0 before the first.
    int64_t GetNumItems() const { return fNumItems; }
    int64_t GetSize() const { return fSize; }

protected:
    // Reads both numbers; a failed reading keeps the previous ones.
    virtual void QueryRecycleBin();

private:
    struct TWatch;

    std::vector<std::string> GetTrashFolders() const;
    // Watches the trash folders that exist, and the nearest existing folder
    // above each one that does not.
    void UpdateWatches();
    void HandleMessage(const TMessage& message);

    TMountPointsFunc fMountPoints;
    int64_t fNumItems = 0;
    int64_t fSize = 0;
    std::shared_ptr<TWatch> fWatch; // none when inotify is not available
    TMessageReceiver fNotifyWindow;
};

} // namespace bh
