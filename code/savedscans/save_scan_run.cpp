/*
 * Takes a scan from rendering to publication in steps that stop at the first failure, each step
 * with an outcome of its own. The destination's name is first handed on at the publish step, so a
 * cancellation or an earlier failure never reaches it. The run carries the result to the functions
 * that word the failure and discard the temporary file.
 */
#include "savedscans/save_scan_run.h"

#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_header.h"
#include "savedscans/scan_catalog.h"

namespace bh {

void RunSaveScan(TSaveScanRun& run) {
    try {
        TSaveScanOptions options;
        options.Flags = run.Partial ? kScanFlagPartial : 0;
        options.IsCancelled = [&run] { return run.IsSaveCancelled(); };
        // Checked inside the try, so that a run without its file ends as ssoRenderFailed with a
        // message.
        if (!run.TempFile)
            throw EArgumentNilException("TempFile");
        TSavedScan::SaveScanToFile(run.ScanRoot, *run.TempFile, CreateScanArtifactMetadata(), options);
    } catch (const EAbort&) {
        run.Outcome = TSaveScanOutcome::ssoCancelled;
        return;
    } catch (const std::exception& e) {
        run.Outcome = TSaveScanOutcome::ssoRenderFailed;
        run.ErrorMessage = e.what();
        return;
    }
    // A cancellation that came after the render still keeps the file unpublished.
    if (run.IsSaveCancelled()) {
        run.Outcome = TSaveScanOutcome::ssoCancelled;
        return;
    }
    // The name goes in before the publish, so the file never appears at its destination without
    // it.
    try {
        TSavedScan::SetDisplayName(*run.TempFile, run.DisplayName);
    } catch (const std::exception& e) {
        run.Outcome = TSaveScanOutcome::ssoNameFailed;
        run.ErrorMessage = e.what();
        return;
    }
    try {
        TSavedScan::PublishTemporaryFile(*run.TempFile, run.FileName);
    } catch (const std::exception& e) {
        run.Outcome = TSaveScanOutcome::ssoPublishFailed;
        run.ErrorMessage = e.what();
        return;
    }
    // Set before the catalog is asked, because the file is already in place.
    run.Outcome = TSaveScanOutcome::ssoSaved;
    // A file the catalog could not take is recorded by its next reconciliation.
    RecordScanInCatalog(run.SavedScansFolder, run.FileName);
}

std::string SaveScanFailureText(const TSaveScanRun& run) {
    switch (run.Outcome) {
    case TSaveScanOutcome::ssoRenderFailed:
    case TSaveScanOutcome::ssoPublishFailed:
        return "Could not save scan\r\n" + run.FileName + "\r\n" + run.ErrorMessage;
    case TSaveScanOutcome::ssoNameFailed:
        return "Could not save scan.\r\n\r\n" + run.ErrorMessage;
    // Saved, cancelled and not-run outcomes have nothing to report.
    default:
        return {};
    }
}

void DeleteSaveScanTempFile(const TSaveScanRun& run) {
    if (run.TempFile)
        run.TempFile->Discard();
}

} // namespace bh
