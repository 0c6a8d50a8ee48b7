#pragma once
// The file-operation engine that recycles (moves to the Trash) or deletes a
// list of paths on the calling worker thread, reporting each item to the
// diagnostic sink, which may refuse it. Every item is reached relative to
// its pinned folder and checked by device and inode; nothing behind a
// symbolic link or on another file system is touched.

#include "fileops/file_operation_sink.h"
#include "foundation/file_operation.h"
#include "foundation/user_interaction.h"
#include "platform/directory_identity.h"
#include "platform/process_held_entries.h"

#include <functional>
#include <string>
#include <vector>

namespace bh {

using TPathBuilderFunc = std::function<std::vector<std::string>()>;

struct TShellFileOperationRequest {
    std::vector<std::string> FileNames;  // may be empty when a path builder is given
    TWindowHandle OwnerHandle = 0;       // owner of the engine's message boxes
    bool AllowUndo = false;              // to the Trash instead of deleting
    bool ShowConfirmation = false;       // ask before acting
    bool NoErrorUi = false;              // no message box for a failed item
    TPathBuilderFunc PathBuilder;        // its output replaces FileNames
    TWindowHandle PreparationWindow = 0; // closed just before the engine acts
    std::function<bool()> IsCancelled;   // asked before the engine acts, and on each item before it goes
    std::vector<TCacheRootIdentity> ExpectedDirectoryIdentities;
    // Asked just before the engine acts on an item, with what it found
    // there; false leaves that item alone (ERROR_RETRY) and goes on.
    std::function<bool(const TFileOperationItem& item)> VerifyItem;
    // Deleting: an entry a process holds stays, with the folders that hold it.
    const THeldEntries* Held = nullptr;
};

// Writes HResult, FailureDetail, AnyOperationsAborted and, of a deletion,
// RequestedPaths, BytesFreed, FilesLinkedElsewhere and FileInUseApplications
// (the holders Held gives for the entries it kept; no other lookup).
void RunShellFileOperation(TFileOperationResult& result, const TShellFileOperationRequest& request);

} // namespace bh
