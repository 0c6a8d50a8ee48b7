/*
 * Runs each body on a thread from the starter and keeps the thread until the set goes; joining
 * leaves it in the list.
 */
#include "storage/worker_threads.h"

namespace bh {

TWorkerThreads::TWorkerThreads(TWorkerStarter starter) : fStarter(std::move(starter)) {
    if (!fStarter)
        fStarter = [](std::function<void()> body) { return std::jthread(std::move(body)); };
}

void TWorkerThreads::Start(std::function<void()> body) {
    std::jthread thread = fStarter(std::move(body));
    // A starter may return an empty jthread, which is dropped and not counted.
    if (thread.joinable())
        fThreads.push_back(std::move(thread));
}

void TWorkerThreads::JoinAll() {
    for (std::jthread& thread : fThreads)
        if (thread.joinable())
            thread.join();
}

} // namespace bh
