#include "overview/export_row_stream.h"

#include "platform/exceptions.h"

namespace bh {

// One thread on purpose: handing rows to a second thread to write cost more
// than it saved, as every cell then travels between processor caches.
void StreamRows(IExportRowSource& Source, const IProgressCallbackPtr& Progress,
                const TExportRowWriteProc& Write) {
    std::vector<TExportCell> row;
    while (Source.MoveNext(row)) {
        if (IsCancelled(Progress))
            throw EAbort("Export cancelled");
        Write(row);
    }
}

} // namespace bh
