/*
 * Turns a finished scan tree into the one report its schedule asks for, an HTML overview or a data
 * export, and keeps the reports folder to a number of runs. WriteScheduledScanReports makes the
 * folder and passes on to WriteScheduledScanReportsIn, which needs it to exist and does the work.
 * There an overview is calculated, turned into report data, rendered and written, while an export
 * goes from the tree to its file. Pruning follows the writing, and a failure in either removes the
 * run's files before the error goes on. The reference scan may be null.
 */
#include "schedule/scheduled_scan_reports.h"

#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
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
    // Asked of the section, since `entries` has been moved from by now. A section needs an entry
    // or a status text to be shown.
    section.Visible = !section.Entries.empty() || !section.StatusText.empty();
    return section;
}

} // namespace

// Sets only the tree and the reference, so the rest of the request keeps its defaults. A null
// result becomes an exception, so callers can take the overview by value without a check.
TScanOverviewResult CalculateScheduledOverview(TIndexedRootFolder* root, const TSavedScan* referenceScan) {
    TOverviewCalculationRequest request;
    request.CurrentScan = root;
    request.ReferenceScan = referenceScan;
    TScanOverviewResultPtr result = CalculateOverview(request);
    if (!result)
        throw EInvalidOperation("The overview calculation gave no result.");
    return std::move(*result);
}

TSavedScanContent GetScheduledReferenceContent(TScheduledScanReportDataKind kind) {
    return kind == ssrdFileTree ? TSavedScanContent::Entries : TSavedScanContent::ComparisonFacts;
}

std::string GetScheduledReportsFolder(const std::string& outputDirectory) {
    return JoinPath(outputDirectory, kScheduledReportsFolderName);
}

std::string GetScheduledReportSlug(TScheduledScanReportDataKind kind) {
    switch (kind) {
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

std::string GetScheduledReportSheetName(TScheduledScanReportDataKind kind) {
    switch (kind) {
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

// Mode 0644 lets the owner write and everyone else read. The error code travels in the exception
// beside its text, so a caller can still test it.
void WriteReportFileAtomically(const std::string& fileName, const std::string& text) {
    const DWORD error = WriteFileDurably(fileName, kByteOrderMark + text, 0644);
    if (error != ERROR_SUCCESS)
        throw EOSError("Unable to save \"" + fileName + "\": " + SysErrorMessage(error), error);
}

// A null reference changes three things: the change text says there is no earlier scan, the
// comparison line stays empty and the first section is hidden.
TOverviewReportData BuildScheduledOverviewReportData(TIndexedRootFolder* root,
                                                     const TSavedScan* referenceScan,
                                                     const TScanOverviewResult& overview,
                                                     TDateTime generatedAt) {
    TOverviewReportData data;
    const std::string rootPath = root->GetFullPath();
    data.Title = rootPath + " overview";
    data.UsageText = FormatOverviewUsageText(rootPath, root->GetTotalAllocatedFolderSize());
    // A scheduled run has the user's rights only: a partial tree still gets its report.
    if (const int32_t failed = root->GetFailCount(); failed > 0)
        data.UsageText += "\r\n" + FormatCountOf(failed, "folder", "folders") +
                          " could not be read; what they hold is not in this report.";
    data.ChangeText = referenceScan ? overview.ChangeCaption
                                    : std::string("No previous successful scheduled scan is available.");
    if (referenceScan)
        data.ComparisonText = FormatReportTime(referenceScan->GetHeader().CreateDate) + "  " +
                              referenceScan->GetHeader().RootFolder;
    data.GeneratedAt = generatedAt;

    std::vector<TOverviewEntry> changed =
        BuildChangedDisplayEntries(overview.Changed, overview.ChangedMissing,
                                   static_cast<int32_t>(overview.Changed.size()), root->GetComparison());
    TOverviewReportSection whatChanged = Section("WHAT CHANGED", std::move(changed));
    if (referenceScan && whatChanged.Entries.empty())
        whatChanged.StatusText = "No significant changes were found.";
    // Worked out again because Section set it before the status text was there: with a reference
    // and no entries it was false, and must become true to show the "No significant changes" line.
    // Without a reference the section stays hidden whatever it holds.
    whatChanged.Visible = referenceScan && (!whatChanged.Entries.empty() || !whatChanged.StatusText.empty());
    data.Sections.push_back(std::move(whatChanged));
    data.Sections.push_back(Section("SPACE YOU CAN RECLAIM", overview.Cleanup));
    data.Sections.push_back(Section("REVIEW TO FREE UP SPACE", overview.ReviewItems));
    data.Sections.push_back(Section("LARGEST FOLDERS", overview.Concentrations));
    data.Sections.push_back(Section("UNUSUALLY LARGE FILES", overview.LargeFiles));
    data.Sections.push_back(Section("SYSTEM-MANAGED SPACE", overview.SystemFiles));
    return data;
}

void ExportScheduledReportData(const TScheduledScanDefinition& definition, TIndexedRootFolder* root,
                               const TSavedScan* referenceScan, const std::string& fileName) {
    // Must come before the cast below, which would turn ssrdNone (0) into -1.
    if (definition.ReportDataKind == ssrdNone)
        throw EArgumentException("A scheduled data export is not selected");
    TScanDataExportOptions options;
    // The export kinds are taken to follow the same order without the none: ssrdFileTree 1 becomes
    // 0, ssrdDuplicates 5 becomes 4. A kind added to one enumeration needs the matching place in
    // the other.
    options.Kind = static_cast<TScanDataExportKind>(definition.ReportDataKind - 1);
    options.Format = definition.ReportDataFormat == ssrfCsv ? defCsv : defXlsx;
    options.FileName = fileName;
    options.SheetName = GetScheduledReportSheetName(definition.ReportDataKind);
    options.Root = root;
    options.ReferenceScan = referenceScan;
    options.TreeSortColumn = fteAllocatedSize;
    options.TreeSortDescending = true;
    if (definition.ReportDataKind == ssrdFileTree) {
        // Eight columns without a reference; with one, the size change comes second, right after
        // the name, making nine.
        options.TreeColumns = {fteName};
        if (referenceScan)
            options.TreeColumns.push_back(fteSizeChange);
        for (TFileTreeExportColumn column :
             {fteSize, fteAllocatedSize, fteFiles, fteFolders, fteModified, fteType, ftePath})
            options.TreeColumns.push_back(column);
    }
    if (definition.ReportDataKind == ssrdDuplicates)
        options.DuplicateMatches = TDuplicateMatches{dmName, dmSize};
    ExportScanData(options, nullptr);
}

void PruneScheduledReports(const std::string& outputDirectory, int32_t keepLast) {
    PruneReportsDirectory(GetScheduledReportsFolder(outputDirectory), keepLast);
}

void WriteScheduledScanReports(const TScheduledScanDefinition& definition, TIndexedRootFolder* root,
                               const TSavedScan* referenceScan, TDateTime stampTime, TDateTime generatedAt,
                               const TScheduledOverviewFunc& calculateOverview,
                               TScheduledScanReportFiles& files) {
    files = {};
    if (!root)
        throw EArgumentException("Scheduled report root is required");
    // Checked before the folder is made, so a schedule without a report leaves no empty Reports
    // folder behind.
    if (!definition.SaveOverviewReport && definition.ReportDataKind == ssrdNone)
        return;
    const std::string folder = GetScheduledReportsFolder(definition.OutputDirectory);
    if (!ForceDirectories(folder))
        RaiseOSError(ERROR_PATH_NOT_FOUND, folder);
    // The working folder and the shown folder are the same here, and no run filter is given.
    WriteScheduledScanReportsIn(folder, folder, definition, root, referenceScan, stampTime, generatedAt,
                                calculateOverview, files);
}

void WriteScheduledScanReportsIn(const std::string& reportsFolder, const std::string& shownReportsFolder,
                                 const TScheduledScanDefinition& definition, TIndexedRootFolder* root,
                                 const TSavedScan* referenceScan, TDateTime stampTime, TDateTime generatedAt,
                                 const TScheduledOverviewFunc& calculateOverview,
                                 TScheduledScanReportFiles& files, const TReportRunFilter& isOthers) {
    // Cleared first, so that a caller who reuses the struct sees no names of an earlier run when
    // this one returns early or throws.
    files = {};
    if (!root)
        throw EArgumentException("Scheduled report root is required");
    if (!definition.SaveOverviewReport && definition.ReportDataKind == ssrdNone)
        return;
    const std::string& folder = reportsFolder;
    // What the run names is the folder's own path; what it writes goes to `folder`.
    auto shown = [&](const std::string& path) {
        // Only the folder is swapped: "work/S-overview.html" shown in "out/Reports" becomes
        // "out/Reports/S-overview.html". An empty name must stay empty, or a report that was not
        // written would get the folder's path.
        return path.empty() ? path : JoinPath(shownReportsFolder, ExtractFileName(path));
    };
    const std::string stamp = FormatReportStamp(stampTime);
    try {
        // At most one of the two branches runs: WritesOverviewReport is false once a data kind is
        // set, even if SaveOverviewReport is true.
        if (definition.WritesOverviewReport()) {
            std::string document;
            {
                const TScanOverviewResult overview = calculateOverview
                                                         ? calculateOverview(root, referenceScan)
                                                         : CalculateScheduledOverview(root, referenceScan);
                document = BuildOverviewReportDocument(
                    BuildScheduledOverviewReportData(root, referenceScan, overview, generatedAt));
            }
            const std::string path = JoinPath(folder, stamp + "-overview.html");
            // Noted before the write, so the handler below knows the path if the write or a later
            // step fails.
            files.OverviewReport = path;
            WriteReportFileAtomically(path, document);
        }
        if (definition.ReportDataKind != ssrdNone) {
            const std::string path =
                JoinPath(folder, stamp + "-" + GetScheduledReportSlug(definition.ReportDataKind) +
                                     (definition.ReportDataFormat == ssrfCsv ? ".csv" : ".xlsx"));
            files.DataExport = path;
            ExportScheduledReportData(definition, root, referenceScan, path);
        }
        // Pruned after the write, so the new run counts among the runs kept. An error here also
        // undoes the run's report.
        PruneReportsDirectory(folder, definition.KeepLast, isOthers);
        // Switched to the shown folder last: the handler deletes by these names and needs the
        // working path until then.
        files.OverviewReport = shown(files.OverviewReport);
        files.DataExport = shown(files.DataExport);
    } catch (...) {
        // Held before the clean-up, because the pruning below may throw and catch an exception of
        // its own; this one is thrown again at the end.
        const std::exception_ptr error = std::current_exception();
        for (const std::string& path : {files.OverviewReport, files.DataExport})
            if (!path.empty())
                DeleteFileByPath(path);
        files = {};
        try {
            // Tried again because the failure may have come before the pruning above was reached.
            PruneReportsDirectory(folder, definition.KeepLast, isOthers);
        } catch (...) {
            // The first error is the one reported.
            LogDiagnostic("ScheduledScan", DescribeException(std::current_exception()));
        }
        std::rethrow_exception(error);
    }
}

} // namespace bh
