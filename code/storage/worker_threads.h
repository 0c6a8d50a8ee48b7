#pragma once
// The worker threads of the VS Code discovery: threads of their own, each
// joined before anything it produced is read (at the latest when the set
// goes).

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace bh {

// Starts one thread running `body`; raises what starting it raises. The
// default starts a std::jthread; tests pass one that fails.
using TWorkerStarter = std::function<std::jthread(std::function<void()> body)>;

class TWorkerThreads {
public:
    explicit TWorkerThreads(TWorkerStarter starter = {});
    ~TWorkerThreads() { JoinAll(); }
    TWorkerThreads(const TWorkerThreads&) = delete;
    TWorkerThreads& operator=(const TWorkerThreads&) = delete;

    // Starts one more worker; on an exception none was started.
    void Start(std::function<void()> body);
    // Waits for every started worker.
    void JoinAll();
    int StartedCount() const { return static_cast<int>(fThreads.size()); }

private:
    TWorkerStarter fStarter;
    std::vector<std::jthread> fThreads;
};

} // namespace bh
