#pragma once
// The pool a tree's folders are listed on. A build, or a folder's refresh,
// lists on threads of its own that end with it: what a listing thread keeps
// (its listing buffers, the memory the allocator holds for the thread) goes
// when the listing ends, instead of staying with the shared pool's threads
// for the program's life.

#include <memory>

namespace bh {

class TThreadPool;

// For its life, the folders the current thread hands on, and those that the
// tasks it starts hand on, are listed on a pool of the scope's own. Ending
// the scope waits for that pool's threads to end.
class TListingPoolScope {
public:
    TListingPoolScope();
    ~TListingPoolScope();
    TListingPoolScope(const TListingPoolScope&) = delete;
    TListingPoolScope& operator=(const TListingPoolScope&) = delete;

    // Once nothing more is listed: the threads end meanwhile, and ending the
    // scope finds them ended.
    void LetThreadsEnd();

private:
    std::unique_ptr<TThreadPool> fPool;
    // What the pool's threads read as they start, even while ending the
    // scope lets go of fPool: set before any of them starts, never changed.
    TThreadPool* fPoolOfThreads;
    TThreadPool* fOuter;
};

// The pool of the scope that the current thread works for, else the shared one.
TThreadPool& ListingPool();

} // namespace bh
