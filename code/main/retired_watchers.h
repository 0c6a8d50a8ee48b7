#pragma once
// Folder watchers that a node record let go of. A record may go while its own
// watcher delivers a change, and stopping a watcher on the UI thread runs the
// queued UI-thread calls: so a retired watcher is unhooked at once (no change
// reaches its record afterwards) and stopped and freed a moment later, from a
// timer of its own, outside any edit of the folder tree. UI thread only.

#include "foundation/file_system_watcher.h"

#include <memory>
#include <vector>

namespace bh {

class TRetiredWatchers : public std::enable_shared_from_this<TRetiredWatchers> {
public:
    TRetiredWatchers() = default;
    // Stops and frees what is still held.
    ~TRetiredWatchers();
    TRetiredWatchers(const TRetiredWatchers&) = delete;
    TRetiredWatchers& operator=(const TRetiredWatchers&) = delete;

    void Retire(std::unique_ptr<TFileSystemWatcher> watcher);
    // Stops and frees every retired watcher now.
    void Flush();
    size_t GetCount() const { return fWatchers.size(); }

private:
    std::vector<std::unique_ptr<TFileSystemWatcher>> fWatchers;
    bool fFlushPending = false;
};

} // namespace bh
