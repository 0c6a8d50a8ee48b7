/*
 * Measures what a clean-up of the temporary folder and of the Trash would free, and formats the
 * two menu headers that show it. The measurement reads the entries held by processes once and uses
 * that one reading for both places. Temporary-folder figures are stored only after a complete,
 * uncancelled walk, and the Trash is queried after them. A reader should look at Cancelled and
 * ErrorMessage first, and at RecycleBinKnown before using the Trash figures.
 */
#include "cleanup/temp_folder_totals.h"

#include "cleanup/temp_folder_cleanup.h"
#include "fileops/recycle_bin.h"
#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "platform/exceptions.h"
#include "platform/win32_error.h"

#include <cstring>
#include <fmt/format.h>

namespace bh {

// Repeating a call with the same flag changes nothing. Removal cuts by length: "Trash -
// refreshing..." has 21 characters and the suffix 16, so the first 5, "Trash", remain.
std::string SetRefreshingSuffix(const std::string& caption, bool refreshing) {
    const size_t suffixLength = std::strlen(kRefreshingSuffix);
    const bool hasSuffix = caption.size() >= suffixLength && caption.ends_with(kRefreshingSuffix);
    if (refreshing)
        return hasSuffix ? caption : caption + kRefreshingSuffix;
    return hasSuffix ? caption.substr(0, caption.size() - suffixLength) : caption;
}

std::string FormatTrashHeader(int64_t size, int64_t items, int64_t heldItems) {
    // An item of the Trash is a file or a whole folder.
    return fmt::format("Trash ({}, {}{})", FormatByteSize(size), FormatCountOf(items, "item", "items"),
                       heldItems > 0 ? "; " + FormatHeldTempItems(heldItems) : std::string());
}

// The verb is part of the singular and plural forms, which is how the count and its verb agree.
// Both headers add this text only for a count above zero.
std::string FormatHeldTempItems(int64_t heldItems) {
    return FormatCountOf(heldItems, "in use stays", "in use stay");
}

std::string FormatTempFolderHeader(int64_t size, int64_t files, int64_t heldItems) {
    return fmt::format("Temp folder ({}, {}{})", FormatByteSize(size), FormatCountOf(files, "file", "files"),
                       heldItems > 0 ? "; " + FormatHeldTempItems(heldItems) : std::string());
}

TTempFolderTotalsResult MeasureTempFolderTotals(const TTempFolderTotalsRequest& request) {
    TTempFolderTotalsResult result;
    // An empty cancel function is allowed and counts as never cancelled; calling it directly would
    // throw.
    auto cancelled = [&request] { return request.IsCancelled && request.IsCancelled(); };
    try {
        if (!cancelled()) {
            // Held entries are read before anything is selected, since both the selection and the
            // Trash query need them to set apart what is in use.
            const THeldEntries held = ReadProcessHeldEntries(request.IsCancelled, request.ProcRoot);
            const TTempCleanupSelection selection =
                SelectTempCleanupItems(request.TempFolder, request.Uid, held, request.IsCancelled);
            const TTempFolderTotals totals = MeasureTempCleanupItems(selection, request.IsCancelled);
            result.Cancelled = totals.Cancelled;
            if (!totals.Cancelled && !cancelled()) {
                result.TempSize = totals.Size;
                result.TempFiles = totals.Files;
                result.TempHeld = selection.HeldCount;
                TTrashUsage trash;
                const HRESULT query = request.QueryTrash
                                          ? request.QueryTrash(held, trash, request.IsCancelled)
                                          : QueryRecycleBin("", held, trash, request.IsCancelled);
                // An HRESULT is negative on failure. The figures below are copied either way, so
                // only this flag tells an empty Trash from one that could not be read.
                result.RecycleBinKnown = query >= 0;
                result.RecycleBinSize = trash.Size;
                result.RecycleBinItems = trash.NumItems;
                result.RecycleBinHeld = trash.HeldItems;
                if (!result.RecycleBinKnown && !cancelled())
                    LogDiagnostic("TempFolderScan", fmt::format("Recycle Bin query failed (0x{:08X}).",
                                                                static_cast<uint32_t>(query)));
            }
        }
    } catch (...) {
        // The work runs on a worker thread, where an exception that escaped would end the program;
        // here it becomes text in the result. Fields filled before the exception keep their
        // values.
        result.ErrorMessage = DescribeException(std::current_exception());
        LogDiagnostic("TempFolderScan", result.ErrorMessage);
    }
    // Asked once more because a cancel can arrive during the Trash query, after the temporary
    // folder's figures were stored.
    result.Cancelled = result.Cancelled || cancelled();
    return result;
}

} // namespace bh
