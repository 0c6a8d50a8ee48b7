#pragma once
// The rows of a source on their way to a writer, one at a time: neither
// side holds more than one row.

#include "foundation/progress_callback.h"
#include "overview/export_row_source.h"

#include <functional>
#include <vector>

namespace bh {

using TExportRowWriteProc = std::function<void(const std::vector<TExportCell>& row)>;

// Hands every row of the source, in order, to `Write`. Before each row it
// checks the progress and raises EAbort "Export cancelled" on a cancel.
void StreamRows(IExportRowSource& source, const IProgressCallbackPtr& progress,
                const TExportRowWriteProc& write);

} // namespace bh
