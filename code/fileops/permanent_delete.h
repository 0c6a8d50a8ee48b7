#pragma once
// Permanent deletion without the Recycle Bin: files and folders are removed
// one by one, relative to pinned folders, on the caller's worker thread.
// Nothing behind a symbolic link or on another file system is touched, and
// an entry that is no longer what was listed is refused.

#include "fileops/file_operation_sink.h"
#include "fileops/own_unlinks.h"
#include "foundation/direct_delete_entry.h"
#include "foundation/file_operation.h"
#include "foundation/progress_callback.h"
#include "platform/directory_identity.h"
#include "platform/entry_identity.h"
#include "platform/process_held_entries.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace bh {

constexpr int32_t kDirectDeleteMaxFailureRecords = 100;
constexpr int32_t kDirectDeleteMaxRetries = 3;

enum class TDeletionLog {
    dlLines, // started, prepared and finished
    dlNone,
};

struct TPermanentDeleteRequest {
    // The requested paths, files or folders.
    std::vector<std::string> FileNames;
    // Goes on with the next entry after one that failed.
    bool ContinueOnError = true;
    IProgressCallbackPtr Progress{};
    // Afterwards, looks up the applications that hold the files that stayed
    // (named by Held for the entries it kept, else by a bounded reading of the processes).
    bool IdentifyFileInUseApplications = false;
    // Given: that plan is removed as given, read in place (from its end:
    // every folder must come before its content), each entry first shown to
    // VerifyItem just before it goes, with what was found there. None: the
    // plan is built by walking the requested paths, each first shown to
    // VerifyItem.
    std::span<const TDirectDeleteEntry> PreparedEntries{};
    // A folder named here is only entered or removed while it is still that directory.
    std::vector<TCacheRootIdentity> ExpectedFolders{};
    std::function<bool(const TFileOperationItem& item)> VerifyItem{};
    // Given: inside a requested folder only that user's entries go, and never
    // a socket, FIFO or device (a socket's path is a live address):
    // everything else stays, with the folders that hold it.
    std::optional<uint32_t> EntriesOwnedBy{};
    // A planned folder that holds more than the plan names.
    TLateContent LateContent = TLateContent::lcRemove;
    // What the removal did to files of several links, shared by the passes
    // of one removal; none: this pass's own.
    TOwnUnlinks* OwnUnlinks = nullptr;
    // Given: an entry a process holds stays (ERROR_SHARING_VIOLATION), and
    // so do the folders that hold it.
    const THeldEntries* Held = nullptr;
    // Asked before each entry: once it says so nothing more goes, and each
    // requested path not yet gone records ERROR_CANCELLED.
    std::function<bool()> IsCancelled{};
    // Whether the run writes its lines to the diagnostic log (a caller that
    // removes a few entries at a time, many times over, logs its own).
    TDeletionLog Log = TDeletionLog::dlLines;
};

// Deletes the requested paths permanently. A refused entry fails like one
// that changed (ERROR_RETRY). A file whose other links this removal took
// is shown to VerifyItem as it was before (TOwnUnlinks). Fills HResult,
// AnyOperationsAborted, ChangedFolders, FileInUseApplications, BytesFreed,
// DeletedFiles (the requested paths whose entry went), RequestedPaths and
// FilesLinkedElsewhere; never raises.
void ExecutePermanentDeleteFiles(TFileOperationResult& result, const TPermanentDeleteRequest& request);

// The same removal for the engines built on it (the shell file operation,
// emptying the Trash): no log lines and no lookup of holders; the holders
// FileInUseApplications names are those Held gives for the entries it kept.
struct TQuietDeleteRequest {
    std::vector<std::string> FileNames;
    bool ContinueOnError = true;
    std::function<bool()> IsCancelled;
    // The entry each requested path must still be; empty, or an empty
    // identity for a path, when not checked.
    std::vector<TEntryIdentity> RequestedIdentities;
    // Given: an entry a process holds stays, with the folders that hold it.
    const THeldEntries* Held = nullptr;
    // What the removal did to files of several links, shared by the calls
    // of one operation; none: this call's own.
    TOwnUnlinks* OwnUnlinks = nullptr;
};
void ExecuteQuietPermanentDelete(TFileOperationResult& result, const TQuietDeleteRequest& request);

// "The deletion could not be completed." and why the requested items that
// stay stayed: a sentence per cause with its count, the holders of those in
// use named once; the result's cause alone where no item tells one.
std::string FormatDeleteFailureMessage(const TFileOperationResult& result);

} // namespace bh
