#pragma once
// The one entry point through which the user's selected files and folders
// are recycled or permanently deleted: on a worker thread of its own, with
// one result handed to the UI thread.

#include "fileops/file_operation_sink.h"
#include "foundation/direct_delete_entry.h"
#include "foundation/file_operation.h"
#include "foundation/progress_callback.h"
#include "foundation/user_interaction.h"
#include "platform/directory_identity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

// Builds the plan of a permanent deletion on the worker thread.
using TDirectDeletePlanBuilder =
    std::function<std::vector<TDirectDeleteEntry>(const IProgressCallbackPtr& progress)>;

struct TDeleteFilesRequest {
    std::vector<std::string> FileNames; // the top-level paths, as selected
    TWindowHandle OwnerHandle = 0;      // owns every message box; enabled again at the end
    bool AllowUndo = false;             // to the Trash instead of permanently
    bool ShowConfirmation = false;
    TFileOperationCompletedProc OnComplete; // on the UI thread
    bool ContinueOnError = false;
    std::function<void()> OnWorkerStart;          // on the worker, before anything goes
    TFileOperationCompletedProc OnWorkerComplete; // on the worker, before the hand-off
    IProgressCallbackPtr Progress;
    // Folders the user reviewed: a missing or replaced one refuses everything.
    std::vector<TCacheRootIdentity> ExpectedIdentities;
    bool IdentifyFileInUseApplications = false;
    std::vector<TDirectDeleteEntry> PreparedEntries;
    TDirectDeletePlanBuilder PlanBuilder; // its output replaces PreparedEntries
    // Asked for each item with what was found there: when recycling, just
    // before it moves (false leaves it where it is and goes on); when
    // deleting permanently without prepared entries, before its plan is made,
    // and with them, just before each planned entry goes (false refuses it
    // like a changed entry).
    std::function<bool(const TFileOperationItem& item)> VerifyItem;
    // Deleting permanently: inside a requested folder only this user's
    // entries go (ExecutePermanentDeleteFiles).
    std::optional<uint32_t> EntriesOwnedBy;
    // Deleting permanently: what a planned folder holds beyond the plan.
    TLateContent LateContent = TLateContent::lcRemove;
};

// Deleting permanently, a file a process holds stays (its space would not
// come free), and so do the folders that hold it.
// Starts the operation and returns at once. Raises only when the worker
// thread cannot be started (the file-operation count is then as before).
void DeleteFilesAsync(TDeleteFilesRequest request);

} // namespace bh
