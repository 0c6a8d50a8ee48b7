#pragma once
// The pane's "export report": the save dialog, the document written in one
// step over the chosen file, and the saved report opened in the desktop's
// application for HTML. Runs on the UI thread and goes on from the answers
// of the dialog and of the write; the pane fills the record from what it
// shows and hands over its save dialog and the place of the write.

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

// Opens the dialog and returns at once; chosen(fileName) follows once the
// user chose a file, never when cancelled.
using TOverviewReportSaveDialogFunc = std::function<void(
    const TOverviewReportSaveDialog& dialog, std::function<void(const std::string& fileName)> chosen)>;
// Runs write() where a disk that does not answer holds no window, then on
// the UI thread what it gave back (TDiskWait::Ask).
using TOverviewReportWriteFunc =
    std::function<void(const std::string& fileName, std::function<std::function<void()>()> write)>;
// Opens the saved report; the Win32 code of a failure.
using TOpenReportFunc = std::function<DWORD(const std::string& fileName)>;

struct TOverviewReportExport {
    TWindowHandle Owner = 0; // of the message boxes
    TOverviewReportSaveDialogFunc AskFileName{};
    TOverviewReportWriteFunc Write{}; // none: written at once, on this thread
    TOpenReportFunc OpenReport{};     // none: the desktop's application (xdg-open)
};

enum class TOverviewReportOutcome : uint8_t { NotSaved, Opened, SavedNotOpened };

// Asks for the file and returns; once one was chosen, writes the report
// (UTF-8 with the byte-order mark) into a temporary file beside it that then
// replaces it, opens it, and tells ended(outcome). A failed write says "The
// overview report could not be saved." with the reason and leaves the chosen
// file as it was; a report that cannot be opened says so with its name. A
// cancelled dialog ends nothing.
void ExportReport(const TOverviewReportData& data, const TOverviewReportExport& target,
                  std::function<void(TOverviewReportOutcome outcome)> ended = {});

} // namespace bh
