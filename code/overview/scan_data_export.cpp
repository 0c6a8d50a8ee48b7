#include "overview/scan_data_export.h"

#include "overview/csv_export.h"
#include "overview/export_row_source.h"
#include "overview/export_temporary_file.h"
#include "overview/xlsx_export.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"

namespace bh {

int32_t ExportScanData(const TScanDataExportOptions& Options, const IProgressCallbackPtr& Progress) {
    if (!Options.Root)
        throw EArgumentException("Export root is required");
    TExportTemporaryFile temp(Options.FileName);
    const IExportRowSourcePtr source = CreateExportRowSource(Options, Progress);
    if (Progress)
        Progress->SetLine(1, "Writing " + ExtractFileName(temp.GetTarget()), false);
    if (Options.Format == defCsv)
        WriteCsvExport(temp.GetPath(), *source, Progress);
    else
        WriteXlsxExport(temp.GetPath(), Options.SheetName, *source, Progress);
    if (IsCancelled(Progress))
        throw EAbort("Export cancelled");
    const int32_t skipped = source->GetSkippedOnlineOnlyFileCount();
    temp.Publish();
    return skipped;
}

} // namespace bh
