#include "overview/overview_report_export.h"

#include "foundation/diagnostic_log.h"
#include "overview/export_file_writer.h"
#include "overview/export_temporary_file.h"
#include "platform/desktop_shell.h"
#include "platform/exceptions.h"
#include "platform/known_folders.h"
#include "platform/locale_format.h"

namespace bh {

namespace {

void ShowBox(TWindowHandle owner, const std::string& caption, const std::string& text, TMessageBoxIcon icon) {
    TMessageBoxRequest request;
    request.Owner = owner;
    request.Caption = caption;
    request.Text = text;
    request.Icon = icon;
    if (IUserInteractionPtr interaction = GetUserInteraction())
        interaction->ShowMessageBox(request);
}

void WriteReport(const TOverviewReportData& data, const std::string& fileName) {
    TExportTemporaryFile temp(fileName);
    {
        TExportFileWriter writer(temp.GetPath(), TFileMode::OpenRewrite, TExportFileUse::Published);
        writer.Append(BuildOverviewReportDocument(data));
        writer.Close();
    }
    temp.Publish();
}

} // namespace

TOverviewReportOutcome ExportReport(const TOverviewReportData& data, const TOverviewReportExport& target) {
    TOverviewReportSaveDialog dialog;
    dialog.Title = "Export overview report";
    dialog.DefaultExtension = "html";
    dialog.Filter = "HTML report (*.html)|*.html";
    dialog.FileName =
        "Brenhavel overview " + FormatSystemTime("%Y-%m-%d %H-%M-%S", NowLocalSystemTime()) + ".html";
    dialog.InitialFolder = GetDocumentsFolder();
    std::string fileName;
    if (!target.AskFileName || !target.AskFileName(dialog, fileName) || fileName.empty())
        return TOverviewReportOutcome::Cancelled;
    try {
        WriteReport(data, fileName);
    } catch (const std::exception& e) {
        LogDiagnostic("ScanOverview", "Overview report not saved. File=\"" + fileName + "\"; Error=\"" +
                                          DescribeException(std::current_exception()) + "\"");
        ShowBox(target.Owner, "Error",
                std::string("The overview report could not be saved.\r\n\r\n") + e.what(), mbiError);
        return TOverviewReportOutcome::NotSaved;
    }
    const DWORD opened =
        target.OpenReport ? target.OpenReport(fileName) : OpenWithDefaultApplication(fileName);
    if (opened != ERROR_SUCCESS) {
        ShowBox(target.Owner, "Information",
                "The overview report was saved, but it could not be opened.\r\n\r\n" + fileName,
                mbiInformation);
        return TOverviewReportOutcome::SavedNotOpened;
    }
    return TOverviewReportOutcome::Opened;
}

} // namespace bh
