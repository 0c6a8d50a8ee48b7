#pragma once
// Blocks of an export written on a thread of their own, in the order they
// were handed on, while the next block is being made: the maker no longer
// waits for the system to take each block into the page cache.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace bh {

// Text made in place: the first Size of Capacity bytes hold it.
struct TExportBlock {
    std::unique_ptr<char[]> Data;
    size_t Capacity = 0;
    size_t Size = 0;

    static TExportBlock WithRoom(size_t capacity);
    std::string_view Text() const { return {Data.get(), Size}; }
};

class TExportWriteBehind {
public:
    using TWrite = std::function<void(std::string_view)>;

    // `write` runs on the thread, one block at a time, until one raises.
    explicit TExportWriteBehind(TWrite write);
    // Stops the thread; what was not written yet is dropped (Finish waits for it).
    ~TExportWriteBehind();
    TExportWriteBehind(const TExportWriteBehind&) = delete;
    TExportWriteBehind& operator=(const TExportWriteBehind&) = delete;

    // Queues `block` behind those handed on before, waiting while the queue
    // is full, and returns an empty block of at least `capacity` bytes.
    // Raises what a write raised; the blocks after it are not written.
    TExportBlock HandOn(TExportBlock block, size_t capacity);
    // Waits until every block handed on is written; raises what a write raised.
    void Finish();

private:
    // Enough to keep the thread writing while the next block is made; each
    // waiting block is memory held.
    static constexpr size_t kMostQueued = 2;

    void WriteQueued();
    void RaiseFailure(std::unique_lock<std::mutex>& lock);

    TWrite fWrite;
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::deque<TExportBlock> fQueued;
    std::vector<TExportBlock> fEmptied;
    bool fWriting = false;
    bool fStopping = false;
    std::exception_ptr fFailure;
    std::thread fThread; // last: it starts once the rest is set up
};

} // namespace bh
