#pragma once
// One run of the Save Scan command after the dialog: the state that the UI
// thread, the lease's cancellation and the save task share, and the task's
// body. The task renders the scan into the temporary file beside the
// destination, then (unless cancelled) writes the display name, moves the
// file onto the destination and records it in the catalog, so that neither
// the flush nor the catalog's wait for another writer holds the UI thread.
// The temporary file is written only through the descriptor of its
// creation: the folder may be another user's, who may put anything under
// its name meanwhile.

#include "platform/durable_file.h"
#include "platform/thread_pool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace bh {

class TIndexedRootFolder;

enum class TSaveScanOutcome : uint8_t {
    ssoNotRun,    // the task did not get to run
    ssoSaved,     // published (and offered to the catalog)
    ssoCancelled, // the cancellation was seen; nothing published
    ssoRenderFailed,
    ssoNameFailed,
    ssoPublishFailed,
};

struct TSaveScanRun {
    TIndexedRootFolder* ScanRoot = nullptr;
    int32_t ScanGeneration = 0;
    std::string FileName;    // the chosen destination, a full path
    std::string DisplayName; // trimmed
    std::string SavedScansFolder;
    // A scan stopped before its end is saved with the partial flag only.
    bool Partial = false;
    // The temporary file beside the destination; none until created.
    std::unique_ptr<TPrivateNewFile> TempFile;

    // Written by the save task, read after it ended.
    TSaveScanOutcome Outcome = TSaveScanOutcome::ssoNotRun;
    std::string ErrorMessage; // the exception's message for the failures

    void RequestSaveCancellation() { fSaveCancellationRequested.store(1); }
    bool IsSaveCancelled() const { return fSaveCancellationRequested.load() != 0; }

private:
    std::atomic<int32_t> fSaveCancellationRequested{0};
};

using TSaveScanRunPtr = std::shared_ptr<TSaveScanRun>;

// The save task's body; records its outcome in the run and never raises.
void RunSaveScan(TSaveScanRun& run);

// The message of a failed outcome ("" for the others): "Could not save scan"
// CR LF, the file name, CR LF and the message; for the display name "Could
// not save scan." CR LF CR LF and the message.
std::string SaveScanFailureText(const TSaveScanRun& run);

// Removes the temporary file when it is still there and was not published.
void DeleteSaveScanTempFile(const TSaveScanRun& run);

} // namespace bh
