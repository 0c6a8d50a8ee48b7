#include "overview/export_row_stream.h"

#include "platform/exceptions.h"

namespace bh {

// One thread on purpose: handing rows to a second thread to write cost more
// than it saved, as every cell then travels between processor caches.
void StreamRows(IExportRowSource& source, const IProgressCallbackPtr& progress,
                const TExportRowWriteProc& write) {
    std::vector<TExportCell> row;
    while (source.MoveNext(row)) {
        if (IsCancelled(progress))
            throw EAbort("Export cancelled");
        write(row);
    }
}

} // namespace bh
