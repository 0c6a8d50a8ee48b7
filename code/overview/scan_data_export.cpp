/*
 * Runs one export from row source to finished file. The rows go through the CSV or XLSX writer
 * into a temporary file, which takes the target's name in the last step, so an early return or an
 * exception before that leaves the target alone.
 */
#include "overview/scan_data_export.h"

#include "overview/csv_export.h"
#include "overview/export_row_source.h"
#include "overview/export_temporary_file.h"
#include "overview/xlsx_export.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace bh {

TScanDataExportResult ExportScanData(const TScanDataExportOptions& options,
                                     const IProgressCallbackPtr& progress) {
    if (!options.Root)
        throw EArgumentException("Export root is required");
    TExportTemporaryFile temp(options.FileName);
    const IExportRowSourcePtr source = CreateExportRowSource(options, progress);
    // Read ahead of the early return, since both outcomes report it.
    const int32_t skipped = source->GetSkippedOnlineOnlyFileCount();
    // The unpublished temporary file goes with `temp`; the target stays as it was.
    if (options.WhenEmpty == TEmptyExport::WriteNothing && !source->HasRows())
        return {TScanDataExportOutcome::NothingToWrite, skipped};
    if (progress)
        progress->SetLine(1, "Writing " + ExtractFileName(temp.GetTarget()), false);
    if (options.Format == defCsv)
        WriteCsvExport(temp.GetPath(), *source, progress);
    else
        WriteXlsxExport(temp.GetPath(), options.SheetName, *source, progress);
    // Checked again once the writer has returned: after Publish a cancellation could no longer
    // spare the target.
    if (IsCancelled(progress))
        throw EAbort("Export cancelled");
    temp.Publish();
    return {TScanDataExportOutcome::Written, skipped};
}

} // namespace bh
