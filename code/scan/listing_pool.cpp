#include "scan/listing_pool.h"

#include "platform/thread_pool.h"

#include <utility>

namespace bh {

namespace {

// Set on the scope's own thread and on every thread of its pool.
thread_local TThreadPool* tListingPool = nullptr;

} // namespace

TListingPoolScope::TListingPoolScope()
    : fPool(std::make_unique<TThreadPool>(
          TThreadPoolOptions{.OnThreadStart = [this] { tListingPool = fPoolOfThreads; }})),
      fPoolOfThreads(fPool.get()), fOuter(std::exchange(tListingPool, fPool.get())) {}

TListingPoolScope::~TListingPoolScope() {
    tListingPool = fOuter;
    fPool.reset();
}

void TListingPoolScope::LetThreadsEnd() {
    fPool->LetThreadsEnd();
}

TThreadPool& ListingPool() {
    return tListingPool ? *tListingPool : TThreadPool::Default();
}

} // namespace bh
