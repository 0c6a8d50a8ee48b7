#include "overview/scan_data_export.h"

#include "overview/csv_export.h"
#include "overview/export_row_source.h"
#include "overview/export_temporary_file.h"
#include "overview/xlsx_export.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace bh {

int32_t ExportScanData(const TScanDataExportOptions& options, const IProgressCallbackPtr& progress) {
    if (!options.Root)
        throw EArgumentException("Export root is required");
    TExportTemporaryFile temp(options.FileName);
    const IExportRowSourcePtr source = CreateExportRowSource(options, progress);
    if (progress)
        progress->SetLine(1, "Writing " + ExtractFileName(temp.GetTarget()), false);
    if (options.Format == defCsv)
        WriteCsvExport(temp.GetPath(), *source, progress);
    else
        WriteXlsxExport(temp.GetPath(), options.SheetName, *source, progress);
    if (IsCancelled(progress))
        throw EAbort("Export cancelled");
    const int32_t skipped = source->GetSkippedOnlineOnlyFileCount();
    temp.Publish();
    return skipped;
}

} // namespace bh
