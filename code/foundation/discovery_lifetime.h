#pragma once
// The lifetime tokens of two kinds of background work, shared by the UI
// thread and the task: a discovery's cancelled and finished flags, and the
// cancellation of the temporary-folder totals with a callback. Flags are
// set once and never reset.

#include "foundation/ui_thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace bh {

// One run of a discovery of the drive (installed applications, the system's
// clean-up handlers, print queues, database storage). The task marks it
// finished when it ends, in every case; the UI thread asks whether an earlier
// run still winds down.
class IWindowsCleanupDiscoveryLifetime {
public:
    virtual ~IWindowsCleanupDiscoveryLifetime() = default;
    virtual void Cancel() = 0;
    virtual void MarkFinished() = 0;
    virtual bool IsCancelled() const = 0;
    virtual bool IsFinished() const = 0;
};

using IWindowsCleanupDiscoveryLifetimePtr = std::shared_ptr<IWindowsCleanupDiscoveryLifetime>;

class TWindowsCleanupDiscoveryLifetime final : public IWindowsCleanupDiscoveryLifetime {
public:
    void Cancel() override { fCancelled.exchange(1); }
    void MarkFinished() override { fFinished.exchange(1); }
    bool IsCancelled() const override { return fCancelled.load() != 0; }
    bool IsFinished() const override { return fFinished.load() != 0; }

private:
    std::atomic<int32_t> fCancelled{0};
    std::atomic<int32_t> fFinished{0};
};

// The temporary-folder totals' task. The callback runs under the token's
// lock, so once ClearCancellation returned it is not called again; every
// Cancel calls it again.
class ITempFolderScanLifetime {
public:
    virtual ~ITempFolderScanLifetime() = default;
    // Called at once when the lifetime is already cancelled.
    virtual void SetCancellation(TThreadProc cancelProc) = 0;
    virtual void ClearCancellation() = 0;
    virtual void Cancel() = 0;
    virtual bool IsCancelled() const = 0;
};

using ITempFolderScanLifetimePtr = std::shared_ptr<ITempFolderScanLifetime>;

class TTempFolderScanLifetime final : public ITempFolderScanLifetime {
public:
    void SetCancellation(TThreadProc cancelProc) override;
    void ClearCancellation() override;
    void Cancel() override;
    bool IsCancelled() const override { return fCancelled.load() != 0; }

private:
    // Recursive: a callback may clear or replace itself on the thread that calls it.
    std::recursive_mutex fLock;
    TThreadProc fCancelProc;
    std::atomic<int32_t> fCancelled{0};
};

} // namespace bh
