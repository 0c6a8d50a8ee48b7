#pragma once
// Flushes of a growing file to the disk on a thread of their own. A disk
// that keeps what it was sent in a cache of its own (a virtual disk held in
// its host's memory, for one) may write it out only when told to flush; told
// so while the file grows, it writes as the rest is made, and the final
// flush has only the tail left.

#include "platform/win32_error.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace bh {

class TExportBackgroundFlush {
public:
    // `flush` runs on the thread and returns ERROR_SUCCESS or the system's error.
    using TFlush = std::function<DWORD()>;

    explicit TExportBackgroundFlush(TFlush flush);
    ~TExportBackgroundFlush();
    TExportBackgroundFlush(const TExportBackgroundFlush&) = delete;
    TExportBackgroundFlush& operator=(const TExportBackgroundFlush&) = delete;

    // Asks for a flush without waiting for it. Asks while one runs make one
    // more flush after it, not one each.
    void Request();
    // Waits for a flush under way and drops one only asked for (the caller
    // flushes last itself); returns the first failure, which a later flush
    // of the same file may no longer report, or ERROR_SUCCESS.
    DWORD Finish();

private:
    void FlushRequested();

    TFlush fFlush;
    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fRequested = false;
    bool fStopping = false;
    DWORD fFailure = ERROR_SUCCESS;
    std::thread fThread; // last: it starts once the rest is set up
};

} // namespace bh
