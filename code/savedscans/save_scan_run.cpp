#include "savedscans/save_scan_run.h"

#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_header.h"
#include "savedscans/scan_catalog.h"

namespace bh {

void RunSaveScan(TSaveScanRun& Run) {
    try {
        TSaveScanOptions options;
        options.Flags = Run.Partial ? kScanFlagPartial : 0;
        options.IsCancelled = [&Run] { return Run.IsSaveCancelled(); };
        if (!Run.TempFile)
            throw EArgumentNilException("TempFile");
        TSavedScan::SaveScanToFile(Run.ScanRoot, *Run.TempFile, CreateScanArtifactMetadata(), options);
    } catch (const EAbort&) {
        Run.Outcome = TSaveScanOutcome::ssoCancelled;
        return;
    } catch (const std::exception& e) {
        Run.Outcome = TSaveScanOutcome::ssoRenderFailed;
        Run.ErrorMessage = e.what();
        return;
    }
    // A cancellation that came after the render still keeps the file unpublished.
    if (Run.IsSaveCancelled()) {
        Run.Outcome = TSaveScanOutcome::ssoCancelled;
        return;
    }
    try {
        TSavedScan::SetDisplayName(*Run.TempFile, Run.DisplayName);
    } catch (const std::exception& e) {
        Run.Outcome = TSaveScanOutcome::ssoNameFailed;
        Run.ErrorMessage = e.what();
        return;
    }
    try {
        TSavedScan::PublishTemporaryFile(*Run.TempFile, Run.FileName);
    } catch (const std::exception& e) {
        Run.Outcome = TSaveScanOutcome::ssoPublishFailed;
        Run.ErrorMessage = e.what();
        return;
    }
    Run.Outcome = TSaveScanOutcome::ssoSaved;
    // A file the catalog could not take is recorded by its next reconciliation.
    RecordScanInCatalog(Run.SavedScansFolder, Run.FileName);
}

std::string SaveScanFailureText(const TSaveScanRun& Run) {
    switch (Run.Outcome) {
    case TSaveScanOutcome::ssoRenderFailed:
    case TSaveScanOutcome::ssoPublishFailed:
        return "Could not save scan\r\n" + Run.FileName + "\r\n" + Run.ErrorMessage;
    case TSaveScanOutcome::ssoNameFailed:
        return "Could not save scan.\r\n\r\n" + Run.ErrorMessage;
    default:
        return {};
    }
}

void DeleteSaveScanTempFile(const TSaveScanRun& Run) {
    if (Run.TempFile)
        Run.TempFile->Discard();
}

} // namespace bh
