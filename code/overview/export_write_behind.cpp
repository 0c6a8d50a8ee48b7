/*
 * Passes finished blocks to a writer thread through a bounded queue and takes the emptied buffers
 * back for reuse. HandOn queues a block, WriteQueued writes it with the mutex released and puts it
 * in fEmptied, and one condition variable wakes both sides. The first failure is kept, so later
 * HandOn and Finish calls raise it too. Call Finish before destruction if every block has to be
 * written.
 */
#include "overview/export_write_behind.h"

#include <cassert>

namespace bh {

TExportBlock TExportBlock::WithRoom(size_t capacity) {
    // Never zero-filled: the maker writes each byte before it is kept.
    return {std::make_unique_for_overwrite<char[]>(capacity), capacity, 0};
}

TExportWriteBehind::TExportWriteBehind(TWrite write)
    : fWrite(std::move(write)), fThread([this] { WriteQueued(); }) {}

TExportWriteBehind::~TExportWriteBehind() {
    {
        std::lock_guard lock(fMutex);
        fStopping = true;
    }
    fChanged.notify_all();
    fThread.join();
}

void TExportWriteBehind::WriteQueued() {
    std::unique_lock lock(fMutex);
    for (;;) {
        fChanged.wait(lock, [this] { return fStopping || !fQueued.empty(); });
        if (fStopping)
            return;
        TExportBlock block = std::move(fQueued.front());
        fQueued.pop_front();
        const bool failed = fFailure != nullptr;
        // The block has left fQueued but is not written yet; without this flag Finish would see an
        // empty queue and return too early.
        fWriting = true;
        lock.unlock();
        std::exception_ptr failure;
        if (!failed) {
            try {
                fWrite(block.Text());
            } catch (...) {
                failure = std::current_exception();
            }
        }
        block.Size = 0;
        lock.lock();
        fWriting = false;
        if (failure)
            fFailure = failure;
        fEmptied.push_back(std::move(block));
        fChanged.notify_all();
    }
}

void TExportWriteBehind::RaiseFailure(std::unique_lock<std::mutex>& lock) {
    if (!fFailure)
        return;
    const std::exception_ptr failure = fFailure;
    lock.unlock();
    std::rethrow_exception(failure);
}

TExportBlock TExportWriteBehind::HandOn(TExportBlock block, size_t capacity) {
    assert(block.Size <= block.Capacity);
    TExportBlock next;
    {
        std::unique_lock lock(fMutex);
        fChanged.wait(lock, [this] { return fQueued.size() < kMostQueued || fFailure; });
        RaiseFailure(lock);
        fQueued.push_back(std::move(block));
        // Only the block emptied last is looked at: one of 4096 bytes serves a request for 1000,
        // but for 8192 a new one is made.
        if (!fEmptied.empty() && fEmptied.back().Capacity >= capacity) {
            next = std::move(fEmptied.back());
            fEmptied.pop_back();
        }
    }
    fChanged.notify_all();
    return next.Data ? std::move(next) : TExportBlock::WithRoom(capacity);
}

void TExportWriteBehind::Finish() {
    std::unique_lock lock(fMutex);
    fChanged.wait(lock, [this] { return (fQueued.empty() && !fWriting) || fFailure; });
    // A failure also stops the blocks still queued: they are not waited for.
    RaiseFailure(lock);
}

} // namespace bh
