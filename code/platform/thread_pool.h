#pragma once
// The thread pool with tasks. A task is created unstarted, started once, and
// waited for with a time-out; an exception that escapes its body is kept and
// raised again to every waiter.
//
// Nested waits: a pool thread that blocks in a wait (ITask::Wait,
// WaitForAllTasks, TManualResetEvent::WaitFor, or any wait inside a
// TThreadPoolWaitScope) no longer counts as running, and the pool starts
// another thread when work is queued and fewer than the maximum are running.
// So a task that waits for a task it queued never starves it, whatever the
// pool size. Threads started beyond the maximum end after a few idle seconds.

#include "platform/sync_event.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace bh {

// The number of logical processors of the machine, at least 1.
int GetLogicalProcessorCount();

using TTaskProc = std::function<void()>;

enum class TTaskStatus { Created, WaitingToRun, Running, Completed, Exception };

class ITask {
public:
    virtual ~ITask() = default;
    // Queues the body on its pool. Raises EInvalidOperation when the task was
    // started before or the pool is shutting down.
    virtual void Start() = 0;
    // True when the body has ended within timeoutMs (INFINITE: no limit). A
    // body that raised makes every Wait that sees its end raise the kept
    // exception again.
    virtual bool Wait(uint32_t timeoutMs = INFINITE) = 0;
    virtual TTaskStatus GetStatus() const = 0;
    // The exception that escaped the body, or none.
    virtual std::exception_ptr GetException() const = 0;
};

using ITaskPtr = std::shared_ptr<ITask>;

// A task started and whose body has not ended (returned or raised); false for none.
inline bool IsTaskRunning(const ITaskPtr& task) {
    if (!task)
        return false;
    const TTaskStatus status = task->GetStatus();
    return status != TTaskStatus::Created && status != TTaskStatus::Completed &&
           status != TTaskStatus::Exception;
}

class TThreadPoolCore;

struct TThreadPoolOptions {
    int MaxWorkerThreads = 0; // below 1: the number of logical processors
    // Runs on each thread the pool starts, before its first task; must not raise.
    std::function<void()> OnThreadStart;
};

class TThreadPool {
public:
    // maxWorkerThreads below 1 means the number of logical processors.
    explicit TThreadPool(int maxWorkerThreads = 0);
    explicit TThreadPool(TThreadPoolOptions options);
    // Runs every task still queued, then ends the threads and returns once
    // they have ended (their thread-local objects too).
    ~TThreadPool();
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;

    // The shared default pool (logical processor count); lives until the
    // process ends.
    static TThreadPool& Default();

    // Lets the threads end once nothing is queued, without waiting for them
    // (the destructor still does). A task queued meanwhile runs while a
    // thread is left, and is refused as at shutdown after the last one.
    void LetThreadsEnd();

    ITaskPtr CreateTask(TTaskProc proc);
    // CreateTask and Start.
    ITaskPtr Run(TTaskProc proc);

    int GetMaxWorkerThreads() const;
    // Threads that exist now, running, idle or blocked.
    int GetThreadCount() const;

private:
    std::shared_ptr<TThreadPoolCore> fCore;
};

// True when every task ended within timeoutMs; then the first task in list
// order whose body raised has its exception raised again.
bool WaitForAllTasks(const std::vector<ITaskPtr>& tasks, uint32_t timeoutMs = INFINITE);

// Marks the current thread, when it belongs to a pool, as blocked for the
// scope's life. Blocking waits of our own use it; other code that blocks a
// pool thread on something another task must do should too.
class TThreadPoolWaitScope {
public:
    TThreadPoolWaitScope();
    ~TThreadPoolWaitScope();
    TThreadPoolWaitScope(const TThreadPoolWaitScope&) = delete;
    TThreadPoolWaitScope& operator=(const TThreadPoolWaitScope&) = delete;

private:
    TThreadPoolCore* fCore;
};

} // namespace bh
