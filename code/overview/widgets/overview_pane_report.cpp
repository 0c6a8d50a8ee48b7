// The overview pane's HTML report: the record filled from what the pane
// shows, and the header's export through the report's save flow.

#include "foundation/diagnostic_log.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "platform/exceptions.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/path_picker.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QLabel>

namespace bh {

namespace {

std::string LabelText(const QLabel* label) {
    return label->text().toStdString();
}

// "HTML report (*.html)|*.html" names the filter before its bar.
std::string FilterName(const std::string& filter) {
    // Without a bar, find gives npos and the whole text is returned.
    return filter.substr(0, filter.find('|'));
}

} // namespace

// Reads the labels, the sections and the content's state without changing them. An update still
// pending for a section takes precedence over what that section shows.
TOverviewReportData TScanOverviewPane::BuildReportData() const {
    TOverviewReportData data;
    // The label may show a shortened title; the report takes the full one.
    data.Title = fTitleLabel->GetFullText().toStdString();
    data.UsageText = LabelText(fUsageLabel);
    data.ChangeText = LabelText(fChangeLabel);
    data.SavingsText = LabelText(fSavingsLabel);
    if (!fCompareCombo->isHidden())
        data.ComparisonText = fCompareCombo->currentText().toStdString();
    data.GeneratedAt = NowLocal();
    const TOverviewPresentationState& state = fContent->State();
    const bool searching = !fSearchQuery.empty();
    for (const TOverviewSection* section : SectionsInDisplayOrder(fSections)) {
        const bool changed = section == fSections.Changed;
        TOverviewReportSection out;
        out.Title = section->GetTitle();
        // Every row, not what the search or the paging leaves on screen.
        if (section->IsShowingStatus()) {
            // A section that shows a status may still hold rows, so both go into the report.
            out.StatusText = section->GetStatusText();
            out.Entries = section->GetSourceEntries();
        } else if (changed) {
            // The changed rows are built from the state rather than taken from the section. The
            // full number of entries is passed so that no display limit shortens the list.
            out.Entries =
                fContent->BuildChangedDisplayEntries(static_cast<int32_t>(state.ChangedEntries.size()));
        } else {
            out.Entries = section->GetSourceEntries();
        }
        const TOverviewPendingUpdate& pending = section->GetPendingUpdate();
        // Overwrites title, status and rows set above. A pending status replaces the rows
        // altogether, so they are cleared; for the changed section the rows again come from the
        // state.
        if (pending.Kind != opukNone) {
            out.Title = pending.Title;
            out.StatusText = pending.MessageText;
            if (pending.Kind == opukStatus)
                out.Entries.clear();
            else if (changed)
                out.Entries =
                    fContent->BuildChangedDisplayEntries(static_cast<int32_t>(state.ChangedEntries.size()));
            else
                out.Entries = pending.Entries;
        }
        out.Expanded = !section->GetCollapsed();
        // A search can hide a section that still has content. Since the report carries every row,
        // such a section counts as visible while a search is on.
        out.Visible =
            section->IsSectionVisible() ||
            (searching && (!out.Entries.empty() || !out.StatusText.empty() || pending.Kind != opukNone));
        data.Sections.push_back(std::move(out));
    }
    return data;
}

// The service, when set, takes the place of the file dialog. The callback is moved into whichever
// of the two runs, so it must not be used here afterwards.
void TScanOverviewPane::AskReportFileName(const TOverviewReportSaveDialog& dialog,
                                          std::function<void(const std::string& fileName)> chosen) {
    if (fServices.AskReportFileName) {
        fServices.AskReportFileName(dialog, std::move(chosen));
        return;
    }
    PickPath(this,
             {.Mode = TPathPickerMode::SaveFile,
              .Title = dialog.Title,
              .InitialFolder = dialog.InitialFolder,
              .FileName = dialog.FileName,
              .NameFilters = {FilterName(dialog.Filter)},
              .DefaultSuffix = dialog.DefaultExtension},
             [chosen = std::move(chosen)](const TPickedPath& picked) { chosen(picked.Path); });
}

// The check covers calls that do not come from a click on the button, which a disabled button
// would not stop.
void TScanOverviewPane::ExportReport() {
    if (!fExportButton->isEnabled())
        return;
    try {
        // The bh:: is needed: inside this method the plain name would find the method itself. The
        // data is collected before a file name is asked for, so the report shows the pane as it
        // was at that moment. The callbacks hold this, so the pane has to outlive them.
        bh::ExportReport(BuildReportData(),
                         {.Owner = WindowHandleOf(this),
                          .AskFileName =
                              [this](const TOverviewReportSaveDialog& dialog,
                                     std::function<void(const std::string& fileName)> chosen) {
                                  AskReportFileName(dialog, std::move(chosen));
                              },
                          .Write =
                              [this](const std::string& fileName, std::function<TDiskWait::TAnswer()> write) {
                                  // The write is not run here but handed to fReportWait together
                                  // with the file name.
                                  fReportWait.Ask(fileName, std::move(write));
                              },
                          .OpenReport = fServices.OpenReport});
    } catch (...) {
        LogDiagnostic("ScanOverview",
                      "Could not export the overview report: " + DescribeException(std::current_exception()));
    }
}

} // namespace bh
