#pragma once
// A row source as a CSV file: UTF-8 with the byte-order mark, the column
// captions first, fields joined by "," and every line ended by CR LF.

#include "foundation/progress_callback.h"
#include "overview/export_row_source.h"

#include <string>

namespace bh {

// Writes into the existing file FileName, emptied first. Raises EAbort
// "Export cancelled" when the progress reports a cancel before a row, and
// what writing raises.
void WriteCsvExport(const std::string& fileName, IExportRowSource& source,
                    const IProgressCallbackPtr& progress);

// One field: a quoted text, bare numbers (a percent times 100), a date as
// "yyyy-mm-dd hh:nn:ss" with `TimeSeparator` for each ":", or nothing for no date.
void AppendCsvCell(std::string& out, const TExportCell& cell, const std::string& timeSeparator);

} // namespace bh
