#pragma once
// The export of scan data to a workbook or CSV file: what is exported, how,
// and the exporter's signature. The main window's export command fills the
// options; the exporter writes the rows.

#include "foundation/progress_callback.h"
#include "scan/duplicate_match.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

class TIndexedFolder;
class TSavedScan;

enum TScanDataExportKind : uint8_t {
    dekFileTree,
    dekLargestFiles,
    dekNewestFiles,
    dekModifiedFiles,
    dekDuplicates
};

enum TScanDataExportFormat : uint8_t { defCsv, defXlsx };

// The folder tree's columns, in the tree's order.
enum TFileTreeExportColumn : uint8_t {
    fteName = 0,
    fteSizeChange = 1,
    fteSize = 2,
    fteAllocatedSize = 3,
    fteFiles = 4,
    fteFolders = 5,
    ftePercentOfParent = 6,
    fteCreated = 7,
    fteModified = 8,
    fteAccessed = 9,
    fteType = 10,
    ftePath = 11,
};

// What an export that finds no rows to list does: writes the header row
// alone (a report that is always there) or writes no file at all.
enum class TEmptyExport : uint8_t { WriteHeaders, WriteNothing };

struct TScanDataExportOptions {
    TScanDataExportKind Kind = dekFileTree;
    TScanDataExportFormat Format = defXlsx;
    std::string FileName;
    std::string SheetName;
    TIndexedFolder* Root = nullptr;
    const TSavedScan* ReferenceScan = nullptr; // the comparison reference, if any
    std::vector<TFileTreeExportColumn> TreeColumns;
    TFileTreeExportColumn TreeSortColumn = fteName;
    bool TreeSortDescending = false;
    bool DifferenceView = false;
    bool HideFilteredTreeEntries = false;
    TDuplicateMatches DuplicateMatches;
    std::string DuplicateFileMask;
    TEmptyExport WhenEmpty = TEmptyExport::WriteHeaders;
};

enum class TScanDataExportOutcome : uint8_t { Written, NothingToWrite };

struct TScanDataExportResult {
    TScanDataExportOutcome Outcome = TScanDataExportOutcome::Written;
    int32_t SkippedOnlineOnlyFileCount = 0; // online-only files the duplicate search left out
};

// Writes the rows of Options.Kind below Options.Root to a temporary file
// beside Options.FileName and moves it onto that name at the end, unless
// there are no rows and Options.WhenEmpty says to write nothing: then no
// file is left behind and a file of that name stays as it was
// (NothingToWrite).
// Raises EAbort "Export cancelled" when Progress reports a cancellation, and
// another exception when the export fails; a cancelled or failed export
// leaves no file behind.
using TScanDataExportFunc = std::function<TScanDataExportResult(const TScanDataExportOptions& options,
                                                                const IProgressCallbackPtr& progress)>;

// The exporter: CSV or XLSX as Options.Format says. The temporary file is
// created privately in the target's folder and, once complete, replaces the
// target in one rename; the finished file keeps a replaced file's
// permissions, else it gets 0666 less the umask. Raises EArgumentException
// "Export root is required" without a root.
TScanDataExportResult ExportScanData(const TScanDataExportOptions& options,
                                     const IProgressCallbackPtr& progress);

} // namespace bh
