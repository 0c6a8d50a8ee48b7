#pragma once
// The folders about to open in the folder tree are compared with the disk
// on a thread of their own, one after the other, so that a file system that
// is slow or hangs (a network mount, a stuck FUSE daemon) never holds the
// window up: the rows show as the scan read them until the answer is in, and
// one hung check holds up only the checks after it. Answers come back on the
// UI thread; those still on their way when this goes are dropped. UI thread
// only.

#include "main/folder_disk_check.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

class TFolderDiskChecks {
public:
    using TAnswerProc = std::function<void(const std::vector<std::string>& foldersToReadAgain)>;

    TFolderDiskChecks();
    ~TFolderDiskChecks();
    TFolderDiskChecks(const TFolderDiskChecks&) = delete;
    TFolderDiskChecks& operator=(const TFolderDiskChecks&) = delete;

    // Queues the check of the folder; one of the same folder still queued
    // takes this newer copy instead. Answer runs on the UI thread with what
    // FoldersToReadAgain gave.
    void Start(TFolderCheckSnapshot folder, TAnswerProc answer);
    // A check was asked for that has not answered yet.
    bool IsPending() const { return fPending > 0; }

private:
    struct TQueue;

    std::shared_ptr<TQueue> fQueue;
    // Answers hold a weak reference to this.
    std::shared_ptr<TFolderDiskChecks*> fSelf;
    // Checks queued or running whose answer has not come.
    int32_t fPending = 0;
};

} // namespace bh
