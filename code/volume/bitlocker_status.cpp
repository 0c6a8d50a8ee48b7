/*
 * Finds out whether a volume carries the BitLocker signature without letting a stalled device hold
 * up the caller. GetBitLockerAccessStatus claims the process's single query slot or joins the
 * query in it, starts a detached worker when the slot was free, and polls the shared state in
 * short slices. The worker runs the blocking query and stores its result in that state, which both
 * sides own, so it outlives a caller that gave up. The slot is emptied when a later call finds its
 * query finished, or when the worker could not be started.
 */
#include "volume/bitlocker_status.h"

#include "foundation/hex_text.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/raw_device.h"
#include "volume/raw_volume_source.h"
#include "volume/volume_metadata_reader.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace bh {
namespace {

constexpr char kNoDriveDiagnostic[] = "BitLocker status requires a drive-letter root path.";
constexpr char kBitLockerSignature[] = "-FVE-FS-";
constexpr uint32_t kWaitSliceMs = 50;

class TBitLockerQueryState : public IBitLockerQueryState {
public:
    void Complete(TBitLockerAccessStatus status, const std::string& diagnostic) override {
        std::lock_guard lock(fLock);
        fStatus = status;
        fDiagnostic = diagnostic;
        fCompleted = true;
        // Notifies all, since several callers may have joined the same query.
        fSignal.notify_all();
    }
    TWaitResult WaitFor(uint32_t timeoutMs) override {
        std::unique_lock lock(fLock);
        // The predicate covers a result stored before the wait began and wake-ups without one.
        // With a timeout of 0 this is a plain test for completion, which is how the slot is
        // checked.
        return fSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return fCompleted; })
                   ? wrSignaled
                   : wrTimeout;
    }
    void GetResult(TBitLockerAccessStatus& status, std::string& diagnostic) override {
        std::lock_guard lock(fLock);
        status = fStatus;
        diagnostic = fDiagnostic;
    }
    const void* GetIdentity() const override { return this; }

private:
    std::mutex fLock;
    std::condition_variable fSignal;
    bool fCompleted = false;
    TBitLockerAccessStatus fStatus = basUnknown;
    std::string fDiagnostic;
};

// The one query of the process and the drive it asks about.
struct TPendingQuery {
    // Guards State and Drive. The state's own lock is taken while this one is held, so no code
    // holding a state's lock may ask for this one.
    std::mutex Lock;
    IBitLockerQueryStatePtr State;
    std::string Drive;
};

TPendingQuery& PendingQuery() {
    static TPendingQuery pending;
    return pending;
}

} // namespace

std::string GetBitLockerQueryKey(const std::string& path) {
    // An empty key means the path cannot be asked about, and the caller then returns before it
    // touches the slot.
    if (path.empty() || path[0] != '/')
        return {};
    return NormalizePath(path);
}

std::string GetBitLockerDrive(const std::string& path) {
    TVolumeDevice device;
    return ResolveVolumeDevice(path, device) == ERROR_SUCCESS ? device.DevicePath : std::string();
}

TBitLockerAccessStatus MapLockStatus(int methodResult, int lockStatus) {
    // The lock status counts only when the method result is 0; other lock values give basUnknown
    // too, so the result is never basLocked by default.
    if (methodResult != 0)
        return basUnknown;
    if (lockStatus == 0)
        return basAccessible;
    if (lockStatus == 1)
        return basLocked;
    return basUnknown;
}

TBitLockerAccessStatus QueryBitLockerLockStatus(const std::string& rootPath, std::string& diagnostic) {
    diagnostic.clear();
    const std::string drive = GetBitLockerDrive(rootPath);
    if (drive.empty()) {
        diagnostic = kNoDriveDiagnostic;
        return basUnknown;
    }
    // A failed open or read becomes basUnknown with the exception's text as diagnostic, so a
    // volume that could not be read is not reported as locked.
    try {
        IRawVolumeSourcePtr source = TRawVolumeSource::Create(rootPath);
        uint8_t boot[512];
        source->ReadAt(0, boot, sizeof boot);
        const int methodResult = 0;
        // The signature sits in the eight bytes after the three-byte jump at the start of the boot
        // sector. The length 8 leaves out the constant's terminating null.
        const int lockStatus = std::memcmp(boot + 3, kBitLockerSignature, 8) == 0 ? 1 : 0;
        const TBitLockerAccessStatus status = MapLockStatus(methodResult, lockStatus);
        diagnostic = "Drive=" + drive + "; MethodResult=0x" + FormatHex8(methodResult) +
                     "; LockStatus=" + std::to_string(lockStatus) + "; Access=" + std::to_string(status);
        return status;
    } catch (const std::exception& e) {
        diagnostic = ExceptionClassName(e) + ": " + e.what();
        return basUnknown;
    }
}

TBitLockerAccessStatus GetBitLockerAccessStatus(const std::string& rootPath, std::string& diagnostic,
                                                int32_t timeoutMs, const TBitLockerCancelledFunc& isCancelled,
                                                const TBitLockerQueryFunc& query) {
    diagnostic.clear();
    // Finding the device asks the file system (stat, realpath, the mount
    // table), which a hung mount stalls: that happens in the query, inside
    // the timed wait; here only the path's form is checked.
    const std::string drive = GetBitLockerQueryKey(rootPath);
    if (drive.empty()) {
        diagnostic = kNoDriveDiagnostic;
        return basUnknown;
    }

    TPendingQuery& pending = PendingQuery();
    IBitLockerQueryStatePtr state;
    bool startWorker = false;
    {
        std::lock_guard lock(pending.Lock);
        // A finished query is dropped, not reused. If a worker completes after its caller timed
        // out, the next call for the same path starts a fresh query and does not return the old
        // answer.
        if (pending.State && pending.State->WaitFor(0) == wrSignaled) {
            pending.State.reset();
            pending.Drive.clear();
        }
        if (pending.State && pending.Drive == drive) {
            // Joining shares the running worker, so the `query` passed by this call is not run.
            state = pending.State;
        } else if (pending.State) {
            diagnostic = "Another BitLocker status query is still in progress.";
            return basUnknown;
        } else {
            state = std::make_shared<TBitLockerQueryState>();
            pending.State = state;
            pending.Drive = drive;
            // The slot is claimed under the lock but the thread starts after it is released, so
            // other callers can join or be turned away meanwhile.
            startWorker = true;
        }
    }

    if (startWorker) {
        try {
            // The worker captures copies only: it is detached and may run long after this call has
            // returned and its references are gone.
            std::thread([workerState = state, rootPath, query] {
                std::string workerDiagnostic;
                TBitLockerAccessStatus status = basUnknown;
                try {
                    status = query(rootPath, workerDiagnostic);
                } catch (const std::exception& e) {
                    status = basUnknown;
                    workerDiagnostic = ExceptionClassName(e) + ": " + e.what();
                }
                workerState->Complete(status, workerDiagnostic);
            }).detach();
        } catch (const std::exception& e) {
            diagnostic = "Could not start BitLocker status query: " + ExceptionClassName(e) + ": " + e.what();
            std::lock_guard lock(pending.Lock);
            // Other callers may have joined between the claim and this failure. Completing the
            // state ends their wait with the same diagnostic; emptying the slot lets the next call
            // try again.
            state->Complete(basUnknown, diagnostic);
            if (pending.State && pending.State->GetIdentity() == state->GetIdentity()) {
                pending.State.reset();
                pending.Drive.clear();
            }
            return basUnknown;
        }
    }

    const uint32_t start = GetTickCount();
    for (;;) {
        if (isCancelled && isCancelled()) {
            diagnostic = "BitLocker status query cancelled.";
            return basUnknown;
        }
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        const uint32_t elapsed = GetTickCount() - start;
        if (static_cast<int64_t>(elapsed) >= timeoutMs) {
            diagnostic = "BitLocker status query timed out after " + std::to_string(timeoutMs) + " ms.";
            return basUnknown;
        }
        // The last slice is cut to the time left: with a timeout of 120 ms and 100 elapsed it is
        // 20 ms. The test above ensures that the difference is positive.
        const uint32_t wait = std::min<uint32_t>(kWaitSliceMs, static_cast<uint32_t>(timeoutMs - elapsed));
        if (state->WaitFor(wait) == wrSignaled) {
            diagnostic.clear();
            TBitLockerAccessStatus status = basUnknown;
            state->GetResult(status, diagnostic);
            return status;
        }
    }
}

std::string FormatBitLockerLockedMessage(const std::string& path, bool /*duringScan*/) {
    std::string drive = path;
    // Drops one trailing slash but leaves the root "/" as it is.
    if (drive.size() > 1 && drive.back() == '/')
        drive.pop_back();
    return "Drive " + drive +
           " became locked by BitLocker during the scan. Unlock the drive and scan it again.";
}

} // namespace bh
