#pragma once
// Whether a volume is locked by BitLocker, to explain a failed scan. The
// answer comes from the volume's boot sector: the BitLocker signature means a
// volume whose file system cannot be read (locked). The read can hang on a
// failing device, so it runs on a thread of its own while the caller waits in
// short slices; one query runs at a time in the process.

#include "platform/exceptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bh {

enum TBitLockerAccessStatus : uint8_t { basUnknown = 0, basAccessible = 1, basLocked = 2 };

// Raised by a scan that failed because its volume turned out to be locked.
BH_DECLARE_EXCEPTION(EBitLockerVolumeLocked, Exception);

enum TWaitResult : uint8_t { wrSignaled, wrTimeout, wrAbandoned, wrError };

// One query in flight, shared by the worker and every caller waiting for it.
class IBitLockerQueryState {
public:
    virtual ~IBitLockerQueryState() = default;
    // Stores the result, then signals completion.
    virtual void Complete(TBitLockerAccessStatus status, const std::string& diagnostic) = 0;
    virtual TWaitResult WaitFor(uint32_t timeoutMs) = 0;
    virtual void GetResult(TBitLockerAccessStatus& status, std::string& diagnostic) = 0;
    // The implementing object, to compare two references.
    virtual const void* GetIdentity() const = 0;
};

using IBitLockerQueryStatePtr = std::shared_ptr<IBitLockerQueryState>;
using TBitLockerCancelledFunc = std::function<bool()>;
// The blocking query the worker runs: path in, status and diagnostic out.
using TBitLockerQueryFunc =
    std::function<TBitLockerAccessStatus(const std::string& rootPath, std::string& diagnostic)>;

// The volume a path is on, as the device or image that holds it; "" when the
// path is not on a device-backed volume (relative, network, memory).
std::string GetBitLockerDrive(const std::string& path);

// What one query is known by, from the path's text alone (no system call):
// the normalised absolute path; "" for a relative one.
std::string GetBitLockerQueryKey(const std::string& path);

// basUnknown unless the method succeeded: lock status 0 is accessible, 1 locked.
TBitLockerAccessStatus MapLockStatus(int methodResult, int lockStatus);

// The blocking query: reads the volume's boot sector.
TBitLockerAccessStatus QueryBitLockerLockStatus(const std::string& rootPath, std::string& diagnostic);

// Blocks at most timeoutMs plus one 50 ms slice; never raises. Nothing of the
// file system is asked on the caller's thread: the query finds the volume.
// A query for the same path that is still running is joined; one for another
// path makes this call return at once. `query` is the worker's query (tests
// pass their own).
TBitLockerAccessStatus GetBitLockerAccessStatus(const std::string& rootPath, std::string& diagnostic,
                                                int32_t timeoutMs, const TBitLockerCancelledFunc& isCancelled,
                                                const TBitLockerQueryFunc& query = QueryBitLockerLockStatus);

// The text shown for a drive that became locked.
std::string FormatBitLockerLockedMessage(const std::string& path, bool duringScan);

} // namespace bh
