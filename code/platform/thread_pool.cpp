#include "platform/thread_pool.h"

#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/thread_priority.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace bh {

namespace {

// How long a thread beyond the maximum stays idle before it ends.
constexpr auto kSurplusIdleTime = std::chrono::seconds(5);

thread_local TThreadPoolCore* tCurrentPool = nullptr;
thread_local int tWaitDepth = 0;

} // namespace

class TPoolTask;

class TThreadPoolCore : public std::enable_shared_from_this<TThreadPoolCore> {
public:
    TThreadPoolCore(int maxThreads, std::function<void()> onThreadStart)
        : fMaxThreads(maxThreads), fOnThreadStart(std::move(onThreadStart)) {}

    void Submit(std::shared_ptr<TPoolTask> task);
    void LetThreadsEnd();
    void Shutdown();
    void EnterBlocked();
    void LeaveBlocked();

    const int fMaxThreads;

    int ThreadCount() const {
        std::lock_guard lock(fLock);
        return fThreads;
    }

private:
    // Under fLock: queued tasks outnumber the idle threads that will take
    // them, and fewer than the maximum threads are not blocked. Idle threads
    // count too: one woken for a task stays idle until it holds the lock.
    bool NeedsThread() const {
        return fQueue.size() > static_cast<size_t>(fIdle.load()) && fThreads - fBlocked.load() < fMaxThreads;
    }
    // Under fLock.
    void StartThread();
    void WorkerMain();

    const std::function<void()> fOnThreadStart;
    mutable std::mutex fLock;
    std::condition_variable fWorkQueued;
    std::condition_variable fThreadEnded;
    std::deque<std::shared_ptr<TPoolTask>> fQueue;
    // The queue's length and the idle threads, changed under the lock; a
    // thread that starts to block reads them without it.
    std::atomic<size_t> fQueued{0};
    int fThreads = 0;
    // The threads that shutting down joins: a thread that ends before lets go of its own.
    std::vector<std::thread> fHandles;
    std::atomic<int> fIdle{0};
    // Changed without the lock: every blocking wait of every task enters and
    // leaves, and the lock would make the pool's threads queue up there.
    std::atomic<int> fBlocked{0};
    bool fShutdown = false;
};

class TPoolTask final : public ITask, public std::enable_shared_from_this<TPoolTask> {
public:
    TPoolTask(std::shared_ptr<TThreadPoolCore> pool, TTaskProc proc)
        : fPool(std::move(pool)), fProc(std::move(proc)) {}

    void Start() override {
        TTaskStatus expected = TTaskStatus::Created;
        if (!fStatus.compare_exchange_strong(expected, TTaskStatus::WaitingToRun))
            throw EInvalidOperation("The task has already been started");
        try {
            fPool->Submit(shared_from_this());
        } catch (...) {
            fStatus = TTaskStatus::Created;
            throw;
        }
    }

    bool Wait(uint32_t timeoutMs) override {
        if (!fEnded.WaitFor(timeoutMs))
            return false;
        if (fException)
            std::rethrow_exception(fException);
        return true;
    }

    TTaskStatus GetStatus() const override { return fStatus; }

    std::exception_ptr GetException() const override { return fEnded.IsSet() ? fException : nullptr; }

    void Execute() {
        fStatus = TTaskStatus::Running;
        try {
            fProc();
        } catch (...) {
            fException = std::current_exception();
        }
        // The body's captures go before anyone learns that it ended.
        fProc = nullptr;
        fStatus = fException ? TTaskStatus::Exception : TTaskStatus::Completed;
        fEnded.SetEvent();
    }

private:
    std::shared_ptr<TThreadPoolCore> fPool;
    TTaskProc fProc;
    std::atomic<TTaskStatus> fStatus{TTaskStatus::Created};
    // Written before fEnded is set, read after.
    std::exception_ptr fException;
    mutable TManualResetEvent fEnded;
};

void TThreadPoolCore::Submit(std::shared_ptr<TPoolTask> task) {
    std::lock_guard lock(fLock);
    // While shutting down, the tasks still running may queue nested work.
    if (fShutdown && fThreads == 0)
        throw EInvalidOperation("The thread pool is shutting down");
    fQueue.push_back(std::move(task));
    fQueued.store(fQueue.size());
    if (NeedsThread()) {
        try {
            StartThread();
        } catch (...) {
            // Without any thread the task would never run.
            if (fThreads == 0) {
                fQueue.pop_back();
                fQueued.store(fQueue.size());
                throw;
            }
        }
    }
    fWorkQueued.notify_one();
}

void TThreadPoolCore::LetThreadsEnd() {
    std::lock_guard lock(fLock);
    fShutdown = true;
    fWorkQueued.notify_all();
}

void TThreadPoolCore::Shutdown() {
    LetThreadsEnd();
    std::vector<std::thread> handles;
    {
        std::unique_lock lock(fLock);
        fThreadEnded.wait(lock, [this] { return fThreads == 0; });
        handles = std::move(fHandles);
    }
    // Past their loop the threads still end their thread-local objects and
    // give back what the allocator keeps for them.
    for (std::thread& thread : handles)
        thread.join();
}

void TThreadPoolCore::EnterBlocked() {
    // A task queued after this look sees the thread counted as blocked; one
    // queued before it is taken by an idle thread, or needs a new one.
    fBlocked.fetch_add(1);
    if (fQueued.load() <= static_cast<size_t>(fIdle.load()))
        return;
    std::lock_guard lock(fLock);
    if (NeedsThread()) {
        try {
            StartThread();
        } catch (const std::exception&) {
            // No thread (std::system_error) or no memory for one: the others will take
            // the work once they are free.
        }
    }
}

void TThreadPoolCore::LeaveBlocked() {
    fBlocked.fetch_sub(1);
}

void TThreadPoolCore::StartThread() {
    fHandles.reserve(fHandles.size() + 1); // so that a started thread always has its handle kept
    fHandles.emplace_back([self = shared_from_this()] { self->WorkerMain(); });
    ++fThreads;
}

void TThreadPoolCore::WorkerMain() {
    tCurrentPool = this;
    // Pool work is background work: the UI thread goes first.
    RunBelowUiPriority();
    if (fOnThreadStart)
        fOnThreadStart();
    std::unique_lock lock(fLock);
    for (;;) {
        if (!fQueue.empty()) {
            std::shared_ptr<TPoolTask> task = std::move(fQueue.front());
            fQueue.pop_front();
            fQueued.store(fQueue.size());
            lock.unlock();
            task->Execute();
            task.reset();
            lock.lock();
            continue;
        }
        if (fShutdown)
            break;
        bool surplus = fThreads - fBlocked.load() > fMaxThreads;
        auto hasWork = [this] { return !fQueue.empty() || fShutdown; };
        ++fIdle;
        bool woken = true;
        if (surplus)
            woken = fWorkQueued.wait_for(lock, kSurplusIdleTime, hasWork);
        else
            fWorkQueued.wait(lock, hasWork);
        --fIdle;
        if (!woken && fThreads - fBlocked.load() > fMaxThreads)
            break;
    }
    --fThreads;
    if (!fShutdown) {
        // Ends on its own (a surplus thread): nobody joins it.
        auto self = std::find_if(fHandles.begin(), fHandles.end(), [](const std::thread& handle) {
            return handle.get_id() == std::this_thread::get_id();
        });
        assert(self != fHandles.end());
        self->detach();
        fHandles.erase(self);
    }
    fThreadEnded.notify_all();
    tCurrentPool = nullptr;
}

int GetLogicalProcessorCount() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

TThreadPool::TThreadPool(int maxWorkerThreads)
    : TThreadPool(TThreadPoolOptions{.MaxWorkerThreads = maxWorkerThreads, .OnThreadStart = {}}) {}

TThreadPool::TThreadPool(TThreadPoolOptions options)
    : fCore(std::make_shared<TThreadPoolCore>(options.MaxWorkerThreads < 1 ? GetLogicalProcessorCount()
                                                                           : options.MaxWorkerThreads,
                                              std::move(options.OnThreadStart))) {}

TThreadPool::~TThreadPool() {
    fCore->Shutdown();
}

TThreadPool& TThreadPool::Default() {
    // Never destroyed: tasks may still run while the process ends.
    static TThreadPool* pool = new TThreadPool();
    return *pool;
}

ITaskPtr TThreadPool::CreateTask(TTaskProc proc) {
    return std::make_shared<TPoolTask>(fCore, std::move(proc));
}

ITaskPtr TThreadPool::Run(TTaskProc proc) {
    ITaskPtr task = CreateTask(std::move(proc));
    task->Start();
    return task;
}

int TThreadPool::GetMaxWorkerThreads() const {
    return fCore->fMaxThreads;
}

void TThreadPool::LetThreadsEnd() {
    fCore->LetThreadsEnd();
}

int TThreadPool::GetThreadCount() const {
    return fCore->ThreadCount();
}

bool WaitForAllTasks(const std::vector<ITaskPtr>& tasks, uint32_t timeoutMs) {
    uint64_t start = GetTickCount64();
    std::exception_ptr firstFailure;
    for (const ITaskPtr& task : tasks) {
        uint32_t remaining = INFINITE;
        if (timeoutMs != INFINITE) {
            uint64_t elapsed = GetTickCount64() - start;
            remaining = elapsed >= timeoutMs ? 0 : static_cast<uint32_t>(timeoutMs - elapsed);
        }
        try {
            if (!task->Wait(remaining))
                return false;
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    return true;
}

TThreadPoolWaitScope::TThreadPoolWaitScope() : fCore(nullptr) {
    if (tCurrentPool && tWaitDepth++ == 0) {
        fCore = tCurrentPool;
        fCore->EnterBlocked();
    }
}

TThreadPoolWaitScope::~TThreadPoolWaitScope() {
    if (tCurrentPool)
        --tWaitDepth;
    if (fCore)
        fCore->LeaveBlocked();
}

} // namespace bh
