#pragma once
// Folder watchers that a node record let go of. A record may go while its own
// watcher delivers a change, and stopping a watcher on the UI thread runs the
// queued UI-thread calls: so a retired watcher is unhooked at once (no change
// reaches its record afterwards) and stopped and freed a moment later, from a
// timer of its own, outside any edit of the folder tree.
//
// While nodes are rebuilt or refilled, the watchers of their folders are parked instead:
// the new record of the same folder takes its old watcher over, with the
// changes it holds, so that nothing that happens meanwhile is lost. UI thread only.

#include "foundation/file_system_watcher.h"

#include <memory>
#include <string>
#include <vector>

namespace bh {

class TIndexedFile;

class TRetiredWatchers : public std::enable_shared_from_this<TRetiredWatchers> {
public:
    TRetiredWatchers() = default;
    // Stops and frees what is still held.
    ~TRetiredWatchers();
    TRetiredWatchers(const TRetiredWatchers&) = delete;
    TRetiredWatchers& operator=(const TRetiredWatchers&) = delete;

    void Retire(std::unique_ptr<TFileSystemWatcher> watcher, const TIndexedFile* folder = nullptr);
    // Parking nests; its end retires the watchers nobody took over.
    void BeginParking() { ++fParkingDepth; }
    void EndParking();
    // The parked watcher of the folder at this path, or none.
    std::unique_ptr<TFileSystemWatcher> TakeParked(const TIndexedFile* folder, const std::string& path);
    // Stops and frees every retired watcher now.
    void Flush();
    size_t GetCount() const { return fWatchers.size(); }

private:
    struct TParked {
        const TIndexedFile* Folder;
        std::unique_ptr<TFileSystemWatcher> Watcher;
    };

    std::vector<std::unique_ptr<TFileSystemWatcher>> fWatchers;
    std::vector<TParked> fParked;
    int fParkingDepth = 0;
    bool fFlushPending = false;
};

// Parks the watchers while it lives (it may outlive the tree).
class TWatcherParking {
public:
    explicit TWatcherParking(std::shared_ptr<TRetiredWatchers> retired) : fRetired(std::move(retired)) {
        fRetired->BeginParking();
    }
    ~TWatcherParking() { fRetired->EndParking(); }
    TWatcherParking(const TWatcherParking&) = delete;
    TWatcherParking& operator=(const TWatcherParking&) = delete;

private:
    std::shared_ptr<TRetiredWatchers> fRetired;
};

} // namespace bh
