#include "main/folder_disk_checks.h"

#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"

#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace bh {

struct TFolderDiskChecks::TQueue {
    struct TJob {
        TFolderCheckSnapshot Folder;
        TAnswerProc Answer;
    };
    std::mutex Lock;
    std::deque<TJob> Jobs;
    // A thread takes the jobs; it ends once none is left.
    bool Taken = false;
};

TFolderDiskChecks::TFolderDiskChecks()
    : fQueue(std::make_shared<TQueue>()), fSelf(std::make_shared<TFolderDiskChecks*>(this)) {}

TFolderDiskChecks::~TFolderDiskChecks() = default;

void TFolderDiskChecks::Start(TFolderCheckSnapshot folder, TAnswerProc answer) {
    bool startThread = false;
    {
        std::lock_guard lock(fQueue->Lock);
        // A check that has not begun looks at the folder as it is now.
        for (TQueue::TJob& job : fQueue->Jobs)
            if (job.Folder.Path == folder.Path) {
                job = {std::move(folder), std::move(answer)};
                return;
            }
        fQueue->Jobs.push_back({std::move(folder), std::move(answer)});
        ++fPending;
        startThread = !std::exchange(fQueue->Taken, true);
    }
    if (!startThread)
        return;
    std::weak_ptr<TFolderDiskChecks*> self = fSelf;
    try {
        StartDetachedThread([queue = fQueue, self, ui = GetUiThread()] {
            for (;;) {
                TQueue::TJob job;
                {
                    std::lock_guard lock(queue->Lock);
                    if (queue->Jobs.empty()) {
                        queue->Taken = false;
                        return;
                    }
                    job = std::move(queue->Jobs.front());
                    queue->Jobs.pop_front();
                }
                std::vector<std::string> paths;
                try {
                    paths = FoldersToReadAgain(job.Folder);
                } catch (...) {
                    LogDiagnostic("FolderRefresh",
                                  "Could not compare " + job.Folder.Path +
                                      " with the disk: " + DescribeException(std::current_exception()));
                }
                ui->Queue([self, answer = std::move(job.Answer), paths = std::move(paths)] {
                    if (auto checks = self.lock()) {
                        --(*checks)->fPending;
                        answer(paths);
                    }
                });
            }
        });
    } catch (...) {
        // Without a thread the folder shows as it was read; the queue held only its check.
        LogDiagnostic("FolderRefresh", "Could not start comparing folders with the disk: " +
                                           DescribeException(std::current_exception()));
        std::lock_guard lock(fQueue->Lock);
        fQueue->Jobs.clear();
        fQueue->Taken = false;
        --fPending;
    }
}

} // namespace bh
