#pragma once
// The pane's "export report": the save dialog, the document written in one
// step over the chosen file, and the saved report opened in the desktop's
// application for HTML. Runs on the UI thread; the pane fills the record
// from what it shows and hands over its save dialog.

#include "foundation/user_interaction.h"
#include "overview/overview_report.h"
#include "platform/win32_error.h"

#include <functional>
#include <string>

namespace bh {

// What the save dialog shows: it asks before overwriting a file, needs an
// existing folder and may be resized.
struct TOverviewReportSaveDialog {
    std::string Title{};            // "Export overview report"
    std::string DefaultExtension{}; // "html"
    std::string Filter{};           // "HTML report (*.html)|*.html", index 1
    std::string FileName{};         // "Brenhavel overview yyyy-mm-dd hh-nn-ss.html"
    std::string InitialFolder{};    // the user's Documents folder, or none
};

// True with the chosen file; false when the user cancelled.
using TOverviewReportSaveDialogFunc =
    std::function<bool(const TOverviewReportSaveDialog& dialog, std::string& fileName)>;
// Opens the saved report; the Win32 code of a failure.
using TOpenReportFunc = std::function<DWORD(const std::string& fileName)>;

struct TOverviewReportExport {
    TWindowHandle Owner = 0; // of the message boxes
    TOverviewReportSaveDialogFunc AskFileName{};
    TOpenReportFunc OpenReport{}; // none: the desktop's application (xdg-open)
};

enum class TOverviewReportOutcome : uint8_t { Cancelled, NotSaved, Opened, SavedNotOpened };

// Asks for the file, writes the report (UTF-8 with the byte-order mark)
// into a temporary file beside it that then replaces it, and opens it. A
// failed write says "The overview report could not be saved." with the
// reason and leaves the chosen file as it was; a report that cannot be
// opened says so with its name.
TOverviewReportOutcome ExportReport(const TOverviewReportData& data, const TOverviewReportExport& target);

} // namespace bh
