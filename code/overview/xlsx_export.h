#pragma once
// A row source as an XLSX workbook of our own making: the worksheets are
// written as SpreadsheetML text into a private working folder beside the
// file, the fixed parts are built in memory, and everything is packed with
// the platform's ZIP writer. A sheet holds the header and at most 1,048,575
// data rows; further rows go on further sheets, each repeating the header.

#include "foundation/progress_callback.h"
#include "overview/export_row_source.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// The spreadsheet's rows per sheet, the header included.
constexpr int64_t kXlsxMaxSheetRows = 1'048'576;

struct TXlsxExportSettings {
    // Data rows per sheet below the header.
    int64_t DataRowsPerSheet = kXlsxMaxSheetRows - 1;
    // Level 1 packs such XML to about a tenth at nearly twice the speed of level 6.
    uint32_t DeflateLevel = 1;
};

// Writes the workbook into the existing file FileName (replacing it once the
// archive is complete). Raises EAbort "Export cancelled" when the progress
// reports a cancel (before a row, or while packing), and what writing
// raises; the working folder goes in every case.
void WriteXlsxExport(const std::string& fileName, const std::string& sheetName, IExportRowSource& source,
                     const IProgressCallbackPtr& progress, const TXlsxExportSettings& settings = {});

// The name of sheet K (from 1): the base, from the second sheet on followed
// by " " and K, within the spreadsheet's 31 characters. The base is cut so
// that the number always fits; characters a sheet name may not hold become
// "_", as does an apostrophe at either end; an empty base is "Sheet".
std::string XlsxSheetName(const std::string& base, int k);

// The fixed parts, without the byte-order mark the package puts in front.
std::string XlsxContentTypesPart(int sheetCount);
std::string XlsxPackageRelationshipsPart();
std::string XlsxWorkbookPart(const std::string& sheetName, int sheetCount);
std::string XlsxWorkbookRelationshipsPart(int sheetCount);
std::string XlsxStylesPart();

// One data cell in the column of those letters and the row of that number.
void AppendXlsxCell(std::string& out, const TExportCell& cell, std::string_view column, std::string_view row);

} // namespace bh
