#pragma once
// The totals the "Clean Up Temp Folders" menu shows in its two headers: the
// user's Trash on every file system and the part of the temporary folder its
// clean-up would take, measured on a thread of its own each time the menu
// opens.

#include "platform/process_held_entries.h"
#include "platform/trash_folders.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bh {

constexpr const char* kRefreshingSuffix = " - refreshing...";
constexpr const char* kTrashHeaderCaption = "Trash";
constexpr const char* kTempFolderHeaderCaption = "Temp folder";

// The caption with the suffix added once, or with exactly the suffix removed.
std::string SetRefreshingSuffix(const std::string& caption, bool refreshing);

// "Trash (109.1 MB, 3 items; 1 in use stays)": the held items are not in the totals.
std::string FormatTrashHeader(int64_t size, int64_t items, int64_t heldItems);
// "Temp folder (31.0 MB, 13 files; 1 in use stays)": the held items are not in the totals.
std::string FormatTempFolderHeader(int64_t size, int64_t files, int64_t heldItems);
// The items of the temporary folder that a process holds, which its
// clean-up leaves: "1 in use stays", "2 in use stay".
std::string FormatHeldTempItems(int64_t heldItems);

struct TTempFolderTotalsResult {
    int64_t TempSize = 0;
    int64_t TempFiles = 0;
    // The user's items a process holds: left out of the totals.
    int64_t TempHeld = 0;
    int64_t RecycleBinSize = 0;
    int64_t RecycleBinItems = 0;
    // The Trash's items a process holds: left out of its totals.
    int64_t RecycleBinHeld = 0;
    bool RecycleBinKnown = false;
    bool Cancelled = false;
    // "ClassName: message" of a failure; the headers then keep their totals.
    std::string ErrorMessage;
};

struct TTempFolderTotalsRequest {
    std::string TempFolder;
    uint32_t Uid = 0;
    std::function<bool()> IsCancelled;
    std::string ProcRoot = "/proc";
    // The user's Trash on every file system, with the items `held` holds
    // apart (QueryRecycleBin("", held, ...) when empty).
    std::function<HRESULT(const THeldEntries& held, TTrashUsage& usage,
                          const std::function<bool()>& isCancelled)>
        QueryTrash;
};

// On a worker: the same selection as the clean-up, then the Trash; never raises.
TTempFolderTotalsResult MeasureTempFolderTotals(const TTempFolderTotalsRequest& request);

} // namespace bh
