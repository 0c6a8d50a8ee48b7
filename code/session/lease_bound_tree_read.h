#pragma once
// One reading of the scan tree under a reader's lease, for a run that the
// user can drop while it waits to begin (on a mount that does not answer):
// the drop ends the lease at once unless the reading runs, and a reading that
// had not begun then never begins. A reading that runs ends the lease itself.

#include "session/tree_reader_lease.h"

#include <functional>
#include <mutex>

namespace bh {

class TLeaseBoundTreeRead {
public:
    explicit TLeaseBoundTreeRead(ITreeReaderLeasePtr lease) : fLease(std::move(lease)) {}

    // Runs read while the lease holds the tree, and ends the lease after it;
    // false (read not run) once the lease has ended.
    bool Read(const std::function<void()>& read);
    // The lease ends now, or when the running reading ends.
    void End();

private:
    std::mutex fLock;
    ITreeReaderLeasePtr fLease;
    bool fReading = false;
};

} // namespace bh
