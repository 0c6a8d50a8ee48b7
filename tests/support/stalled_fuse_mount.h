#pragma once
// A file system mounted on a folder (tests that run as root) whose server
// answers its start and nothing after: every look into it waits, as at a
// network mount whose server went away, until Release. The server tells
// which threads of this process asked, and answers the one thread named at
// once (with an error), so that a test whose thread should never have asked
// fails instead of hanging. Other processes' looks are answered at once:
// nothing is there.
// Unmounted when the object goes.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bh::test {

class StalledFuseMount {
public:
    // Mounts on `target`; `answeredThread` (a thread id, gettid()) is never kept waiting.
    StalledFuseMount(const std::string& target, int answeredThread);
    ~StalledFuseMount();
    StalledFuseMount(const StalledFuseMount&) = delete;
    StalledFuseMount& operator=(const StalledFuseMount&) = delete;

    // False when mounting is not permitted here; the test should skip.
    bool Mounted() const { return fMounted; }
    // The threads of this process that asked so far, in order (each once).
    std::vector<int> Askers() const;
    // From now on every look is answered (with an error), those waiting too.
    void Release();

private:
    void Serve();
    void Answer(uint64_t unique, int error);

    std::string fTarget;
    int fDevice = -1;
    int fAnsweredThread = 0;
    bool fMounted = false;
    std::atomic<bool> fReleased{false};
    mutable std::mutex fLock;
    std::vector<int> fAskers;
    std::vector<uint64_t> fWaiting;
    std::thread fServer;
};

} // namespace bh::test
