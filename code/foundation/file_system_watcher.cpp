/*
 * Joins a directory monitor to a timer through a locked store: the monitor's callbacks file each
 * change, and each timer tick drains the store and calls the owner's handler. The store is the
 * only data the two sides share.
 */
#include "foundation/file_system_watcher.h"

#include "foundation/diagnostic_log.h"
#include "platform/debug_output.h"

namespace bh {

TFileSystemWatcher::TFileSystemWatcher(const std::string& path) {
    fTimer.SetOnTimer([this] { ProcessChanges(); });
    fDirectoryMonitor.SetPath(path);
    // With this off, callbacks need not wait for the UI thread. They must therefore touch only the
    // store, which locks, and leave the owner's handler to the timer.
    fDirectoryMonitor.SetEventsOnMainThreadOnly(false);
    fDirectoryMonitor.SetOnCreated([this](TDirectoryMonitor&, const std::string& fileName) {
        OutputDebugString("fcCreate: " + fileName);
        fStorage.AddChange(fcCreate, fileName);
    });
    fDirectoryMonitor.SetOnDeleted([this](TDirectoryMonitor&, const std::string& fileName) {
        OutputDebugString("fcDelete: " + fileName);
        fStorage.AddChange(fcDelete, fileName);
    });
    fDirectoryMonitor.SetOnModified([this](TDirectoryMonitor&, const std::string& fileName) {
        OutputDebugString("fcModify: " + fileName);
        fStorage.AddChange(fcModify, fileName);
    });
    fDirectoryMonitor.SetOnRenamed(
        [this](TDirectoryMonitor&, const std::string& from, const std::string& to) {
            OutputDebugString("fcRename: " + from + " to " + to);
            fStorage.AddChange(fcRename, from, to);
        });
}

TFileSystemWatcher::~TFileSystemWatcher() {
    // The callbacks capture this and write to the store, so the monitor has to stop while both
    // still exist.
    fDirectoryMonitor.Stop();
}

bool TFileSystemWatcher::TryStart() {
    return fDirectoryMonitor.TryStart();
}

void TFileSystemWatcher::ProcessChanges() {
    // The batch is taken whole before the first delivery; changes that arrive while a handler runs
    // wait for a later tick.
    for (const TFileSystemChangeRecord& record : fStorage.TakeChanges()) {
        // A copy: the handler may replace itself.
        TFileSystemChangeEvent handler = fOnFileSystemChange;
        // The records have already left the store, so without a handler they are dropped rather
        // than kept for one set later.
        if (!handler)
            continue;
        try {
            handler(*this, record);
        } catch (...) {
            LogDiagnostic("FileSystemWatcher", DescribeException(std::current_exception()));
        }
    }
}

} // namespace bh
