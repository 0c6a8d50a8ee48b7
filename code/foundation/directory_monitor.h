#pragma once
// Watches one folder, optionally with its subfolders, and reports each
// creation, deletion, modification and rename of an entry with full paths.
// Every active monitor subscribes to the process's one inotify instance and
// its reader thread (foundation/inotify_hub.h): the user's instances are
// few and shared with every other program.
//
// Events run on the reader thread, or on the UI thread (through Synchronize)
// when EventsOnMainThreadOnly is set. An exception that escapes a handler is
// logged under "DirectoryMonitor" and the next change is reported as usual.
// When the kernel drops events, the watched folder itself is reported as
// modified (its path without the final "/"), so that its owner reads it again.

#include "foundation/opened_folder_tree.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/inotify.h"
#include "platform/unique_fd.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace bh {

BH_DECLARE_EXCEPTION(EDirectoryMonitorError, Exception);

class TDirectoryMonitor;

using TFileChangedEvent = std::function<void(TDirectoryMonitor& sender, const std::string& fileName)>;
using TFileRenamedEvent = std::function<void(TDirectoryMonitor& sender, const std::string& fromFileName,
                                             const std::string& toFileName)>;

// Names, last writes and creation times.
constexpr uint32_t kDefaultWatchFilters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;

class TDirectoryMonitor {
public:
    // Inactive, no path, subfolders off, the default filters, events on the
    // UI thread.
    TDirectoryMonitor();
    // Stops an active monitor.
    ~TDirectoryMonitor();
    TDirectoryMonitor(const TDirectoryMonitor&) = delete;
    TDirectoryMonitor& operator=(const TDirectoryMonitor&) = delete;

    // Starts watching; true when watching (at once when already active).
    // False leaves the monitor inactive with the Win32 code in LastError.
    bool TryStart();
    // TryStart with the folder already open (by a thread that may wait on
    // its file system): the UI thread then never looks at the disk for a
    // watch without subfolders.
    bool TryStartOpened(TUniqueFd folder);
    // TryStart with the folder and those below it already open: the UI
    // thread never looks at the disk, with subfolders too.
    bool TryStartOpenedTree(const TOpenedFolderTree& tree);
    // TryStart, raising EDirectoryMonitorError with the system's text of
    // LastError when it fails.
    void Start();
    // Ends the watch; returns once no event of it is reported any more. On
    // the UI thread the wait runs the queued calls, so a handler that the
    // reader thread is running there through Synchronize can finish.
    void Stop();

    bool GetActive() const { return fWatch != nullptr; }
    void SetActive(bool active);
    // Always ends with "/" (added when missing, unless empty). A different
    // folder restarts an active monitor (raising when that fails).
    const std::string& GetPath() const { return fPath; }
    void SetPath(const std::string& path);
    DWORD GetLastError() const { return fLastError; }

    // Read at the next start.
    bool GetWatchSubtree() const { return fWatchSubtree; }
    void SetWatchSubtree(bool watchSubtree) { fWatchSubtree = watchSubtree; }
    // FILE_NOTIFY_CHANGE_* bits; read at the next start.
    uint32_t GetWatchFilters() const { return fWatchFilters; }
    void SetWatchFilters(uint32_t watchFilters) { fWatchFilters = watchFilters; }
    bool GetEventsOnMainThreadOnly() const { return fEventsOnMainThreadOnly.load(); }
    void SetEventsOnMainThreadOnly(bool value) { fEventsOnMainThreadOnly.store(value); }

    // Handlers may be set at any time; each event uses the handler set when
    // it is reported.
    void SetOnCreated(TFileChangedEvent handler);
    void SetOnDeleted(TFileChangedEvent handler);
    void SetOnModified(TFileChangedEvent handler);
    void SetOnRenamed(TFileRenamedEvent handler);

private:
    struct TRunningWatch;
    bool TryStartWith(const std::function<DWORD(TRunningWatch&)>& watchFolders);

    template <typename THandler> void SetHandler(THandler& field, THandler handler) {
        std::lock_guard lock(fHandlerLock);
        field = std::move(handler);
    }

    std::shared_ptr<TRunningWatch> fWatch;
    std::string fPath;
    DWORD fLastError = ERROR_SUCCESS;
    bool fWatchSubtree = false;
    uint32_t fWatchFilters = kDefaultWatchFilters;
    std::atomic<bool> fEventsOnMainThreadOnly{true};

    mutable std::mutex fHandlerLock;
    TFileChangedEvent fOnCreated;
    TFileChangedEvent fOnDeleted;
    TFileChangedEvent fOnModified;
    TFileRenamedEvent fOnRenamed;
};

} // namespace bh
