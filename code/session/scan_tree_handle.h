#pragma once
// The keep-alive of a scan tree. Whatever reads a tree off the UI thread (a
// folder refresh, the overview's calculation, a lease's reader, a snapshot)
// holds a handle of it, taken from the session while the tree is the shown
// one (TScanSession::TryHoldTree); the retirement frees a replaced root only
// once the last handle of it is gone. Handles are copied and let go on any
// thread; each copy holds the tree.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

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

private:
    friend class TScanTreeHandle;
    void Add();
    void LetGo();

    TIndexedRootFolder* const fRoot;
    const std::function<void()> fOnRetiredLetGo;
    std::atomic<int32_t> fCount{0};
    std::atomic<bool> fRetired{false};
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
    explicit operator bool() const { return fHolds != nullptr; }
    // Lets go of the tree; the handle is empty afterwards.
    void Reset();

private:
    TScanTreeHoldsPtr fHolds;
};

} // namespace bh
