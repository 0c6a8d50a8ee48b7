#pragma once
// What a removal of listed items did: the files and folders that went, an
// item that went with all it held, and what went from inside an item that
// stays (as a tool's clean-up counts them, before and after); the items that
// stay, each as one file or one folder, and the first reason something of
// it stayed is kept for the summary. Every road
// that removes listed items (the temporary folder, the Trash, a user's
// Trash folder) counts so; an item replaced under its name before its turn
// stays and counts as left, as it does on each of them.

#include "fileops/removal_check.h"
#include "fileops/untaken_entries.h"
#include "foundation/file_operation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bh {

// Items that could not be removed for one cause.
struct TFailedItems {
    DWORD Error = ERROR_SUCCESS;
    int64_t Items = 0;
    TFailureDetail Detail = TFailureDetail::fdNone;
};

// Why the listed items that stayed stayed, an item once, by its first reason.
struct TStayedItems {
    int64_t Held = 0;
    std::vector<std::string> Holders{}; // distinct process names, as found
    int64_t Changed = 0;
    // Holding entries that are not planned, by what the first of them is.
    TUntakenEntries Holding{};
    // More entries than a removal lists at once: never planned.
    int64_t TooLarge = 0;
    // Beyond the number of items a listing keeps: never listed.
    int64_t BeyondListing = 0;
    // Not reached before the removal was cancelled.
    int64_t Cancelled = 0;
    // By cause, each once, in the order met.
    std::vector<TFailedItems> Failed{};

    void AddHeld(int64_t items, const std::string& holder);
    void AddFailed(DWORD error, TFailureDetail detail = TFailureDetail::fdNone, int64_t items = 1);
    int64_t FailedCount() const;
    void Add(const TStayedItems& other);
    bool IsEmpty() const {
        return Held == 0 && Changed == 0 && Holding.Total() == 0 && TooLarge == 0 && BeyondListing == 0 &&
               Cancelled == 0 && Failed.empty();
    }
};

struct TListedRemovalTally {
    int64_t FilesRemoved = 0;
    int64_t FoldersRemoved = 0;
    int64_t FilesLeft = 0;
    int64_t FoldersLeft = 0;
    // Entries of the folder that were never offered (other users', links,
    // sockets ...): left, of a kind not told.
    int64_t NotOffered = 0;
    // Of those, the ones told by what they are (a FIFO, another user's ...).
    TUntakenEntries NotOfferedBy{};
    int64_t BytesFreed = 0; // allocated bytes of all that went
    // Files that went while other links of theirs stay: they freed nothing.
    int64_t LinkedElsewhere = 0;
    TStayedItems Stayed{};

    // One listed item: gone, or left with what its requested path's outcome,
    // the check and its plan (what the entries it holds that the plan left out are) say of it.
    void AddItem(bool isFolder, bool gone, const TRequestedPathOutcome& outcome, const TItemKept& kept,
                 std::optional<TUntaken> unplanned);
    void Add(const TListedRemovalTally& other);
};

} // namespace bh
