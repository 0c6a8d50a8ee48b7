#pragma once
// The keep-alive of a scan tree. Whatever reads a tree off the UI thread (a
// folder refresh, the overview's calculation, a lease's reader, a snapshot)
// holds a handle of it, taken from the session while the tree is the shown
// one (TScanSession::TryHoldTree); the retirement frees a replaced root only
// once the last handle of it is gone. Handles are copied and let go on any
// thread; each copy holds the tree. The holds of a root also count the
// leases of its readers (tree_reader_lease.h), so what the session says of
// the shown root counts only that root's readers.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace bh {

class TIndexedRootFolder;

// The handles of one root, counted.
class TScanTreeHolds {
public:
    // onRetiredLetGo runs on the letting thread when the last handle of a
    // retired root goes.
    TScanTreeHolds(TIndexedRootFolder* root, std::function<void()> onRetiredLetGo);
    TScanTreeHolds(const TScanTreeHolds&) = delete;
    TScanTreeHolds& operator=(const TScanTreeHolds&) = delete;

    TIndexedRootFolder* GetRoot() const { return fRoot; }
    // Once false after the retirement, the root's readers have all ended.
    bool IsHeld() const { return fCount.load(std::memory_order_acquire) > 0; }
    int32_t GetCount() const { return fCount.load(std::memory_order_acquire); }
    // The root left the session: no handle of it is made any more.
    void MarkRetired();
    bool IsRetired() const { return fRetired.load(); }
    // The retired root is handed over when its owner goes while handles of it
    // are still held: the last let-go frees it, on the letting thread. Given
    // back when none is held any more (the caller frees it then).
    std::unique_ptr<TIndexedRootFolder> TakeOverRoot(std::unique_ptr<TIndexedRootFolder> root);

    // The leases of the root's readers, active and holding analyses back;
    // counted from the lease's start to its end, on any thread.
    void AddReader(bool blocking);
    void RemoveReader(bool blocking);
    int32_t GetReaderCount() const { return fReaders.load(); }
    int32_t GetBlockingReaderCount() const { return fBlockingReaders.load(); }

private:
    friend class TScanTreeHandle;
    void Add();
    void LetGo();

    TIndexedRootFolder* const fRoot;
    const std::function<void()> fOnRetiredLetGo;
    std::atomic<int32_t> fCount{0};
    std::atomic<bool> fRetired{false};
    std::atomic<int32_t> fReaders{0};
    std::atomic<int32_t> fBlockingReaders{0};
    // The root handed over (TakeOverRoot), under the lock.
    std::mutex fOwnedLock;
    std::unique_ptr<TIndexedRootFolder> fOwnedRoot;
};

using TScanTreeHoldsPtr = std::shared_ptr<TScanTreeHolds>;

class TScanTreeHandle {
public:
    TScanTreeHandle() = default;
    // A handle of a root that is not retired.
    explicit TScanTreeHandle(TScanTreeHoldsPtr holds);
    ~TScanTreeHandle() { Reset(); }
    TScanTreeHandle(const TScanTreeHandle& other);
    TScanTreeHandle& operator=(const TScanTreeHandle& other);
    TScanTreeHandle(TScanTreeHandle&& other) noexcept = default;
    TScanTreeHandle& operator=(TScanTreeHandle&& other) noexcept;

    TIndexedRootFolder* Get() const { return fHolds ? fHolds->GetRoot() : nullptr; }
    // The holds of the tree, to count its readers by.
    const TScanTreeHoldsPtr& GetHolds() const { return fHolds; }
    explicit operator bool() const { return fHolds != nullptr; }
    // Lets go of the tree; the handle is empty afterwards.
    void Reset();

private:
    TScanTreeHoldsPtr fHolds;
};

} // namespace bh
