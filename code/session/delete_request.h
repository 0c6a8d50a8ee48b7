#pragma once
// What the main window's deletion entry point takes: the selection's paths
// and how to move or delete them, from the tree commands, the ZIP removal and
// the clean-up actions.

#include "fileops/delete_files_async.h"
#include "session/space_savings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

struct TWindowDeleteRequest {
    std::vector<std::string> Paths;
    bool AllowUndo = false; // to the Trash instead of permanently
    bool Confirm = false;   // ask first
    // On the UI thread; must enable the window again (the deletion disables it).
    TFileOperationCompletedProc Completion;
    bool ContinueOnError = false; // also keeps the error box away, unless:
    // Deleting permanently: a box tells why the items that stayed stayed.
    bool TellWhatStayed = false;
    // Off the UI thread before anything goes (what may wait on a hung mount: the free space).
    TReadBeforeFunc ReadBefore;
    TFileOperationCompletedProc OnWorkerComplete;
    std::vector<TSpaceSavingsCandidate> Candidates;
    std::vector<TCacheRootIdentity> ExpectedIdentities;
    bool IdentifyFileInUseApplications = false;
    std::vector<TDirectDeleteEntry> PreparedEntries;
    // Reads the scan tree on the worker, under a lease on Scan and Generation.
    TDirectDeletePlanBuilder PlanBuilder;
    TIndexedRootFolder* Scan = nullptr;
    int32_t Generation = -1;
    // Recycling: checks each item just before it moves; deleting permanently,
    // each requested path before its plan is made, or each entry of
    // PreparedEntries just before it goes.
    std::function<bool(const TFileOperationItem& item)> VerifyItem;
    // Deleting permanently: inside a requested folder only this user's entries go.
    std::optional<uint32_t> EntriesOwnedBy;
    // Deleting PreparedEntries permanently: what a planned folder holds beyond the plan.
    TLateContent LateContent = TLateContent::lcRemove;
};

} // namespace bh
