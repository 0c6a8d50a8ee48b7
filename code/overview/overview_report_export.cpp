/*
 * Saves the overview report in steps that each start from the answer to the one before: the dialog
 * gives a file name, the write runs and hands back a follow-up, and the follow-up shows any
 * message, opens the report and tells the caller. The steps may run after ExportReport() has
 * returned, so each holds its own copies of what it needs.
 */
#include "overview/overview_report_export.h"

#include "foundation/diagnostic_log.h"
#include "overview/export_file_writer.h"
#include "overview/export_temporary_file.h"
#include "platform/desktop_shell.h"
#include "platform/exceptions.h"
#include "platform/known_folders.h"
#include "platform/locale_format.h"

#include <optional>

namespace bh {

namespace {

void ShowBox(TWindowHandle owner, const std::string& caption, const std::string& text, TMessageBoxIcon icon) {
    TMessageBoxRequest request;
    request.Owner = owner;
    request.Caption = caption;
    request.Text = text;
    request.Icon = icon;
    // Without a registered interaction the message is dropped and the export goes on.
    if (IUserInteractionPtr interaction = GetUserInteraction())
        interaction->ShowMessageBox(request);
}

void WriteReport(const TOverviewReportData& data, const std::string& fileName) {
    TExportTemporaryFile temp(fileName);
    {
        // The inner block ends the writer's life before Publish(), so the file is closed by the
        // time it takes the chosen name. An exception on the way skips Publish().
        TExportFileWriter writer(temp.GetPath(), TFileMode::OpenRewrite, TExportFileUse::Published);
        writer.Append(BuildOverviewReportDocument(data));
        writer.Close();
    }
    temp.Publish();
}

} // namespace

void ExportReport(const TOverviewReportData& data, const TOverviewReportExport& target,
                  std::function<void(TOverviewReportOutcome outcome)> ended) {
    TOverviewReportSaveDialog dialog;
    dialog.Title = "Export overview report";
    dialog.DefaultExtension = "html";
    dialog.Filter = "HTML report (*.html)|*.html";
    // The time is written with hyphens because Windows file names can't hold colons.
    dialog.FileName =
        "Brenhavel overview " + FormatSystemTime("%Y-%m-%d %H-%M-%S", NowLocalSystemTime()) + ".html";
    dialog.InitialFolder = GetDocumentsFolder();
    if (!target.AskFileName)
        return;
    target.AskFileName(dialog, [data, target, ended](const std::string& fileName) {
        if (fileName.empty())
            return;
        // Off the UI thread when the target says where: the chosen file may lie on a mount that does not
        // answer.
        auto write = [data, target, ended, fileName]() -> std::function<void()> {
            // Carries a failure as text from the write to the follow-up, since message boxes
            // belong on the UI thread.
            std::optional<std::string> error;
            try {
                WriteReport(data, fileName);
            } catch (const std::exception& e) {
                LogDiagnostic("ScanOverview", "Overview report not saved. File=\"" + fileName +
                                                  "\"; Error=\"" +
                                                  DescribeException(std::current_exception()) + "\"");
                error = e.what();
            }
            // The error is checked first, so a report that failed to save is never opened.
            return [target, ended, fileName, error] {
                TOverviewReportOutcome outcome = TOverviewReportOutcome::Opened;
                if (error) {
                    ShowBox(target.Owner, "Error", "The overview report could not be saved.\r\n\r\n" + *error,
                            mbiError);
                    outcome = TOverviewReportOutcome::NotSaved;
                } else if ((target.OpenReport ? target.OpenReport(fileName)
                                              : OpenWithDefaultApplication(fileName)) != ERROR_SUCCESS) {
                    ShowBox(target.Owner, "Information",
                            "The overview report was saved, but it could not be opened.\r\n\r\n" + fileName,
                            mbiInformation);
                    outcome = TOverviewReportOutcome::SavedNotOpened;
                }
                // The callback is optional and comes last, after the message box call.
                if (ended)
                    ended(outcome);
            };
        };
        if (target.Write)
            target.Write(fileName, std::move(write));
        else
            write()();
    });
}

} // namespace bh
