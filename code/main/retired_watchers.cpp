#include "main/retired_watchers.h"

#include "foundation/lambda_timer.h"

namespace bh {

TRetiredWatchers::~TRetiredWatchers() {
    Flush();
}

void TRetiredWatchers::Retire(std::unique_ptr<TFileSystemWatcher> watcher) {
    if (!watcher)
        return;
    watcher->SetOnFileSystemChange(nullptr);
    fWatchers.push_back(std::move(watcher));
    if (fFlushPending)
        return;
    fFlushPending = true;
    std::weak_ptr<TRetiredWatchers> self = weak_from_this();
    TLambdaTimer::RunOnTimer(1, [self] {
        if (auto retired = self.lock())
            retired->Flush();
    });
}

void TRetiredWatchers::Flush() {
    fFlushPending = false;
    // Stopping runs queued calls, which may retire more watchers.
    while (!fWatchers.empty()) {
        std::vector<std::unique_ptr<TFileSystemWatcher>> batch;
        batch.swap(fWatchers);
        batch.clear();
    }
}

} // namespace bh
