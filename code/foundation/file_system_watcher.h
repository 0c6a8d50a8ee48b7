#pragma once
// Watches one folder through a directory change monitor, merges repeats of a
// change and hands the pending changes to its owner on the UI thread, in the
// order of their last occurrence, once per interval of its timer. Each
// reported change is also written to the debug output ("fcCreate: " and the
// path, ..., "fcRename: " old path " to " new path).
//
// An exception that escapes the owner's handler is logged under
// "FileSystemWatcher" and the rest of the batch is still delivered.
//
// Use on the UI thread:
//   auto watcher = std::make_unique<TFileSystemWatcher>("/home/me/Documents");
//   watcher->SetInterval(300);
//   watcher->SetOnFileSystemChange([](TFileSystemWatcher&, const TFileSystemChangeRecord& change) { ... });
//   if (!watcher->TryStart()) watcher.reset();

#include "foundation/directory_monitor.h"
#include "foundation/file_system_change_store.h"
#include "foundation/lambda_timer.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bh {

class TFileSystemWatcher;

using TFileSystemChangeEvent =
    std::function<void(TFileSystemWatcher& sender, const TFileSystemChangeRecord& record)>;

class TFileSystemWatcher {
public:
    // On the UI thread: inactive, subfolders off, a 1,000 ms interval whose
    // timer ticks from now on.
    explicit TFileSystemWatcher(const std::string& path);
    // Stops the watch first, so no change is stored afterwards; changes not
    // yet delivered are dropped.
    ~TFileSystemWatcher();
    TFileSystemWatcher(const TFileSystemWatcher&) = delete;
    TFileSystemWatcher& operator=(const TFileSystemWatcher&) = delete;

    // True when watching; false leaves the Win32 code in the monitor.
    bool TryStart();
    // The same with the folder already open (see TDirectoryMonitor::TryStartOpened).
    bool TryStartOpened(TUniqueFd folder) { return fDirectoryMonitor.TryStartOpened(std::move(folder)); }
    bool TryStartOpenedTree(const TOpenedFolderTree& tree) {
        return fDirectoryMonitor.TryStartOpenedTree(tree);
    }
    bool GetActive() const { return fDirectoryMonitor.GetActive(); }
    // True raises EDirectoryMonitorError when the start fails.
    void SetActive(bool active) { fDirectoryMonitor.SetActive(active); }
    // Always ends with "/"; a different folder restarts an active watch.
    const std::string& GetPath() const { return fDirectoryMonitor.GetPath(); }
    void SetPath(const std::string& path) { fDirectoryMonitor.SetPath(path); }
    // The monitor's last start failure.
    DWORD GetLastError() const { return fDirectoryMonitor.GetLastError(); }
    uint32_t GetInterval() const { return fTimer.GetInterval(); }
    void SetInterval(uint32_t intervalMs) { fTimer.SetInterval(intervalMs); }
    // Set before starting.
    bool GetWatchSubtree() const { return fDirectoryMonitor.GetWatchSubtree(); }
    void SetWatchSubtree(bool watchSubtree) { fDirectoryMonitor.SetWatchSubtree(watchSubtree); }
    const TFileSystemChangeEvent& GetOnFileSystemChange() const { return fOnFileSystemChange; }
    void SetOnFileSystemChange(TFileSystemChangeEvent handler) { fOnFileSystemChange = std::move(handler); }

private:
    // Each timer tick, on the UI thread.
    void ProcessChanges();

    // Filled on the monitor's reader thread.
    TFileSystemChangeStore fStorage;
    TLambdaTimer fTimer;
    TFileSystemChangeEvent fOnFileSystemChange;
    // Last, so that it stops before the rest goes.
    TDirectoryMonitor fDirectoryMonitor;
};

} // namespace bh
