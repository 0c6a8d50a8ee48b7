/*
 * Finds the names of applications that hold files which could not be deleted, on a detached thread
 * that the caller waits for within a time budget. One process-wide slot admits a single lookup: it
 * is reserved, then given the thread, and passes to a watcher thread when the caller gives up. The
 * default lookup reads the entries held by running processes once, matches each failed path by
 * device and inode, and collects distinct names up to a limit. Caller and thread share a
 * reference-counted state, so either may end first.
 */
#include "foundation/file_in_use_lookup.h"

#include "foundation/diagnostic_log.h"
#include "foundation/hex_text.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_time.h"
#include "platform/process_held_entries.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>

namespace bh {

namespace {

constexpr const char* kCategory = "FileInUseLookup";
constexpr uint32_t kWaitSliceMs = 25;
constexpr uint32_t kWatcherSliceMs = 10;

// The slot: empty, reserved by a lookup that is starting, or the thread of a
// running lookup (or of its watcher).
struct TLookupSlot {
    bool Reserved = false;
    TThreadHandlePtr Thread;
    // The tick at which a caller gave the lookup up (the watcher holds the slot); 0 before.
    uint64_t GivenUpAt = 0;
};

// Guards gSlot. It is not recursive, so a function that holds it must not call another that takes
// it.
std::mutex gLookupLock;
TLookupSlot gSlot;

// Under the lock.
void EmptySlotWhenEnded() {
    if (gSlot.Thread && gSlot.Thread->HasEnded())
        gSlot.Thread.reset();
}

// The lookup thread writes Applications before it sets CompletedEvent and the caller reads it only
// after that, so the list needs no lock.
struct TFileInUseLookupState {
    TManualResetEvent CompletedEvent;
    std::vector<std::string> Applications;
    std::atomic<int32_t> CancellationRequested{0};
};

bool IsFlagSet(const std::atomic<int32_t>* flag) {
    return flag && flag->load() != 0;
}

} // namespace

bool IsFileInUseLookupActive() {
    std::lock_guard lock(gLookupLock);
    EmptySlotWhenEnded();
    return gSlot.Reserved || gSlot.Thread;
}

bool IsFileInUseLookupHoldingClose(uint64_t now) {
    std::lock_guard lock(gLookupLock);
    EmptySlotWhenEnded();
    if (!gSlot.Reserved && !gSlot.Thread)
        return false;
    // A lookup that was not given up holds for as long as it runs; a given-up one only for the
    // grace period after GivenUpAt, even if its watcher still fills the slot.
    return gSlot.GivenUpAt == 0 || now - gSlot.GivenUpAt < kFileInUseLookupCloseGraceMs;
}

bool TryReserveFileInUseLookup() {
    std::lock_guard lock(gLookupLock);
    EmptySlotWhenEnded();
    if (gSlot.Reserved || gSlot.Thread)
        return false;
    // Checking and reserving under one lock keeps two callers from both starting a thread.
    // SetFileInUseLookupThread or ReleaseFileInUseLookup must follow, or later lookups stay
    // refused.
    gSlot.Reserved = true;
    return true;
}

void SetFileInUseLookupThread(TThreadHandlePtr thread) {
    std::lock_guard lock(gLookupLock);
    gSlot.Reserved = false;
    gSlot.Thread = std::move(thread);
    gSlot.GivenUpAt = 0;
}

void ReleaseFileInUseLookup() {
    std::lock_guard lock(gLookupLock);
    gSlot = TLookupSlot{};
}

HRESULT StartFileInUseCancellationWatcher() {
    std::lock_guard lock(gLookupLock);
    if (!gSlot.Thread || gSlot.Thread->HasEnded())
        return RPC_E_CALL_COMPLETE;
    // This copy keeps the lookup's handle alive for the watcher, which takes its place in the
    // slot.
    TThreadHandlePtr lookup = gSlot.Thread;
    try {
        // Nothing on Linux can be torn out of the lookup thread: it stops at
        // its next check of the flag, and the watcher holds the slot until then.
        gSlot.Thread = StartDetachedThread([lookup] {
            while (!lookup->WaitFor(kWatcherSliceMs)) {
            }
        });
        // Reached only once the watcher has started; if that fails, the slot keeps the lookup
        // thread and GivenUpAt is unchanged.
        gSlot.GivenUpAt = GetTickCount64();
    } catch (const std::system_error&) {
        return HResultFromWin32(ERROR_NOT_ENOUGH_MEMORY);
    }
    return S_OK;
}

// Puts a name on one line: "Text", CR, LF, "Editor" first gets two blanks in the middle, then the
// last loop leaves one. Outer blanks go, tabs stay, and a name of blanks alone becomes empty.
std::string NormalizeApplicationName(const std::string& name) {
    std::string text;
    for (char c : name)
        text += (c == '\r' || c == '\n') ? ' ' : c;
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    std::string single;
    for (char c : text)
        if (c != ' ' || single.empty() || single.back() != ' ')
            single += c;
    return single;
}

void AddFileInUseApplication(std::vector<std::string>& names, const std::string& name) {
    std::string normalized = NormalizeApplicationName(name);
    // Duplicates are compared after normalizing, so names that differ only in runs of blanks count
    // once; letter case still matters.
    if (normalized.empty() || names.size() >= kFileInUseLookupMaxNames ||
        std::find(names.begin(), names.end(), normalized) != names.end())
        return;
    names.push_back(std::move(normalized));
}

std::vector<std::string> CollectFileInUseApplications(const std::vector<TDirectDeleteFailure>& failures,
                                                      const std::atomic<int32_t>* cancellationRequested,
                                                      const TApplicationNameFunc& nameOf) {
    std::vector<std::string> names;
    if (failures.empty() || !nameOf)
        return names;
    int32_t examined = 0;
    for (const TDirectDeleteFailure& failure : failures) {
        if (examined >= kFileInUseLookupMaxFailures || IsFlagSet(cancellationRequested))
            break;
        // Counts each path asked, whether or not it yields a name, so a long list of unheld files
        // cannot prolong the loop.
        ++examined;
        std::string name;
        try {
            name = nameOf(failure.Path);
        } catch (const std::exception& e) {
            LogDiagnostic(kCategory, "Path=\"" + failure.Path +
                                         "\"; Error=" + std::to_string(failure.ErrorCode) + "; " +
                                         ExceptionClassName(e) + ": " + e.what());
            name.clear();
        }
        AddFileInUseApplication(names, name);
        if (names.size() >= kFileInUseLookupMaxNames)
            break;
    }
    return names;
}

std::vector<std::string> GetFileInUseApplications(const std::vector<TDirectDeleteFailure>& failures,
                                                  const std::atomic<int32_t>* cancellationRequested,
                                                  uint32_t budgetMs) {
    if (failures.empty())
        return {};
    // One pass over the running processes answers every path. Bounded by
    // itself too: a caller that never gives up cannot keep it going.
    const uint64_t deadline = GetTickCount64() + budgetMs;
    const THeldEntries held = ReadProcessHeldEntries(
        [cancellationRequested, deadline] {
            return IsFlagSet(cancellationRequested) || GetTickCount64() >= deadline;
        },
        "/proc", TOwnProcess::opSkip);
    return CollectFileInUseApplications(failures, cancellationRequested, [&held](const std::string& path) {
        TFileStatus status;
        // Matching by device and inode also finds a holder that opened the file through another
        // hard link. A path whose status cannot be read gives an empty name, which is dropped
        // later.
        if (StatPath(path, status) != ERROR_SUCCESS)
            return std::string();
        return NormalizeApplicationName(held.HolderOf(status.Device, status.Inode));
    });
}

std::vector<std::string> GetFileInUseApplicationsBounded(const std::vector<TDirectDeleteFailure>& failures,
                                                         const std::function<bool()>& isCancelled,
                                                         const TApplicationLookupFunc& lookupProc,
                                                         uint32_t budgetMs) {
    if (failures.empty())
        return {};
    if (!TryReserveFileInUseLookup()) {
        LogDiagnostic(kCategory, "Skipped application lookup because an earlier lookup is still active.");
        return {};
    }
    uint64_t start = GetTickCount64();
    auto state = std::make_shared<TFileInUseLookupState>();
    TThreadHandlePtr thread;
    try {
        // The captures are copies because the thread may run on after this call has returned. A
        // given lookupProc receives neither the flag nor the budget.
        thread = StartDetachedThread([state, failures, lookupProc, budgetMs] {
            try {
                state->Applications =
                    lookupProc ? lookupProc()
                               : GetFileInUseApplications(failures, &state->CancellationRequested, budgetMs);
            } catch (...) {
                state->Applications.clear();
                LogDiagnostic(kCategory, DescribeException(std::current_exception()));
            }
            // Set after a failure too, so the caller gets an empty list without waiting out the
            // budget.
            state->CompletedEvent.SetEvent();
        });
        SetFileInUseLookupThread(thread);
    } catch (...) {
        // Without this the reservation would stay and later lookups would be skipped.
        ReleaseFileInUseLookup();
        LogDiagnostic(kCategory, DescribeException(std::current_exception()));
        return {};
    }
    for (;;) {
        if (state->CompletedEvent.WaitFor(kWaitSliceMs)) {
            // The thread is ending now; once it has, the next look empties the slot.
            thread->WaitFor(kWaitSliceMs);
            return state->Applications;
        }
        bool cancelled = isCancelled && isCancelled();
        // Checked between waits of 25 ms: with a budget of 100, the first look at 100 ms or more
        // gives up.
        if (!cancelled && GetTickCount64() - start < budgetMs)
            continue;
        // The flag is set before the watcher starts, as the watcher only waits and does not stop
        // the lookup itself. If the thread has ended by then, the logged code is
        // RPC_E_CALL_COMPLETE.
        state->CancellationRequested.store(1);
        std::string hr = FormatHex8(StartFileInUseCancellationWatcher());
        if (cancelled)
            LogDiagnostic(kCategory,
                          "Application lookup cancelled; cancellation watcher returned $" + hr + ".");
        else
            LogDiagnostic(kCategory, "Application lookup exceeded " + std::to_string(budgetMs) +
                                         " ms; cancellation watcher returned $" + hr + ".");
        return {};
    }
}

} // namespace bh
