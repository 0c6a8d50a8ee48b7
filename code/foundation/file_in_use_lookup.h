#pragma once
// Which applications hold the files that a deletion left behind: at most
// three names, found within about a second. The lookup runs on a thread of
// its own in a process-wide single slot; a caller that gives up (cancelled,
// or over budget) goes on at once, and the slot stays taken until the
// lookup thread has ended, so the main window does not close meanwhile.

#include "foundation/detached_thread.h"
#include "foundation/direct_delete_entry.h"
#include "platform/win32_error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

constexpr uint32_t kFileInUseLookupBudgetMs = 1000;
// How long after it was given up a lookup still holds the window's close:
// one that is stuck (a hung mount) is left behind.
constexpr uint32_t kFileInUseLookupCloseGraceMs = 1000;
constexpr int32_t kFileInUseLookupMaxFailures = 100;
constexpr size_t kFileInUseLookupMaxNames = 3;

constexpr HRESULT RPC_E_CALL_COMPLETE = static_cast<HRESULT>(0x80010117u);

using TApplicationLookupFunc = std::function<std::vector<std::string>()>;
using TApplicationNameFunc = std::function<std::string(const std::string& path)>;

// The bounded lookup. `lookupProc`, when given, replaces the search of the
// running processes inside the lookup thread. Never raises.
std::vector<std::string> GetFileInUseApplicationsBounded(const std::vector<TDirectDeleteFailure>& failures,
                                                         const std::function<bool()>& isCancelled,
                                                         const TApplicationLookupFunc& lookupProc = {},
                                                         uint32_t budgetMs = kFileInUseLookupBudgetMs);

// The search itself, on the lookup thread: the processes holding the failed
// files, named by their command name. It stops at the flag, asked before
// every descriptor, and once the budget has passed.
std::vector<std::string> GetFileInUseApplications(const std::vector<TDirectDeleteFailure>& failures,
                                                  const std::atomic<int32_t>* cancellationRequested,
                                                  uint32_t budgetMs = kFileInUseLookupBudgetMs);

// At most three distinct names, from at most 100 failures in order, while
// the flag stays 0. A naming function that raises gives no name for that path.
std::vector<std::string> CollectFileInUseApplications(const std::vector<TDirectDeleteFailure>& failures,
                                                      const std::atomic<int32_t>* cancellationRequested,
                                                      const TApplicationNameFunc& nameOf);

// Trimmed, line breaks as blanks, runs of blanks as one.
std::string NormalizeApplicationName(const std::string& name);

// Adds the name (normalized) to at most three distinct names; an empty one is not added.
void AddFileInUseApplication(std::vector<std::string>& names, const std::string& name);

// The slot. Each look at it first empties a slot whose thread has ended.
bool IsFileInUseLookupActive();
// Whether the window's close still waits for the slot at the tick `now`:
// while a lookup runs, and for kFileInUseLookupCloseGraceMs after a caller
// gave it up; a lookup stuck longer is left behind.
bool IsFileInUseLookupHoldingClose(uint64_t now);
bool TryReserveFileInUseLookup();
void SetFileInUseLookupThread(TThreadHandlePtr thread);
void ReleaseFileInUseLookup();

// After a caller gave up: puts a watcher in the slot that stays until the
// lookup thread has ended. S_OK when started; RPC_E_CALL_COMPLETE when there
// is no running lookup.
HRESULT StartFileInUseCancellationWatcher();

} // namespace bh
