#pragma once
// Permanent deletion without the Recycle Bin: files and folders are removed
// one by one, relative to pinned folders, on the caller's worker thread.
// Nothing behind a symbolic link or on another file system is touched, and
// an entry that is no longer what was listed is refused.

#include "fileops/file_operation_sink.h"
#include "foundation/direct_delete_entry.h"
#include "foundation/file_operation.h"
#include "foundation/progress_callback.h"
#include "platform/directory_identity.h"
#include "platform/entry_identity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bh {

constexpr int32_t kDirectDeleteMaxFailureRecords = 100;
constexpr int32_t kDirectDeleteMaxRetries = 3;

// Deletes the requested paths (files or folders) permanently. With
// `preparedEntries` that plan is removed as given (from its end: every
// folder must come before its content), each entry first shown to
// `verifyItem` (when given) just before it goes, with what was found there;
// a planned folder that holds more than the plan names loses that too
// unless `lateContent` keeps it. Without a plan, the plan is built by
// walking the requested paths, each first shown to `verifyItem` (when
// given). A refused entry fails like one that changed (ERROR_RETRY). A
// folder named in `expectedIdentities` is only entered or removed while it
// is still that directory. With `entriesOwnedBy`, only that user's entries
// inside a requested folder go, and never a socket, FIFO or device (a
// socket's path is a live address): everything else stays, with the folders
// that hold it. Fills HResult, AnyOperationsAborted, ChangedFolders,
// FileInUseApplications, BytesFreed and DeletedFiles (the requested paths
// whose entry went); never raises.
void ExecutePermanentDeleteFiles(TFileOperationResult& result, const std::vector<std::string>& fileNames,
                                 bool continueOnError, const IProgressCallbackPtr& progress,
                                 bool identifyFileInUseApplications,
                                 const std::vector<TDirectDeleteEntry>& preparedEntries,
                                 const std::vector<TCacheRootIdentity>& expectedIdentities = {},
                                 const std::function<bool(const TFileOperationItem& item)>& verifyItem = {},
                                 std::optional<uint32_t> entriesOwnedBy = std::nullopt,
                                 TLateContent lateContent = TLateContent::lcRemove);

// The same removal for the engines built on it (the shell file operation,
// emptying the Trash): no log lines and no lookup of holders.
struct TQuietDeleteRequest {
    std::vector<std::string> FileNames;
    bool ContinueOnError = true;
    std::function<bool()> IsCancelled;
    // The entry each requested path must still be; empty, or an empty
    // identity for a path, when not checked.
    std::vector<TEntryIdentity> RequestedIdentities;
};
void ExecuteQuietPermanentDelete(TFileOperationResult& result, const TQuietDeleteRequest& request);

// "The deletion could not be completed." with the system text of the
// result's code and the applications that hold remaining files.
std::string FormatDeleteFailureMessage(const TFileOperationResult& result);

} // namespace bh
