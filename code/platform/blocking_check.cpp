/*
 * Reports blocking calls made on threads that have promised not to block. A mark raises a
 * thread-local counter and an allowance scope sets a second thread-local value; CheckMayBlock
 * reads both and does nothing unless the thread is marked and has no allowance. Otherwise it
 * hashes the call stack, then under one lock either aborts or drops a site already seen, and
 * passes a new report on after releasing the lock. Mode, sink and the set of seen sites are shared
 * by the whole process.
 */
#include "platform/blocking_check.h"

#include "platform/debug_output.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <unordered_set>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace bh {

namespace {

constexpr int kMaxFrames = 48;
// Frames named in a report's line, below the check's own.
constexpr int kLineFrames = 12;
// Lies outside the enum's values as int (TestFixture is 0), so one int holds both "no allowance"
// and the reason.
constexpr int kNotAllowed = -1;

thread_local int tMarks = 0;
thread_local int tAllowance = kNotAllowed;
// Set while a report is made: the sink's own writes are not checked.
thread_local bool tReporting = false;

// Guards gMode, gSink and the set in ReportedSites.
std::mutex gLock;
TBlockingCheckMode gMode = TBlockingCheckMode::ReportOncePerSite;
TBlockingReportSink gSink;

// Call with gLock held. The set gains one entry per site and is never emptied, so changing the
// mode or sink does not bring old sites back.
std::unordered_set<uint64_t>& ReportedSites() {
    static std::unordered_set<uint64_t> sites;
    return sites;
}

uint64_t HashFrames(void* const* frames, int count) {
    // FNV-1a over the return addresses.
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < count; ++i) {
        auto value = reinterpret_cast<uintptr_t>(frames[i]);
        for (size_t byte = 0; byte < sizeof value; ++byte) {
            hash ^= (value >> (byte * 8)) & 0xff;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

void WriteError(const std::string& text) {
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

// The stack of the call, symbolised where the sanitizer runtime is there to do it.
void WriteStack(void* const* frames, int count) {
#if defined(__SANITIZE_ADDRESS__)
    (void)frames;
    (void)count;
    // Walks the current stack itself, which is why the frames passed in go unused here.
    __sanitizer_print_stack_trace();
#else
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
#endif
}

std::string DescribeFrames(void* const* frames, int count) {
    std::string text;
    // backtrace_symbols returns one allocated block, so a single free releases the array and its
    // strings. When it returns null, the bare addresses are written instead.
    std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, count), &std::free);
    for (int i = 0; i < count; ++i) {
        text += ' ';
        if (names) {
            // "folder/program(+0x1234) [0x5678]": the module's name and offset.
            std::string name = names.get()[i];
            // The search for the slash starts at the bracket and runs backwards:
            // "/usr/bin/app(+0x12) [0x34]" becomes "app(+0x12) [0x34]".
            const auto slash = name.rfind('/', name.find('('));
            text += slash == std::string::npos ? name : name.substr(slash + 1);
        } else {
            char address[32];
            std::snprintf(address, sizeof address, "%p", frames[i]);
            text += address;
        }
    }
    return text;
}

class TReportingScope {
public:
    TReportingScope() { tReporting = true; }
    ~TReportingScope() { tReporting = false; }
    TReportingScope(const TReportingScope&) = delete;
    TReportingScope& operator=(const TReportingScope&) = delete;
};

} // namespace

const char* BlockingAllowanceName(TBlockingAllowance allowance) {
    switch (allowance) {
    case TBlockingAllowance::TestFixture:
        return "TestFixture";
    }
    return "?";
}

TNonBlockingThreadMark::TNonBlockingThreadMark() {
    ++tMarks;
}

TNonBlockingThreadMark::~TNonBlockingThreadMark() {
    // Marks are per thread, so a mark must be destroyed on the thread that made it.
    assert(tMarks > 0);
    --tMarks;
}

bool IsNonBlockingThread() {
    return tMarks > 0;
}

// Keeps the outer scope's value, so leaving a nested scope does not end the outer allowance.
// Scopes must close in reverse order.
TBlockingAllowed::TBlockingAllowed(TBlockingAllowance allowance)
    : fPrevious(std::exchange(tAllowance, static_cast<int>(allowance))) {}

TBlockingAllowed::~TBlockingAllowed() {
    tAllowance = fPrevious;
}

void CheckMayBlock(const char* what) {
    // The tReporting test stops recursion: a sink that calls a checked wrapper comes back here and
    // returns at once.
    if (tMarks == 0 || tAllowance != kNotAllowed || tReporting)
        return;
    TReportingScope reporting;
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // The first frame is this function's own.
    void* const* caller = frames + 1;
    const int callerCount = count > 1 ? count - 1 : 0;
    const std::string header = std::string("Blocking call on the UI thread: ") + what;
    TBlockingReport report;
    report.What = what;
    // Up to 47 return addresses are hashed, so one wrapper reached by two different paths counts
    // as two sites.
    report.Site = HashFrames(caller, callerCount);
    TBlockingReportSink sink;
    {
        std::lock_guard lock(gLock);
        if (gMode == TBlockingCheckMode::Fatal) {
            WriteError(header + "\n");
            WriteStack(caller, callerCount);
            std::abort();
        }
        if (!ReportedSites().insert(report.Site).second)
            return;
        // Copied so that the sink runs without gLock and may itself change the mode or sink. A
        // report under way can still reach a sink that has just been replaced.
        sink = gSink;
    }
    report.Line = header + ";" + DescribeFrames(caller, std::min(callerCount, kLineFrames));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer builds name the whole stack, symbolised, to a developer who asks.
    if (IsDebugOutputEnabled()) {
        WriteError(header + "\n");
        WriteStack(caller, callerCount);
    }
#endif
    if (sink)
        sink(report);
    else
        OutputDebugString(report.Line);
}

void SetBlockingCheckMode(TBlockingCheckMode mode) {
    std::lock_guard lock(gLock);
    gMode = mode;
}

TBlockingCheckMode GetBlockingCheckMode() {
    std::lock_guard lock(gLock);
    return gMode;
}

TBlockingReportSink SetBlockingReportSink(TBlockingReportSink sink) {
    std::lock_guard lock(gLock);
    return std::exchange(gSink, std::move(sink));
}

} // namespace bh
