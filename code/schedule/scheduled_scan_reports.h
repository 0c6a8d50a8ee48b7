#pragma once
// The report a scheduled run writes beside its results, in the results
// folder's "Reports" folder: the HTML overview report or one data export
// (CSV or XLSX), named by the run's stamp; all or nothing per run, with the
// reports of older runs pruned to the runs kept. The overview's header says
// how many folders the scan could not read.

#include "overview/overview_report.h"
#include "overview/overview_result.h"
#include "overview/scan_data_export.h"
#include "savedscans/saved_scan.h"
#include "savedscans/scheduled_reports.h"
#include "schedule/scheduled_scan_definition.h"

#include <functional>
#include <string>

namespace bh {

class TIndexedRootFolder;

struct TScheduledScanReportFiles {
    std::string OverviewReport;
    std::string DataExport;
};

// The overview of a tree against a saved scan (or none), computed on the
// calling thread with nothing else: no installed applications, no clean-up
// handlers, no exclusions, no cancellation, no progress.
using TScheduledOverviewFunc =
    std::function<TScanOverviewResult(TIndexedRootFolder* root, const TSavedScan* referenceScan)>;

// The overview calculation, in full, with nothing else.
TScanOverviewResult CalculateScheduledOverview(TIndexedRootFolder* root, const TSavedScan* referenceScan);

// What the reports of a data export kind read of the saved scan they compare
// with: the file-tree export reads its entries, the overview only sizes.
TSavedScanContent GetScheduledReferenceContent(TScheduledScanReportDataKind kind);

// "<OutputDirectory>/Reports".
std::string GetScheduledReportsFolder(const std::string& outputDirectory);
// "file-tree" ... "duplicate-files"; "" for ssrdNone. The sheet: "File Tree" ...
std::string GetScheduledReportSlug(TScheduledScanReportDataKind kind);
std::string GetScheduledReportSheetName(TScheduledScanReportDataKind kind);

// Writes the text as UTF-8 with byte-order mark through a temporary file
// that replaces the destination in one step; raises EOSError "Unable to save
// \"<file>\": <reason>".
void WriteReportFileAtomically(const std::string& fileName, const std::string& text);

TOverviewReportData BuildScheduledOverviewReportData(TIndexedRootFolder* root,
                                                     const TSavedScan* referenceScan,
                                                     const TScanOverviewResult& overview,
                                                     TDateTime generatedAt);
// The export of the definition's kind and format to FileName.
void ExportScheduledReportData(const TScheduledScanDefinition& definition, TIndexedRootFolder* root,
                               const TSavedScan* referenceScan, const std::string& fileName);

// Writes the definition's report (if any) for a run stamped StampTime (UTC)
// and prunes the reports folder to KeepLast runs. On a failure the run's
// files are removed, the folder pruned again, and the error raised. An empty
// CalculateOverview is CalculateScheduledOverview.
void WriteScheduledScanReports(const TScheduledScanDefinition& definition, TIndexedRootFolder* root,
                               const TSavedScan* referenceScan, TDateTime stampTime, TDateTime generatedAt,
                               const TScheduledOverviewFunc& calculateOverview,
                               TScheduledScanReportFiles& files);

// The same in the existing folder ReportsFolder, naming the files as lying in
// ShownReportsFolder; the pruning leaves the runs `isOthers` names.
void WriteScheduledScanReportsIn(const std::string& reportsFolder, const std::string& shownReportsFolder,
                                 const TScheduledScanDefinition& definition, TIndexedRootFolder* root,
                                 const TSavedScan* referenceScan, TDateTime stampTime, TDateTime generatedAt,
                                 const TScheduledOverviewFunc& calculateOverview,
                                 TScheduledScanReportFiles& files, const TReportRunFilter& isOthers = {});

void PruneScheduledReports(const std::string& outputDirectory, int32_t keepLast);

} // namespace bh
