// The overview pane driven as the main window drives it: a scan, the stages
// of a calculation in every order they can come, its end, failure and
// cancellation, and the discoveries that report apart from it.

#include "overview/widgets/overview_scale.h"
#include "overview/widgets/overview_section_titles.h"
#include "overview_pane_test_support.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/elided_label.h"

#include <QLabel>
#include <algorithm>
#include <array>

namespace bh {
namespace {

using test::Captions;
using test::Shown;

class OverviewPaneOperationsTest : public test::OverviewPaneTest {
protected:
    std::string ChangeLine() const { return fPane->GetChangeLabel()->text().toStdString(); }
    std::string Usage() const { return fPane->GetUsageLabel()->text().toStdString(); }

    // The point is given in unscaled units and converted, so the click hits the same part of the
    // row at any screen scale. The section must have at least one row, as front() is taken without
    // a check.
    void ClickFirstRow(TOverviewSection* section) {
        test::Click(section->GetRows().front(), {ScaleToScreen(200), ScaleToScreen(30)});
    }
};

// Every rename of a result's rows, so that the final result can be told from its stages.
TScanOverviewResult Renamed(TScanOverviewResult result, const std::string& prefix) {
    // The result came in by value, so the caller's rows keep their captions. The loop goes over
    // pointers to the lists in order to change them in place.
    for (auto* rows : {&result.Cleanup, &result.ReviewItems, &result.Changed, &result.Concentrations,
                       &result.LargeFiles, &result.SystemFiles, &result.InstalledApps})
        for (TOverviewEntry& row : *rows)
            row.Caption = prefix + row.Caption;
    return result;
}

// Each volume reader has its own words while it reads and once it has read.
TEST_F(OverviewPaneOperationsTest, ADirectReadSaysWhatItReads) {
    // Read_ is null where no volume reader runs; such a scan begins with the processing text at
    // once and has no end of reading to report.
    const struct {
        TVolumeMetadataRead Read;
        const char* Reading;
        const char* Read_;
    } cases[] = {
        {TVolumeMetadataRead::NtfsMasterFileTable, "Reading the NTFS master file table...",
         "MFT read complete. Processing scanned files..."},
        {TVolumeMetadataRead::Fat32, "Reading the FAT32 file allocation table...",
         "FAT32 file allocation table read complete. Processing scanned files..."},
        {TVolumeMetadataRead::ExFat, "Reading the exFAT file allocation table...",
         "exFAT file allocation table read complete. Processing scanned files..."},
        {TVolumeMetadataRead::None, "Processing scanned files...", nullptr},
    };
    int32_t generation = 0;
    for (const auto& c : cases) {
        // Each case gets a new generation, so MarkMftReadComplete refers to the scan just begun
        // and not to an earlier one.
        ++generation;
        fPane->BeginScanProcessing(
            {.RootPath = "/media/stick", .PresentationGeneration = generation, .MetadataRead = c.Read});
        EXPECT_EQ(Usage(), c.Reading);
        if (c.Read_) {
            fPane->MarkMftReadComplete(generation);
            EXPECT_EQ(Usage(), c.Read_);
        }
    }
}

// A root too long for the title is shortened inside its path: " overview"
// stays, and the tooltip holds the whole title.
TEST_F(OverviewPaneOperationsTest, ALongRootIsShortenedInsideItsPath) {
    const std::string root = "/home/anna/scratch/projects/2026/a-rather-long-folder-name/tools/tree";
    fPane->BeginScanProcessing({.RootPath = root, .PresentationGeneration = 1});
    // text() is the shortened title as drawn; the whole one is kept apart and checked through the
    // tooltip.
    const QString shown = fPane->GetTitleLabel()->text();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/tree overview"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString(); // as far as the width lets
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(fPane->GetTitleLabel()->toolTip().toStdString(), root + " overview");
    // A short root afterwards shows that nothing of the shortening is carried over.
    fPane->BeginScanProcessing({.RootPath = "/data", .PresentationGeneration = 2});
    EXPECT_EQ(fPane->GetTitleLabel()->text(), QStringLiteral("/data overview"));
}

// The overview of a scan made under a view filter says so under its usage line.
TEST_F(OverviewPaneOperationsTest, AFilteredScanSaysItIsFiltered) {
    fPane->BeginOverviewRefresh({.Scan = &Scan(), .PresentationGeneration = 1});
    EXPECT_EQ(Usage().find("Filtered"), std::string::npos) << Usage();
    // The caption comes with the refresh and not from the scan, since both calls pass the same
    // scan.
    fPane->BeginOverviewRefresh(
        {.Scan = &Scan(), .PresentationGeneration = 2, .FilterCaption = "Modified in past 30 days"});
    EXPECT_TRUE(Usage().ends_with(" represented by scanned files\nFiltered: Modified in past 30 days"))
        << Usage();
}

TEST_F(OverviewPaneOperationsTest, AScanWaitsForItsIndexAndAFullRefreshSaysWhatEachSectionCalculates) {
    fPane->BeginScanProcessing({.RootPath = "/home",
                                .PresentationGeneration = 1,
                                .MetadataRead = TVolumeMetadataRead::NtfsMasterFileTable});
    EXPECT_EQ(fPane->GetTitleLabel()->GetFullText(), "/home overview");
    EXPECT_EQ(Usage(), "Reading the NTFS master file table...");
    EXPECT_EQ(ChangeLine(), "Preparing overview...");
    // No saved scan is chosen, so there is no comparison to wait for and the section stays out of
    // sight.
    EXPECT_FALSE(fSections.Changed->IsSectionVisible());
    EXPECT_TRUE(fPane->GetCompareCombo()->isHidden());
    EXPECT_TRUE(fPane->GetEmptyLabel()->isHidden());
    // Cleanup and the applications speak of their own work from the start, while the sections in
    // the loop below need the scanned index first.
    EXPECT_EQ(fSections.Cleanup->GetStatusText(), "Checking temporary files and caches...");
    EXPECT_EQ(fSections.InstalledApps->GetStatusText(), "Loading installed applications...");
    for (TOverviewSection* section : {fSections.Review, fSections.PossibleDuplicates,
                                      fSections.Concentrations, fSections.LargeFiles, fSections.System}) {
        EXPECT_EQ(section->GetStatusText(), "Waiting for the scanned file index...");
        EXPECT_TRUE(section->IsStatusLoading());
    }
    // Only the presented generation's reader reports.
    fPane->MarkMftReadComplete(0);
    // Generation 0 is not the one presented, so its report is dropped. Otherwise a late reader of
    // an earlier scan could announce that the current one has been read.
    EXPECT_EQ(Usage(), "Reading the NTFS master file table...");
    fPane->MarkMftReadComplete(1);
    EXPECT_EQ(Usage(), "MFT read complete. Processing scanned files...");

    // The same generation goes on from scan to calculation: the index is there now, so every
    // waiting text gives way to the work of its section.
    fPane->BeginOverviewRefresh({.Scan = &Scan(), .PresentationGeneration = 1});
    EXPECT_FALSE(fPane->GetCompareCombo()->isHidden());
    EXPECT_EQ(fPane->GetTitleLabel()->GetFullText().toStdString(), Scan().GetFullPath() + " overview");
    // Only the end is compared, because the figures of the volume may be put in front of it.
    EXPECT_TRUE(Usage().ends_with(" represented by scanned files")) << Usage();
    EXPECT_EQ(ChangeLine(), "Calculating overview...");
    const std::pair<TOverviewSection*, const char*> statuses[] = {
        {fSections.Cleanup, "Checking temporary files and caches..."},
        {fSections.Review, "Analyzing storage opportunities..."},
        {fSections.PossibleDuplicates, "Matching file names and sizes..."},
        {fSections.InstalledApps, "Measuring installed applications..."},
        {fSections.Concentrations, "Analyzing folder concentrations..."},
        {fSections.LargeFiles, "Finding unusually large files..."},
        {fSections.System, "Checking system-managed files..."},
    };
    // The texts are checked before any events are processed, so they come from the call to
    // BeginOverviewRefresh itself.
    for (const auto& [section, text] : statuses)
        EXPECT_EQ(section->GetStatusText(), text);
    // The volume's space follows once read.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return Usage().find(" used    ") != std::string::npos; }))
        << Usage();
    // Without a saved scan chosen WHAT CHANGED does not wait.
    EXPECT_FALSE(fSections.Changed->IsSectionVisible());

    // Without a scan the pane is empty again.
    fPane->BeginOverviewRefresh({.PresentationGeneration = 2});
    // A refresh without a scan also drops the earlier root from the title and brings back the
    // empty pane's hint.
    EXPECT_EQ(fPane->GetTitleLabel()->GetFullText(), "Drive overview");
    EXPECT_EQ(Usage(), "Scan a drive to see where its space is going.");
    EXPECT_FALSE(fPane->GetEmptyLabel()->isHidden());
    EXPECT_TRUE(fPane->GetCompareCombo()->isHidden());
}

// Publishes five partial results in each permitted order, then the final one, and expects the same
// pane each time. The rows of the final result carry a prefix, so a section that took them
// although a stage had filled it is seen at once.
TEST_F(OverviewPaneOperationsTest, StagesInEveryOrderLeaveTheStagesRowsAndTheFinalResultFillsTheRest) {
    const TScanOverviewResult stageRows = test::FullResult();
    // A first, short version of the review rows: one row, flagged as still loading. The full
    // version must replace it and end the loading status.
    TScanOverviewResult quickReview = test::StageResult(opsReviewItems, stageRows);
    quickReview.ReviewItems.resize(1);
    quickReview.ReviewItemsLoading = true;
    // Republished after filtering: fewer folders, and a WHAT CHANGED that must not be taken.
    TScanOverviewResult filtered = test::StageResult(opsFolderAndFileAnalysis, stageRows);
    // Four folders remain, so the final check can tell the republished list from the first one.
    filtered.Concentrations.resize(4);
    filtered.Changed = test::ChangeRows(1);
    filtered.ChangeCaption = "not shown";
    // With this flag the change rows and caption of the stage are to be passed over. The checks
    // after the loop body expect the rows and caption of the unfiltered stage instead.
    filtered.SuppressComparisonPresentation = true;
    const TScanOverviewResult final = Renamed(stageRows, "Final ");

    struct Publication {
        char Name;
        TOverviewProgressStage Stage;
        TScanOverviewResult Result;
    };
    const std::vector<Publication> publications = {
        {'C', opsCleanup, test::StageResult(opsCleanup, stageRows)},
        {'q', opsReviewItems, quickReview},
        {'R', opsReviewItems, test::StageResult(opsReviewItems, stageRows)},
        {'F', opsFolderAndFileAnalysis, test::StageResult(opsFolderAndFileAnalysis, stageRows)},
        {'f', opsFolderAndFileAnalysis, filtered},
    };
    std::string order = "CFRfq";
    // std::next_permutation reaches every order only when it starts from the sorted one. Capitals
    // sort before small letters, so "CFRfq" is that start.
    std::sort(order.begin(), order.end());
    int32_t generation = 0;
    int orders = 0;
    do {
        // The quick review rows come before the final ones, the filtered folders after the first.
        if (order.find('q') > order.find('R') || order.find('F') > order.find('f'))
            continue;
        ++orders;
        SCOPED_TRACE(order);
        // A new generation clears what the previous order had applied; without it the stages of
        // the last round would still count.
        ++generation;
        fPane->BeginScanProcessing({.RootPath = "/data", .PresentationGeneration = generation});
        fPane->BeginOverviewRefresh({.Scan = &Scan(), .PresentationGeneration = generation});
        for (char name : order) {
            const Publication& p = *std::find_if(publications.begin(), publications.end(),
                                                 [&](const Publication& q) { return q.Name == name; });
            fPane->ApplyOverviewProgress(p.Stage, &p.Result, TExistingRows::Replace);
        }
        // The final result arrives last in each order and may fill only what no stage has
        // delivered.
        fPane->ApplyOverview(&final);
        EXPECT_EQ(Shown(fSections.Cleanup), Captions(stageRows.Cleanup));
        // The complete review rows, not the single quick one.
        EXPECT_EQ(Shown(fSections.Review), Captions(stageRows.ReviewItems));
        EXPECT_FALSE(fSections.Review->IsShowingStatus());
        EXPECT_EQ(Shown(fSections.Changed), Captions(stageRows.Changed));
        EXPECT_EQ(ChangeLine(), stageRows.ChangeCaption);
        // The republished, shorter list wins over the first one, and over that of the final
        // result.
        EXPECT_EQ(Shown(fSections.Concentrations), Captions(filtered.Concentrations));
        EXPECT_EQ(Shown(fSections.LargeFiles), Captions(stageRows.LargeFiles));
        EXPECT_EQ(fSections.System->GetSourceEntries().size(), stageRows.SystemFiles.size());
        // No stage carries the applications: the final result does.
        EXPECT_EQ(Shown(fSections.InstalledApps), Captions(final.InstalledApps));
        EXPECT_EQ(fPane->GetCleanupRecyclePath(), stageRows.CleanupRecyclePath);
        EXPECT_EQ(fPane->GetComparisonExcludedPaths(), final.ComparisonExcludedPaths);
        EXPECT_TRUE(fPane->GetEmptyLabel()->isHidden());
    } while (std::next_permutation(order.begin(), order.end()));
    // Five letters have 120 orders. Each of the two rules, q before R and F before f, leaves half:
    // 120 / 2 / 2 = 30. The count guards against a filter that skips too much.
    EXPECT_EQ(orders, 30);

    // A final result without stages fills everything.
    fPane->BeginOverviewRefresh({.Scan = &Scan(), .PresentationGeneration = ++generation});
    fPane->ApplyOverview(&final);
    EXPECT_EQ(Shown(fSections.Cleanup), Captions(final.Cleanup));
    EXPECT_EQ(Shown(fSections.Concentrations), Captions(final.Concentrations));
}

TEST_F(OverviewPaneOperationsTest, AnErrorSaysCouldNotOnlyForTheSectionsNoStageFilled) {
    const TScanOverviewResult rows = test::FullResult();
    struct Case {
        // The stages that arrive before the error, one letter each; the empty text means that it
        // strikes before the first of them.
        const char* Stages;
        bool CleanupShown, ReviewShown, FoldersShown;
    };
    const Case cases[] = {
        {"", false, false, false},
        {"C", true, false, false},
        {"CR", true, true, false},
        {"F", false, false, true},
    };
    int32_t generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stages);
        fPane->BeginOverviewRefresh({.Scan = &Scan(), .PresentationGeneration = ++generation});
        // Walks the letters up to the closing zero. Anything but C and R stands for the folder and
        // file analysis.
        for (const char* s = c.Stages; *s; ++s) {
            const TOverviewProgressStage stage = *s == 'C'   ? opsCleanup
                                                 : *s == 'R' ? opsReviewItems
                                                             : opsFolderAndFileAnalysis;
            const TScanOverviewResult part = test::StageResult(stage, rows);
            fPane->ApplyOverviewProgress(stage, &part, TExistingRows::Replace);
        }
        // The message itself goes to the tooltip, while the change line and the sections show
        // fixed wording.
        fPane->SetOverviewRefreshError("Out of memory", TExistingRows::Replace, TOverviewRefreshScope::Full);
        EXPECT_EQ(ChangeLine(), "Overview could not be refreshed.");
        EXPECT_EQ(fPane->GetChangeLabel()->toolTip(), "Out of memory");
        // An empty status means that the section shows its rows. The row count below confirms that
        // the error did not clear them.
        EXPECT_EQ(fSections.Cleanup->GetStatusText(),
                  c.CleanupShown ? "" : "Cleanup opportunities could not be calculated.");
        EXPECT_EQ(Shown(fSections.Cleanup).size(), c.CleanupShown ? rows.Cleanup.size() : 0u);
        EXPECT_EQ(fSections.Review->GetStatusText(),
                  c.ReviewShown ? "" : "Storage opportunities could not be calculated.");
        // None of the stages in this test carries applications or possible duplicates, so both
        // report the failure in all four cases.
        EXPECT_EQ(fSections.InstalledApps->GetStatusText(),
                  "Installed applications could not be calculated.");
        EXPECT_EQ(fSections.PossibleDuplicates->GetStatusText(),
                  "Possible duplicates could not be calculated.");
        EXPECT_FALSE(fSections.PossibleDuplicates->IsStatusLoading());
        // One stage fills the concentrations, the system files and the large files, so the three
        // share a flag.
        EXPECT_EQ(fSections.Concentrations->GetStatusText(),
                  c.FoldersShown ? "" : "Folder concentrations could not be calculated.");
        EXPECT_EQ(fSections.System->GetStatusText(),
                  c.FoldersShown ? "" : "System-managed space could not be calculated.");
        EXPECT_EQ(fSections.LargeFiles->GetStatusText(),
                  c.FoldersShown ? "" : "Large files could not be calculated.");
        // WHAT CHANGED arrives with the folder stage as well; its status is checked only where
        // that stage is missing.
        if (!c.FoldersShown) {
            EXPECT_EQ(fSections.Changed->GetStatusText(), "File changes could not be calculated.");
        }
    }
}

TEST_F(OverviewPaneOperationsTest, ADiscoveryOnlyResultChangesNoSection) {
    Present(1);
    // Taken before the refresh, to show that neither its start nor its result touches the section.
    const std::vector<std::string> before = Shown(fSections.Concentrations);
    fPane->BeginOverviewRefresh(
        {.Scan = &Scan(), .PresentationGeneration = 1, .Scope = TOverviewRefreshScope::DiscoveryOnly});
    EXPECT_EQ(Shown(fSections.Cleanup), Captions(test::FullResult().Cleanup));
    // Every row is renamed, so a single one taken from this result would show. The flag alone has
    // to keep them out, as the lists are full.
    TScanOverviewResult discovery = Renamed(test::FullResult(), "Other ");
    discovery.DiscoveryOnly = true;
    discovery.ComparisonExcludedPaths = {"/srv/cache"};
    fPane->ApplyOverview(&discovery);
    EXPECT_EQ(Shown(fSections.Concentrations), before);
    EXPECT_EQ(Shown(fSections.Cleanup), Captions(test::FullResult().Cleanup));
    EXPECT_EQ(Shown(fSections.InstalledApps), Captions(test::FullResult().InstalledApps));
    // The excluded paths are the one part that is taken over, although no rows change.
    EXPECT_EQ(fPane->GetComparisonExcludedPaths(), std::vector<std::string>{"/srv/cache"});
    EXPECT_EQ(ChangeLine(), test::FullResult().ChangeCaption);
}

TEST_F(OverviewPaneOperationsTest, AComparisonLoadOutranksAComparisonRefreshAndItsFailure) {
    Present(1);
    // A comparison-only refresh that fails while another saved scan loads keeps the load on screen.
    fPane->BeginOverviewRefresh(
        {.Scan = &Scan(), .PresentationGeneration = 1, .Scope = TOverviewRefreshScope::ComparisonOnly});
    // A refresh of the comparison alone changes the change line and WHAT CHANGED, and leaves the
    // other sections as they are.
    EXPECT_EQ(ChangeLine(), "Calculating comparison...");
    EXPECT_EQ(fSections.Changed->GetStatusText(), "Preparing saved-scan comparison...");
    // While a saved scan loads, the combo box is locked and the texts of the load replace those of
    // the refresh already running.
    fPane->SetComparisonLoading(true);
    EXPECT_FALSE(fPane->GetCompareCombo()->isEnabled());
    // The failure belongs to the refresh begun before the load, so it must not overwrite the
    // loading texts.
    fPane->SetOverviewRefreshError("boom", TExistingRows::Replace, TOverviewRefreshScope::ComparisonOnly);
    EXPECT_EQ(ChangeLine(), "Loading comparison...");
    EXPECT_EQ(fSections.Changed->GetStatusText(), "Loading saved scan...");
    // So does the stale comparison's result.
    TScanOverviewResult stale{.ComparisonOnly = true, .ChangeCaption = "stale"};
    stale.Changed = test::ChangeRows(1);
    // A result that was on its way when the load began would compare against the scan chosen
    // before; it is dropped for the same reason as the failure.
    fPane->ApplyOverview(&stale);
    EXPECT_EQ(ChangeLine(), "Loading comparison...");
    EXPECT_EQ(fSections.Changed->GetStatusText(), "Loading saved scan...");

    // Loaded: the next comparison fails on its own.
    fPane->SetComparisonLoading(false);
    EXPECT_TRUE(fPane->GetCompareCombo()->isEnabled());
    // The end of the load frees the combo box but leaves the text standing; the next refresh
    // replaces it.
    EXPECT_EQ(ChangeLine(), "Loading comparison...");
    fPane->BeginOverviewRefresh(
        {.Scan = &Scan(), .PresentationGeneration = 1, .Scope = TOverviewRefreshScope::ComparisonOnly});
    // The same call as before, yet now no load outranks it, so the error appears.
    fPane->SetOverviewRefreshError("The saved scan is damaged.", TExistingRows::Replace,
                                   TOverviewRefreshScope::ComparisonOnly);
    EXPECT_EQ(ChangeLine(), "Comparison could not be refreshed.");
    EXPECT_EQ(fPane->GetChangeLabel()->toolTip(), "The saved scan is damaged.");
    EXPECT_EQ(fSections.Changed->GetStatusText(), "Saved-scan comparison could not be calculated.");
    EXPECT_FALSE(fSections.Changed->IsStatusLoading());
    // The other sections keep their rows.
    EXPECT_EQ(Shown(fSections.Cleanup), Captions(test::FullResult().Cleanup));

    // A comparison that arrives replaces WHAT CHANGED; a cancelled one brings the last rows back.
    fPane->BeginOverviewRefresh(
        {.Scan = &Scan(), .PresentationGeneration = 1, .Scope = TOverviewRefreshScope::ComparisonOnly});
    TScanOverviewResult comparison{.ComparisonOnly = true, .ChangeCaption = "Against last week"};
    comparison.Changed = test::ChangeRows(2);
    fPane->ApplyOverview(&comparison);
    EXPECT_EQ(ChangeLine(), "Against last week");
    EXPECT_EQ(Shown(fSections.Changed).size(), 2u);
    fPane->BeginOverviewRefresh(
        {.Scan = &Scan(), .PresentationGeneration = 1, .Scope = TOverviewRefreshScope::ComparisonOnly});
    // Beginning the refresh put a waiting text in place of the rows, so the pane has to keep the
    // last comparison in order to bring it back here.
    fPane->CancelOverviewRefresh();
    EXPECT_EQ(ChangeLine(), "Against last week");
    EXPECT_EQ(Shown(fSections.Changed).size(), 2u);
}

TEST_F(OverviewPaneOperationsTest, APreservingScanKeepsTheRowsButIgnoresTheirRequestsUntilResultsArrive) {
    // The first scan the pane presents never preserves.
    fPane->BeginScanProcessing(
        {.RootPath = "/data", .PresentationGeneration = 1, .Existing = TExistingRows::Preserve});
    // There are no earlier rows to keep yet, so the request to preserve is overruled and the
    // sections show their waiting texts.
    EXPECT_FALSE(fPane->IsScanProcessingPreservingExisting());
    EXPECT_EQ(fSections.Cleanup->GetStatusText(), "Checking temporary files and caches...");
    Present(1);
    ClickFirstRow(fSections.Concentrations);
    // One navigation is the baseline; the clicks during the next scan must not add to it.
    ASSERT_EQ(fNavigated.size(), 1u);

    fPane->BeginScanProcessing(
        {.RootPath = "/data", .PresentationGeneration = 2, .Existing = TExistingRows::Preserve});
    EXPECT_TRUE(fPane->IsScanProcessingPreservingExisting());
    // The rows on screen belong to the previous scan, though generation 2 has begun.
    EXPECT_EQ(Shown(fSections.Concentrations), Captions(test::FullResult().Concentrations));
    EXPECT_EQ(ChangeLine(), test::FullResult().ChangeCaption);
    ClickFirstRow(fSections.Concentrations);
    ClickFirstRow(fSections.Cleanup);
    // Raises the combo box's signal directly, as a choice made by the user would.
    emit fPane->GetCompareCombo()->activated(0);
    // The ignored requests reach no list at all: not navigation, not actions, not selections.
    EXPECT_EQ(fNavigated.size(), 1u);
    EXPECT_TRUE(fActions.empty());
    EXPECT_TRUE(fSelected.empty());
    // The reader of this scan still reports, without touching the kept change line.
    fPane->MarkMftReadComplete(2);
    EXPECT_EQ(Usage(), "MFT read complete. Processing scanned files...");
    EXPECT_EQ(ChangeLine(), test::FullResult().ChangeCaption);

    fPane->BeginOverviewRefresh(
        {.Scan = &Scan(), .PresentationGeneration = 2, .Existing = TExistingRows::Preserve});
    // The rows respond again as soon as the refresh begins, before any stage or final result has
    // been applied.
    EXPECT_FALSE(fPane->IsScanProcessingPreservingExisting());
    ClickFirstRow(fSections.Concentrations);
    emit fPane->GetCompareCombo()->activated(0);
    // Two and not three: the click made during the scan was dropped, not kept for later. The
    // single selection below shows the same for the combo box.
    EXPECT_EQ(fNavigated.size(), 2u);
    EXPECT_EQ(fSelected, std::vector<std::string>{""});
}

TEST_F(OverviewPaneOperationsTest, ApplicationRowsStayWhileAPreservingRefreshMeasuresThem) {
    Present(1);
    // Carries only the loading flag and no rows, so applying it as it stands would empty the
    // section.
    const TScanOverviewResult loading{.InstalledAppsLoading = true};
    fPane->BeginOverviewRefresh(
        {.Scan = &Scan(), .PresentationGeneration = 1, .Existing = TExistingRows::Preserve});
    // Preserving keeps the known applications on screen in place of a loading text.
    fPane->ApplyOverviewProgress(opsInstalledApps, &loading, TExistingRows::Preserve);
    EXPECT_EQ(Shown(fSections.InstalledApps), Captions(test::FullResult().InstalledApps));
    // The stage counts as applied: the final result does not replace the rows either.
    TScanOverviewResult final = test::FullResult();
    // Rows of another name, so that the check can tell whether the final result got through.
    final.InstalledApps = test::Rows(oekInstalledApp, 1, "Late");
    fPane->ApplyOverview(&final);
    EXPECT_EQ(Shown(fSections.InstalledApps), Captions(test::FullResult().InstalledApps));

    // Without preserving the section waits; an error of the discovery says so.
    fPane->BeginOverviewRefresh({.Scan = &Scan(), .PresentationGeneration = 1});
    // The same stage result, but with Replace the rows give way to the loading text.
    fPane->ApplyOverviewProgress(opsInstalledApps, &loading, TExistingRows::Replace);
    EXPECT_EQ(fSections.InstalledApps->GetStatusText(), "Loading installed applications...");
    const TScanOverviewResult failed{.InstalledAppsError = "denied"};
    // Applications can also report apart from the calculation. This path is not held back by the
    // stage already applied, so it can show an error and, right after it, the rows.
    fPane->ApplyInstalledAppsUpdate(&failed);
    EXPECT_EQ(fSections.InstalledApps->GetStatusText(), "Installed applications could not be loaded.");
    fPane->ApplyInstalledAppsUpdate(&final);
    EXPECT_EQ(Shown(fSections.InstalledApps), std::vector<std::string>{"Late 0"});
}

TEST_F(OverviewPaneOperationsTest, PrintJobsAndDatabaseFilesJoinTheReviewSectionBySize) {
    Present(1);
    // With 500 GB the jobs outweigh the review rows already shown and so come first.
    TPrintQueueDiscoveryResult jobs{.SpoolDirectory = "/var/spool/cups", .Amount = 500 * test::GB};
    jobs.Jobs.resize(2);
    fPane->ApplyPrintQueueUpdate(jobs);
    ASSERT_FALSE(Shown(fSections.Review).empty());
    EXPECT_EQ(Shown(fSections.Review).front(), "Stale print jobs");

    TDatabaseStorageInfo database{.InstanceName = "MSSQLSERVER", .Amount = 900 * test::GB};
    for (int i = 1; i <= 9; ++i)
        database.Files.push_back(
            {"/var/opt/mssql/data/db" + std::to_string(i) + ".mdf", 100 * test::GB, 100 * test::GB});
    // At 900 GB the database files go ahead of the jobs although they arrived later: the section
    // sorts by size and not by arrival.
    fPane->ApplyDatabaseStorageUpdate({database});
    EXPECT_EQ(Shown(fSections.Review),
              (std::vector<std::string>{"SQL Server database files (MSSQLSERVER storage)", "Stale print jobs",
                                        "Downloads 0", "Downloads 1"}));
    TOverviewRow* row = fSections.Review->GetRows().front();
    row->SetExpanded(true);
    // Seven of the nine files are shown when the row opens, and the link leads to the other two.
    EXPECT_EQ(row->VisibleLocationCount(), 7);
    EXPECT_TRUE(row->HasMoreLocationsLink());

    // Jobs that take no space leave the section.
    jobs.Amount = 0;
    fPane->ApplyPrintQueueUpdate(jobs);
    EXPECT_EQ(Shown(fSections.Review),
              (std::vector<std::string>{"SQL Server database files (MSSQLSERVER storage)", "Downloads 0",
                                        "Downloads 1"}));
    // A new scan forgets both.
    fPane->BeginOverviewRefresh({.Scan = &Scan(), .PresentationGeneration = 2});
    const TScanOverviewResult review = test::StageResult(opsReviewItems, test::FullResult());
    // The review stage of the new scan brings its own rows alone. Had the pane kept the jobs or
    // the database files from before, they would be merged in again here.
    fPane->ApplyOverviewProgress(opsReviewItems, &review, TExistingRows::Replace);
    EXPECT_EQ(Shown(fSections.Review), (std::vector<std::string>{"Downloads 0", "Downloads 1"}));
}

TEST_F(OverviewPaneOperationsTest, PossibleDuplicatesRefreshKeepingTheirRowsAndReportTheirError) {
    Present(1);
    TAutomaticDuplicateResult result;
    // Two files of 1 GB, of which one could go, so the reclaimable size is 1 GB.
    result.Groups.push_back({.FileName = "a.iso",
                             .FileSize = test::GB,
                             .FileCount = 2,
                             .PotentialReclaimableSize = test::GB,
                             .Files = {{.FileName = "a.iso", .ParentFolder = "/x"},
                                       {.FileName = "a.iso", .ParentFolder = "/y"}}});
    fPane->ApplyPossibleDuplicateCandidates(result, 4);
    EXPECT_EQ(Shown(fSections.PossibleDuplicates), std::vector<std::string>{"a.iso (1.0 GB)"});
    fPane->BeginPossibleDuplicateRefresh(TExistingRows::Preserve);
    EXPECT_EQ(Shown(fSections.PossibleDuplicates), std::vector<std::string>{"a.iso (1.0 GB)"});
    // Rows and status are visible together: the old matches stay readable while the new ones are
    // sought.
    EXPECT_EQ(fSections.PossibleDuplicates->GetStatusText(), "Refreshing filename and size matches...");
    fPane->SetPossibleDuplicateRefreshError("Cancelled by a new scan");
    EXPECT_EQ(fSections.PossibleDuplicates->GetStatusText(), "Possible duplicates could not be calculated.");
    // As with the calculation, the cause goes to the tooltip and the status keeps its fixed
    // wording.
    EXPECT_EQ(fSections.PossibleDuplicates->GetStatusLabel()->toolTip(), "Cancelled by a new scan");
    fPane->BeginPossibleDuplicateRefresh(TExistingRows::Preserve);
    // The same preserving call as before, but after the error it uses the words of a first match,
    // not those of a refresh. The old cause must also leave the tooltip, or it would seem to
    // belong to the new attempt.
    EXPECT_EQ(fSections.PossibleDuplicates->GetStatusText(), "Matching file names and sizes...");
    EXPECT_TRUE(fSections.PossibleDuplicates->GetStatusLabel()->toolTip().isEmpty());
}

TEST_F(OverviewPaneOperationsTest, ACancelledScanSaysSoAndRowsAreWarmedOneAtATime) {
    fPane->BeginScanProcessing({.RootPath = "/data", .PresentationGeneration = 1});
    fPane->CancelScanProcessing();
    EXPECT_EQ(Usage(), "Scan cancelled.");
    EXPECT_EQ(ChangeLine(), "");
    // With no rows from an earlier scan to return to, the pane falls back to its empty label,
    // which here explains the cancel.
    EXPECT_FALSE(fPane->GetEmptyLabel()->isHidden());
    EXPECT_EQ(fPane->GetEmptyLabel()->text(),
              "The scan was cancelled before Brenhavel could calculate the overview.");

    // Adds up the row widgets of all sections, whether in use or made in advance.
    const auto pools = [&] {
        int32_t rows = 0;
        for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
            rows += static_cast<int32_t>(section->GetRows().size());
        return rows;
    };
    const int32_t start = pools();
    for (int i = 1; i <= 60; ++i) {
        fPane->WarmOverviewRows();
        // Each call may make one row at most, so a caller can spread the work over idle moments.
        // Starting from none, no more than five rows may exist after five calls; rows that were
        // there at the start raise the limit.
        EXPECT_LE(pools(), std::max(start, i));
    }
    // Sixty calls are enough: seven rows for each of the eight sections used in these tests make
    // 56.
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
        EXPECT_GE(section->GetRows().size(), 7u);
}

} // namespace
} // namespace bh
