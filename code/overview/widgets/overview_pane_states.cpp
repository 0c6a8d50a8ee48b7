// The overview pane's lines and states as the window sets them: the title,
// usage, change and savings lines, the empty message, the "Compared to:"
// list and its loading states, the header buttons, the status at the right
// of the header, the rating link and the search.

#include "foundation/size_format.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_search.h"
#include "overview/widgets/overview_section.h"
#include "overview/widgets/overview_section_titles.h"
#include "platform/locale_format.h"
#include "platform/text.h"
#include "savedscans/comparison_captions.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/elided_label.h"

#include <QLabel>
#include <QLineEdit>
#include <fmt/format.h>

namespace bh {

namespace {

// Used both as the status text in the header and as the refresh button's hint while it is busy.
constexpr const char* kRefreshingOverview = "Refreshing overview...";
constexpr const char* kRefreshHint =
    "Refresh overview and installed application information.\r\nThis does not rescan the drive.";

// Qt breaks lines at LF; the texts are written with CR LF.
QString DisplayText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

} // namespace

void TScanOverviewPane::SetTitle(const std::string& text) {
    const QString shown = QString::fromStdString(ToDisplayName(text));
    // A long root is shortened in the middle of its path; " overview" stays.
    fTitleLabel->SetFullText(shown, Qt::ElideMiddle, QStringLiteral(" overview"));
    // The tooltip has the whole title, which the label may show shortened.
    fTitleLabel->setToolTip(shown);
}

void TScanOverviewPane::SetUsageText(const std::string& text) {
    fUsageLabel->setText(DisplayText(text));
}

// Sets text and hint as a pair: an empty hint removes the old one. A caller that wants to keep it
// reads it back from the label first, or uses ShowChangeLine. An empty text hides the label.
void TScanOverviewPane::SetChangeText(const std::string& text, const std::string& hint) {
    fChangeLabel->setText(DisplayText(text));
    fChangeLabel->setToolTip(DisplayText(hint));
    fChangeLabel->setVisible(!text.empty());
}

// Changes the line without its hint, as CancelOverviewRefresh needs when it puts the last caption
// back.
void TScanOverviewPane::ShowChangeLine(const std::string& text) {
    fChangeLabel->setText(DisplayText(text));
    fChangeLabel->setVisible(!text.empty());
}

void TScanOverviewPane::SetCompareRowVisible(bool visible) {
    fCompareLabel->setVisible(visible);
    fCompareCombo->setVisible(visible);
    fManageScansButton->setVisible(visible);
}

// The message is stored and not written straight to the label, because a search may be using the
// label; the stored text comes back when the search ends.
void TScanOverviewPane::SetEmptyMessage(const std::string& text, bool visible) {
    fEmptyMessage = text;
    fEmptyMessageVisible = visible;
    UpdateEmptyLabel();
}

void TScanOverviewPane::HideEmptyMessage() {
    // The text goes back to the waiting message as well, so no earlier message, such as that of a
    // cancelled scan, is left in store.
    SetEmptyMessage(kOverviewWaitingMessage, false);
}

void TScanOverviewPane::UpdateEmptyLabel() {
    // A search takes the label over whatever the stored message says, and shows it only when no
    // section has a row. The text quoted is what was typed, trimmed, and not the normalized query.
    if (!fSearchQuery.empty()) {
        const std::string typed = Trim(fSearchEdit->text().toStdString());
        fEmptyLabel->setText(QString::fromStdString(fmt::format("No overview items match \"{}\".", typed)));
        fEmptyLabel->setVisible(!HasVisibleEntries());
        return;
    }
    fEmptyLabel->setText(QString::fromStdString(fEmptyMessage));
    fEmptyLabel->setVisible(fEmptyMessageVisible);
}

void TScanOverviewPane::ForgetRefreshScrollPosition() {
    fRefreshScrollPositionValid = false;
}

// Position and validity are set together. The position counts only while the flag is true, so
// forgetting needs to clear only the flag.
void TScanOverviewPane::RememberRefreshScrollPosition() {
    fRefreshScrollPosition = GetScrollPosition();
    fRefreshScrollPositionValid = true;
}

void TScanOverviewPane::RestoreRefreshScrollPosition() {
    // The flag stays set, so the position can be restored several times during one refresh, until
    // ForgetRefreshScrollPosition is called.
    if (fRefreshScrollPositionValid)
        ScrollTo(fRefreshScrollPosition);
}

void TScanOverviewPane::SetAllProgressApplied(bool applied) {
    fCleanupProgressApplied = applied;
    fReviewProgressApplied = applied;
    fInstalledAppsProgressApplied = applied;
    fFolderAndFileProgressApplied = applied;
}

// ---- The "Compared to:" list -------------------------------------------------------------

void TScanOverviewPane::PopulateComparisons(const std::vector<TScanHeader>& headers,
                                            const std::string& selectedFileName) {
    // Clearing and filling a combo box makes Qt report index changes; while this flag is set they
    // do not come from the user.
    fPopulatingChoices = true;
    fCompareCombo->setUpdatesEnabled(false);
    fCompareCombo->clear();
    fChoices.clear();
    fCompareCombo->addItem(QStringLiteral("No comparison"));
    // fChoices runs parallel to the list: the entry at an index is the file name of the item
    // there, and index 0, "No comparison", has an empty name. Each addItem therefore needs its
    // push to fChoices.
    fChoices.emplace_back();
    // Stays 0 if the wanted file is empty or no longer listed. If the second header matches,
    // fChoices then holds three names and the selection becomes 2.
    int selected = 0;
    for (const TScanHeader& header : headers) {
        fCompareCombo->addItem(QString::fromStdString(ComparisonChoiceCaption(header)));
        fChoices.push_back(header.FileName);
        // Saved-scan files are named as the file system names them: case counts.
        if (!selectedFileName.empty() && header.FileName == selectedFileName)
            selected = static_cast<int>(fChoices.size()) - 1;
    }
    fCompareCombo->setCurrentIndex(selected);
    fCompareCombo->setUpdatesEnabled(true);
    fPopulatingChoices = false;
}

// Returns a copy whose first name is the empty one of "No comparison", so the positions match
// those in the list.
std::vector<std::string> TScanOverviewPane::ListedFileNames() const {
    return fChoices;
}

// Switches the loading state. Turning it on writes the waiting texts; turning it off only frees
// the controls and leaves the change line and the section to whoever has the result.
void TScanOverviewPane::SetComparisonLoading(bool loading) {
    fComparisonLoading = loading;
    UpdateNavigationEnabled();
    if (loading)
        fContent->State().ComparisonRefreshPending = false;
    UpdateCompareEnabled();
    if (loading) {
        HideEmptyMessage();
        // The hint is handed back unchanged, so an error set just before by
        // SetOverviewRefreshError stays readable.
        SetChangeText("Loading comparison...", fChangeLabel->toolTip().toStdString());
        fSections.Changed->SetStatus(kWhatChangedTitle, "Loading saved scan...", true);
        LayoutSections();
    }
    LayoutHeader();
}

void TScanOverviewPane::SetComparisonChoicesLoading(bool loading) {
    fComparisonChoicesLoading = loading;
    UpdateCompareEnabled();
}

void TScanOverviewPane::UpdateCompareEnabled() {
    // The two loads begin and end independently; the list opens only when both are over.
    fCompareCombo->setEnabled(!fComparisonLoading && !fComparisonChoicesLoading);
}

// ---- The header ---------------------------------------------------------------------------

void TScanOverviewPane::RefreshLifetimeSavings() {
    fLifetimeSavingsReads.Overtake();
    if (!fServices.ReadLifetimeSavings) {
        ShowLifetimeSavings(std::nullopt);
        return;
    }
    // The reader is copied into the task, which then does not reach into the pane. Its result is
    // wrapped in an optional, so that a failed read can arrive as an empty one.
    fLifetimeSavingsReads.Start(
        [read = fServices.ReadLifetimeSavings] { return std::optional<TLifetimeSpaceSavings>(read()); },
        [this](const std::optional<TLifetimeSpaceSavings>& savings) {
            // A read that failed (logged) leaves the line as it was.
            if (savings)
                ShowLifetimeSavings(savings);
        });
}

// Nothing passed means an empty line. Savings without a total or without a start date count as
// none freed, since the sentence needs both figures.
void TScanOverviewPane::ShowLifetimeSavings(const std::optional<TLifetimeSpaceSavings>& savings) {
    std::string text;
    if (savings) {
        if (savings->Total > 0 && savings->Since > 0)
            text = fmt::format("At least {} freed with Brenhavel since {}", FormatByteSize(savings->Total),
                               FormatSystemTime("%B %Y", DecodeDateTime(savings->Since)));
        else
            text = "No space freed with Brenhavel yet";
    }
    fSavingsLabel->setText(QString::fromStdString(text));
    LayoutHeader();
}

void TScanOverviewPane::SetSaveEnabled(bool enabled) {
    fSaveButton->setEnabled(enabled);
}

void TScanOverviewPane::SetManageScansEnabled(bool enabled) {
    fManageScansButton->setEnabled(enabled);
}

void TScanOverviewPane::SetRefreshState(bool available, bool busy) {
    // The buttons need a scan to work on and no work going on, while the hint below depends on
    // busy alone.
    fRefreshButton->setEnabled(available && !busy);
    fExportButton->setEnabled(available && !busy);
    fRefreshButton->setToolTip(DisplayText(busy ? kRefreshingOverview : kRefreshHint));
}

void TScanOverviewPane::SetRefreshingOverview(bool refreshing) {
    // An unchanged value ends here, which saves laying out the header again.
    if (refreshing == fRefreshingOverview)
        return;
    fRefreshingOverview = refreshing;
    UpdateRefreshStatus();
}

void TScanOverviewPane::SetBackgroundStatus(const std::string& text) {
    if (text == fBackgroundStatus)
        return;
    fBackgroundStatus = text;
    UpdateRefreshStatus();
}

void TScanOverviewPane::UpdateRefreshStatus() {
    // Refreshing hides the background status but does not erase it: fBackgroundStatus shows again
    // once the refresh ends.
    const std::string text = fRefreshingOverview ? kRefreshingOverview : fBackgroundStatus;
    fRefreshStatusLabel->SetFullText(DisplayText(text), Qt::ElideRight);
    fRefreshStatusLabel->setToolTip(DisplayText(text));
    fRefreshStatusLabel->setVisible(!text.empty());
    LayoutHeader();
}

void TScanOverviewPane::SetRateBrenhavelLinkAvailable(bool available) {
    if (available == fRateBrenhavelLinkAvailable)
        return;
    fRateBrenhavelLinkAvailable = available;
    LayoutHeader();
}

// ---- Search -------------------------------------------------------------------------------

void TScanOverviewPane::SearchButtonClick() {
    // isHidden tells whether the field itself was hidden. isVisible would also be false while a
    // parent window is not shown, and the button would then open a field already open.
    const bool show = fSearchEdit->isHidden();
    fSearchEdit->setVisible(show);
    fSearchButton->SetChecked(show);
    if (show) {
        LayoutHeader();
        fSearchEdit->setFocus();
        fSearchEdit->selectAll();
        return;
    }
    // Closing the field ends the search: the empty text gives an empty query, and the sections get
    // it at once.
    fSearchEdit->clear();
    ApplySearchQuery();
    LayoutHeader();
}

void TScanOverviewPane::ApplySearchQuery() {
    const std::string query = NormalizeOverviewSearchText(fSearchEdit->text().toStdString());
    // The typed text can change while its normalized form does not. The rows then stay as they
    // are, but the label quotes the typed text and is renewed.
    if (SameText(query, fSearchQuery)) {
        UpdateEmptyLabel();
        return;
    }
    // Stored before the sections and the label are updated, because UpdateEmptyLabel decides by it
    // whether a search is on.
    fSearchQuery = query;
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
        section->SetSearchText(query);
    // A section that has only a status and no entries behind it is not rebuilt, so its waiting or
    // failure text survives the typing.
    if (!fContent->State().ChangedEntries.empty() || !fSections.Changed->IsShowingStatus())
        fContent->UpdateChangedSection();
    // Comes after the sections have the new query, since the label depends on which of them still
    // have rows.
    UpdateEmptyLabel();
    fLayoutKey.clear();
    LayoutSections();
}

// One row in one section is enough. It decides whether the "no items match" text appears.
bool TScanOverviewPane::HasVisibleEntries() const {
    for (const TOverviewSection* section : SectionsInDisplayOrder(fSections))
        if (!section->GetEntries().empty())
            return true;
    return false;
}

} // namespace bh
