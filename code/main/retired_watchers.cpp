/*
 * Keeps discarded watchers in two lists: fParked holds those a new owner may still claim through
 * TakeParked, fWatchers those waiting to be destroyed by Flush. When the outermost parking ends,
 * unclaimed watchers move from the first list to the second.
 */
#include "main/retired_watchers.h"

#include "foundation/lambda_timer.h"

namespace bh {

TRetiredWatchers::~TRetiredWatchers() {
    Flush();
}

void TRetiredWatchers::Retire(std::unique_ptr<TFileSystemWatcher> watcher, const TIndexedFile* folder) {
    if (!watcher)
        return;
    // Done before parking as well, so whoever takes a parked watcher over has to set its own
    // callback.
    watcher->SetOnFileSystemChange(nullptr);
    if (fParkingDepth > 0 && folder) {
        fParked.push_back({folder, std::move(watcher)});
        return;
    }
    fWatchers.push_back(std::move(watcher));
    if (fFlushPending)
        return;
    fFlushPending = true;
    // The timer holds only a weak reference and does nothing if this object is gone by then. This
    // needs the object to be owned by a shared_ptr.
    std::weak_ptr<TRetiredWatchers> self = weak_from_this();
    TLambdaTimer::RunOnTimer(1, [self] {
        if (auto retired = self.lock())
            retired->Flush();
    });
}

void TRetiredWatchers::EndParking() {
    if (fParkingDepth == 0 || --fParkingDepth > 0)
        return;
    std::vector<TParked> parked;
    parked.swap(fParked);
    // No folder is passed, so Retire queues the watcher for destruction instead of parking it
    // again.
    for (TParked& item : parked)
        Retire(std::move(item.Watcher));
}

std::unique_ptr<TFileSystemWatcher> TRetiredWatchers::TakeParked(const TIndexedFile* folder,
                                                                 const std::string& path) {
    // The folder must be the same one: a freed entry's place may hold another.
    const std::string watched = path.empty() || path.back() == '/' ? path : path + "/";
    for (auto it = fParked.begin(); it != fParked.end(); ++it)
        if (it->Folder == folder && it->Watcher->GetPath() == watched) {
            std::unique_ptr<TFileSystemWatcher> watcher = std::move(it->Watcher);
            fParked.erase(it);
            return watcher;
        }
    return nullptr;
}

void TRetiredWatchers::Flush() {
    fFlushPending = false;
    // Stopping runs queued calls, which may retire more watchers.
    while (!fWatchers.empty()) {
        // Destroying a separate batch lets a nested Retire append to fWatchers without touching
        // the vector being cleared; the loop then picks up the additions.
        std::vector<std::unique_ptr<TFileSystemWatcher>> batch;
        batch.swap(fWatchers);
        batch.clear();
    }
}

} // namespace bh
