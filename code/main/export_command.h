#pragma once
// The rules of the main window's data export that need no window: the
// kind's words, the proposed file name, the extension the chosen format
// gives the name, and the folder tree's columns as the export writes them.

#include "overview/scan_data_export.h"
#include "platform/file_time.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bh {

// "file tree", "largest files", "newest files", "recently modified files", "duplicate files".
const char* ExportKindName(TScanDataExportKind kind);
// "File Tree", "Largest Files", "Newest Files", "Recently Modified", "Duplicate Files".
const char* ExportSheetName(TScanDataExportKind kind);
// The usage counter an export of the kind adds to; null for the file tree.
const char* ExportUsageCounter(TScanDataExportKind kind);

// What the duplicates' export says when it found none and wrote nothing:
// "No duplicates in <folder>" (the path as it is drawn), and the online-only
// files the search left out.
std::string NoDuplicatesToExportMessage(const std::string& folder, int32_t skippedOnlineOnlyFileCount);

// "Brenhavel <kind name> yyyy-mm-dd hh-nn-ss.xlsx".
std::string ProposedExportFileName(TScanDataExportKind kind, const TSystemTime& now);

// The name with the format's extension (".csv" or ".xlsx"): an extension
// that differs from it, compared without regard to case, is replaced (a
// name without one gets it); `changed` tells whether the name changed.
std::string ApplyExportExtension(const std::string& fileName, TScanDataExportFormat format, bool& changed);

// A folder-tree column as the export names it: 1 to 11 map to themselves,
// everything else (0, none) to the name.
TFileTreeExportColumn ExportTreeColumnOf(int32_t column);

// The columns the file-tree export writes: the visible columns in their
// display order (column, visible) from left to right, then the path when it
// is not among them.
std::vector<TFileTreeExportColumn>
ExportTreeColumns(const std::vector<std::pair<int32_t, bool>>& displayOrder);

} // namespace bh
