#pragma once
// The UI thread never waits on a file system, a device or another program:
// a mount that stops answering, a hung print server or a password prompt
// would freeze every window. The thread that runs the windows is marked, and
// every wrapper of this layer that can block on one of them calls
// CheckMayBlock first. On a marked thread the call is reported once per call
// site (its stack), or ends the process with the stack where the check is
// made fatal. Unmarked threads pay one thread-local read.
//
// A wrapper on a kernel file system that always answers (/proc, /sys, /dev)
// does not call it.

#include <cstdint>
#include <functional>
#include <string>

namespace bh {

// Why a marked thread may block for a scope. Every reason is declared here
// and nowhere else; none may cover a path a user can place on another mount.
enum class TBlockingAllowance {
    // A test's own set-up and checks, which run on the test's UI thread
    // between the calls of the windows under test.
    TestFixture,
};

const char* BlockingAllowanceName(TBlockingAllowance allowance);

enum class TBlockingCheckMode {
    // One report per call site, and the caller goes on.
    ReportOncePerSite,
    // The stack goes to standard error and the process aborts.
    Fatal,
};

// A blocking call made on a marked thread.
struct TBlockingReport {
    std::string What;
    // Identifies the call site: a hash of its stack.
    uint64_t Site = 0;
    // One line: the call and the return addresses of its stack.
    std::string Line;
};

using TBlockingReportSink = std::function<void(const TBlockingReport&)>;

// Marks the calling thread as one that must never block, for the object's
// life. Marks nest.
class TNonBlockingThreadMark {
public:
    TNonBlockingThreadMark();
    ~TNonBlockingThreadMark();
    TNonBlockingThreadMark(const TNonBlockingThreadMark&) = delete;
    TNonBlockingThreadMark& operator=(const TNonBlockingThreadMark&) = delete;
};

bool IsNonBlockingThread();

// Lets the calling thread block for the object's life, for the reason named.
class TBlockingAllowed {
public:
    explicit TBlockingAllowed(TBlockingAllowance allowance);
    ~TBlockingAllowed();
    TBlockingAllowed(const TBlockingAllowed&) = delete;
    TBlockingAllowed& operator=(const TBlockingAllowed&) = delete;

private:
    int fPrevious;
};

// Called first by every wrapper that can block; `what` names the call
// ("stat", "waitpid"). Silent on an unmarked thread and inside a
// TBlockingAllowed scope.
void CheckMayBlock(const char* what);

// The process-wide mode; ReportOncePerSite until set.
void SetBlockingCheckMode(TBlockingCheckMode mode);
TBlockingCheckMode GetBlockingCheckMode();

// Where reports go; without a sink they go to the debug output
// (debug_output.h), and the sanitizer builds add the whole stack there,
// symbolised: BRENHAVEL_DEBUG_OUTPUT=1 lists every site a run reaches. The sink runs
// on the marked thread, and blocking calls inside it are not checked (it may
// write a log through this layer). Returns the sink it replaces.
TBlockingReportSink SetBlockingReportSink(TBlockingReportSink sink);

} // namespace bh
