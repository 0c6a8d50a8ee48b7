#include "schedule/scheduled_scan_reports.h"

#include "foundation/diagnostic_log.h"
#include "overview/overview_calculation.h"
#include "overview/overview_changed_display.h"
#include "overview/overview_usage_text.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "savedscans/saved_scan.h"
#include "savedscans/scheduled_reports.h"
#include "scan/indexed_root_folder.h"

namespace bh {

namespace {

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

TOverviewReportSection Section(const char* title, std::vector<TOverviewEntry> entries,
                               const std::string& status = {}) {
    TOverviewReportSection section;
    section.Title = title;
    section.Entries = std::move(entries);
    section.StatusText = status;
    section.Expanded = true;
    section.Visible = !section.Entries.empty() || !section.StatusText.empty();
    return section;
}

} // namespace

TScanOverviewResult CalculateScheduledOverview(TIndexedRootFolder* Root, const TSavedScan* ReferenceScan) {
    TOverviewCalculationRequest request;
    request.CurrentScan = Root;
    request.ReferenceScan = ReferenceScan;
    TScanOverviewResultPtr result = CalculateOverview(request);
    if (!result)
        throw EInvalidOperation("The overview calculation gave no result.");
    return std::move(*result);
}

std::string GetScheduledReportsFolder(const std::string& OutputDirectory) {
    return JoinPath(OutputDirectory, kScheduledReportsFolderName);
}

std::string GetScheduledReportSlug(TScheduledScanReportDataKind Kind) {
    switch (Kind) {
    case ssrdFileTree:
        return "file-tree";
    case ssrdLargestFiles:
        return "largest-files";
    case ssrdNewestFiles:
        return "newest-files";
    case ssrdModifiedFiles:
        return "modified-files";
    case ssrdDuplicates:
        return "duplicate-files";
    default:
        return {};
    }
}

std::string GetScheduledReportSheetName(TScheduledScanReportDataKind Kind) {
    switch (Kind) {
    case ssrdFileTree:
        return "File Tree";
    case ssrdLargestFiles:
        return "Largest Files";
    case ssrdNewestFiles:
        return "Newest Files";
    case ssrdModifiedFiles:
        return "Recently Modified";
    case ssrdDuplicates:
        return "Duplicate Files";
    default:
        return {};
    }
}

void WriteReportFileAtomically(const std::string& FileName, const std::string& Text) {
    const DWORD error = WriteFileDurably(FileName, kByteOrderMark + Text, 0644);
    if (error != ERROR_SUCCESS)
        throw EOSError("Unable to save \"" + FileName + "\": " + SysErrorMessage(error), error);
}

TOverviewReportData BuildScheduledOverviewReportData(TIndexedRootFolder* Root,
                                                     const TSavedScan* ReferenceScan,
                                                     const TScanOverviewResult& Overview,
                                                     TDateTime GeneratedAt) {
    TOverviewReportData data;
    const std::string rootPath = Root->GetFullPath();
    data.Title = rootPath + " overview";
    data.UsageText = FormatOverviewUsageText(rootPath, Root->GetTotalAllocatedFolderSize());
    // A scheduled run has the user's rights only: a partial tree still gets its report.
    if (const int32_t failed = Root->GetFailCount(); failed > 0)
        data.UsageText += "\r\n" + std::to_string(failed) +
                          " folder(s) could not be read; what they hold is not in this report.";
    data.ChangeText = ReferenceScan ? Overview.ChangeCaption
                                    : std::string("No previous successful scheduled scan is available.");
    if (ReferenceScan)
        data.ComparisonText = FormatReportTime(ReferenceScan->GetHeader().CreateDate) + "  " +
                              ReferenceScan->GetHeader().RootFolder;
    data.GeneratedAt = GeneratedAt;

    std::vector<TOverviewEntry> changed =
        BuildChangedDisplayEntries(Overview.Changed, Overview.ChangedMissing,
                                   static_cast<int32_t>(Overview.Changed.size()), Root->GetComparison());
    TOverviewReportSection whatChanged = Section("WHAT CHANGED", std::move(changed));
    if (ReferenceScan && whatChanged.Entries.empty())
        whatChanged.StatusText = "No significant changes were found.";
    whatChanged.Visible = ReferenceScan && (!whatChanged.Entries.empty() || !whatChanged.StatusText.empty());
    data.Sections.push_back(std::move(whatChanged));
    data.Sections.push_back(Section("SPACE YOU CAN RECLAIM", Overview.Cleanup));
    data.Sections.push_back(Section("REVIEW TO FREE UP SPACE", Overview.ReviewItems));
    data.Sections.push_back(Section("LARGEST FOLDERS", Overview.Concentrations));
    data.Sections.push_back(Section("UNUSUALLY LARGE FILES", Overview.LargeFiles));
    data.Sections.push_back(Section("SYSTEM-MANAGED SPACE", Overview.SystemFiles));
    return data;
}

void ExportScheduledReportData(const TScheduledScanDefinition& Definition, TIndexedRootFolder* Root,
                               const TSavedScan* ReferenceScan, const std::string& FileName) {
    if (Definition.ReportDataKind == ssrdNone)
        throw EArgumentException("A scheduled data export is not selected");
    TScanDataExportOptions options;
    options.Kind = static_cast<TScanDataExportKind>(Definition.ReportDataKind - 1);
    options.Format = Definition.ReportDataFormat == ssrfCsv ? defCsv : defXlsx;
    options.FileName = FileName;
    options.SheetName = GetScheduledReportSheetName(Definition.ReportDataKind);
    options.Root = Root;
    options.ReferenceScan = ReferenceScan;
    options.TreeSortColumn = fteAllocatedSize;
    options.TreeSortDescending = true;
    if (Definition.ReportDataKind == ssrdFileTree) {
        options.TreeColumns = {fteName};
        if (ReferenceScan)
            options.TreeColumns.push_back(fteSizeChange);
        for (TFileTreeExportColumn column :
             {fteSize, fteAllocatedSize, fteFiles, fteFolders, fteModified, fteType, ftePath})
            options.TreeColumns.push_back(column);
    }
    if (Definition.ReportDataKind == ssrdDuplicates)
        options.DuplicateMatches = TDuplicateMatches{dmName, dmSize};
    ExportScanData(options, nullptr);
}

void PruneScheduledReports(const std::string& OutputDirectory, int32_t KeepLast) {
    PruneReportsDirectory(GetScheduledReportsFolder(OutputDirectory), KeepLast);
}

void WriteScheduledScanReports(const TScheduledScanDefinition& Definition, TIndexedRootFolder* Root,
                               const TSavedScan* ReferenceScan, TDateTime StampTime, TDateTime GeneratedAt,
                               const TScheduledOverviewFunc& CalculateOverview,
                               TScheduledScanReportFiles& Files) {
    Files = {};
    if (!Root)
        throw EArgumentException("Scheduled report root is required");
    if (!Definition.SaveOverviewReport && Definition.ReportDataKind == ssrdNone)
        return;
    const std::string folder = GetScheduledReportsFolder(Definition.OutputDirectory);
    if (!ForceDirectories(folder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, folder);
    WriteScheduledScanReportsIn(folder, folder, Definition, Root, ReferenceScan, StampTime, GeneratedAt,
                                CalculateOverview, Files);
}

void WriteScheduledScanReportsIn(const std::string& ReportsFolder, const std::string& ShownReportsFolder,
                                 const TScheduledScanDefinition& Definition, TIndexedRootFolder* Root,
                                 const TSavedScan* ReferenceScan, TDateTime StampTime, TDateTime GeneratedAt,
                                 const TScheduledOverviewFunc& CalculateOverview,
                                 TScheduledScanReportFiles& Files, const TReportRunFilter& isOthers) {
    Files = {};
    if (!Root)
        throw EArgumentException("Scheduled report root is required");
    if (!Definition.SaveOverviewReport && Definition.ReportDataKind == ssrdNone)
        return;
    const std::string& folder = ReportsFolder;
    // What the run names is the folder's own path; what it writes goes to `folder`.
    auto shown = [&](const std::string& path) {
        return path.empty() ? path : JoinPath(ShownReportsFolder, ExtractFileName(path));
    };
    const std::string stamp = FormatReportStamp(StampTime);
    try {
        if (Definition.WritesOverviewReport()) {
            std::string document;
            {
                const TScanOverviewResult overview = CalculateOverview
                                                         ? CalculateOverview(Root, ReferenceScan)
                                                         : CalculateScheduledOverview(Root, ReferenceScan);
                document = BuildOverviewReportDocument(
                    BuildScheduledOverviewReportData(Root, ReferenceScan, overview, GeneratedAt));
            }
            const std::string path = JoinPath(folder, stamp + "-overview.html");
            Files.OverviewReport = path;
            WriteReportFileAtomically(path, document);
        }
        if (Definition.ReportDataKind != ssrdNone) {
            const std::string path =
                JoinPath(folder, stamp + "-" + GetScheduledReportSlug(Definition.ReportDataKind) +
                                     (Definition.ReportDataFormat == ssrfCsv ? ".csv" : ".xlsx"));
            Files.DataExport = path;
            ExportScheduledReportData(Definition, Root, ReferenceScan, path);
        }
        PruneReportsDirectory(folder, Definition.KeepLast, isOthers);
        Files.OverviewReport = shown(Files.OverviewReport);
        Files.DataExport = shown(Files.DataExport);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        for (const std::string& path : {Files.OverviewReport, Files.DataExport})
            if (!path.empty())
                DeleteFileByPath(path);
        Files = {};
        try {
            PruneReportsDirectory(folder, Definition.KeepLast, isOthers);
        } catch (...) {
            // The first error is the one reported.
            LogDiagnostic("ScheduledScan", DescribeException(std::current_exception()));
        }
        std::rethrow_exception(error);
    }
}

} // namespace bh
