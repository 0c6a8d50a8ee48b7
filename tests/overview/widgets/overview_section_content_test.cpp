// The section content of the pane with a scripted pane: the empty start, a
// new scan, a comparison, the merged review list and WHAT CHANGED with its
// summary of vanished folders.

#include "overview/widgets/overview_scale.h"
#include "overview/widgets/overview_section.h"
#include "overview/widgets/overview_section_content.h"
#include "overview_widget_test_support.h"
#include "support/qt/qt_test_support.h"

#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace bh {
namespace {

// The pane's side, writing down what it was asked.
class ScriptedPane : public IOverviewSectionContentHost {
public:
    // The methods below overwrite the texts and flags, so a test reads the latest request, while
    // the counters and ScrolledTo add up from the fixture's constructor onward. Position and Query
    // run the other way: a test sets them and the content reads them.
    std::string EmptyMessage;
    bool EmptyVisible = false;
    std::string ChangeLine;
    int Layouts = 0;
    int HeaderLayouts = 0;
    int32_t Position = 0;
    std::vector<int32_t> ScrolledTo;
    int Forgotten = 0;
    std::string Query;

    void SetEmptyMessage(const std::string& text, bool visible) override {
        EmptyMessage = text;
        EmptyVisible = visible;
    }
    void ShowChangeLine(const std::string& text) override { ChangeLine = text; }
    void LayoutSections() override { ++Layouts; }
    void LayoutHeader() override { ++HeaderLayouts; }
    int32_t GetScrollPosition() override { return Position; }
    void ScrollTo(int32_t position) override { ScrolledTo.push_back(position); }
    void ForgetRefreshScrollPosition() override { ++Forgotten; }
    const std::string& GetSearchQuery() override { return Query; }
};

// Members are destroyed in reverse order, so content, declared last, goes before the pane and the
// sections it was given. The section widgets belong to host as their Qt parent.
struct OverviewSectionContentTest : testing::Test {
    QWidget host;
    std::array<TOverviewSection*, 8> all{};
    TOverviewSectionSet sections;
    ScriptedPane pane;
    std::unique_ptr<TOverviewSectionContent> content;

    OverviewSectionContentTest() {
        // The cursor is parked in the screen's corner, outside the host at 100,100, so no row
        // counts as hovered and no update is held back by a resting mouse.
        QCursor::setPos(0, 0);
        host.setGeometry(100, 100, 400, 600);
        for (auto*& section : all) {
            section = new TOverviewSection(&host);
            section->resize(400, section->height());
        }
        // Filled by position, so the field order of TOverviewSectionSet decides which widget
        // becomes which section. The tests go by field name and do not rely on an index into all.
        sections = {all[0], all[1], all[2], all[3], all[4], all[5], all[6], all[7]};
        content = std::make_unique<TOverviewSectionContent>(sections, pane);
        // WHAT CHANGED gets its rows from the content, so its "Show more..." has to be routed back
        // there. Without this connection the clicks in the paging test would add no rows.
        sections.Changed->SetOnShowMore([this](QWidget*) { content->ChangedShowMore(); });
        content->ResetSections();
        host.show();
    }

    // Reads the entries back from the row widgets and not from the content's state, so it proves
    // what reached the screen, the summary row included. The pool can hold more rows than are in
    // use, hence the bound of GetVisibleRowCount.
    std::vector<TOverviewEntry> ShownChanged() const {
        std::vector<TOverviewEntry> shown;
        for (int32_t i = 0; i < sections.Changed->GetVisibleRowCount(); ++i)
            shown.push_back(sections.Changed->GetRows()[static_cast<size_t>(i)]->GetEntry());
        return shown;
    }
};

// Sizes fall as i rises, so rows made in a loop are already largest first. A missing folder counts
// as a loss: Change(3, ockMissingFolder) has Amount -97 and BarValue 97, while a grown folder 3
// has 97 in both.
TOverviewEntry Change(int i, TOverviewChangeKind kind) {
    return {.Kind = oekChange,
            .ChangeKind = kind,
            .Path = "/home/user/folder " + std::to_string(i),
            .Caption = "folder " + std::to_string(i),
            .Amount = kind == ockMissingFolder ? -(100 - i) : 100 - i,
            .BarValue = 100 - i};
}

TEST_F(OverviewSectionContentTest, TheEmptyStateNamesEverySectionAndWaitsForAScan) {
    const std::pair<TOverviewSection*, const char*> titles[] = {
        {sections.Changed, "WHAT CHANGED"},
        {sections.Cleanup, "SPACE YOU CAN RECLAIM"},
        {sections.Review, "REVIEW TO FREE UP SPACE"},
        {sections.PossibleDuplicates, "POSSIBLE DUPLICATES"},
        {sections.InstalledApps, "LARGE INSTALLED APPS"},
        {sections.Concentrations, "LARGEST FOLDERS"},
        {sections.LargeFiles, "UNUSUALLY LARGE FILES"},
        {sections.System, "SYSTEM-MANAGED SPACE"},
    };
    for (const auto& [section, title] : titles) {
        EXPECT_EQ(section->GetTitle(), title);
        EXPECT_FALSE(section->IsSectionVisible()) << title;
    }
    EXPECT_EQ(pane.EmptyMessage,
              "After a scan, Brenhavel will show specific space concentrations, unusually large "
              "files, and what changed since a saved scan.");
    EXPECT_TRUE(pane.EmptyVisible);
    // The fixture's ResetSections is the one call made so far, so setting up all eight sections
    // costs a single layout.
    EXPECT_EQ(pane.Layouts, 1);
}

TEST_F(OverviewSectionContentTest, WhatChangedShowsSevenRowsAtATimeAndSumsTheMissingFoldersNotShown) {
    auto& state = content->State();
    for (int i = 0; i < 20; ++i)
        state.ChangedEntries.push_back(
            Change(i, i == 1 || i == 3 || i == 5 ? ockMissingFolder : ockFolderGrew));
    // Ten missing folders, of which 1, 3 and 5 are also among the change rows. The summary may
    // count just the other seven, or a folder on screen would be reported twice.
    for (int i : {1, 3, 5, 30, 31, 32, 33, 34, 35, 36})
        state.ChangedMissingEntries.push_back(Change(i, ockMissingFolder));
    content->UpdateChangedSection();

    std::vector<TOverviewEntry> shown = ShownChanged();
    // Seven change rows, folder 0 to folder 6, and the summary as an eighth: it does not use up
    // one of the seven places.
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[6].Caption, "folder 6");
    EXPECT_EQ(shown[7].ChangeKind, ockMissingAggregate);
    EXPECT_EQ(shown[7].Detail, "7 additional tracked folders from the selected scan");
    EXPECT_TRUE(sections.Changed->IsShowMoreVisible());

    // Plays a pane that is scrolled down when the click comes. The section grows, and the reader
    // has to stay in place, so the content must ask for the same position again.
    pane.Position = 240;
    test::Click(sections.Changed->GetShowMoreLabel(), {20, 5});
    shown = ShownChanged();
    // Fourteen changes and the summary. Rows 7 to 13 hold no missing folder, so the count stays at
    // 10 - 3 = 7.
    ASSERT_EQ(shown.size(), 15u);
    EXPECT_EQ(shown[14].Detail, "7 additional tracked folders from the selected scan");
    EXPECT_EQ(pane.ScrolledTo, std::vector<int32_t>{240});
    test::Click(sections.Changed->GetShowMoreLabel(), {20, 5});
    shown = ShownChanged();
    // The last page has six rows, as there are 20 changes and not 21; with the summary that makes
    // 21.
    ASSERT_EQ(shown.size(), 21u);
    EXPECT_FALSE(sections.Changed->IsShowMoreVisible());
    content->ChangedShowMore(); // all shown: nothing happens
    EXPECT_EQ(pane.ScrolledTo.size(), 2u);

    // A search sees every change row and no summary.
    pane.Query = "folder";
    // The query is set on both sides: the content asks the pane for it when it builds the list,
    // and the section filters with its own copy.
    sections.Changed->SetSearchText("folder");
    content->UpdateChangedSection();
    EXPECT_FALSE(sections.Changed->IsProviderMode());
    EXPECT_EQ(sections.Changed->GetEntries().size(), 20u);
    for (const TOverviewEntry& entry : sections.Changed->GetEntries())
        EXPECT_NE(entry.ChangeKind, ockMissingAggregate);
    // Every caption contains "folder", so all 20 entries match and the limit of seven comes from
    // the section's own paging.
    EXPECT_EQ(sections.Changed->GetVisibleRowCount(), 7);
}

TEST_F(OverviewSectionContentTest, OneMissingFolderOutsideTheRowsReadsSingular) {
    // Folder 9 is not among the rows, so it is left over for the summary, with a count of 1.
    content->State().ChangedEntries = {Change(0, ockFolderGrew)};
    content->State().ChangedMissingEntries = {Change(9, ockMissingFolder)};
    content->UpdateChangedSection();
    const std::vector<TOverviewEntry> shown = ShownChanged();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Detail, "1 additional tracked folder from the selected scan");
    EXPECT_FALSE(sections.Changed->IsShowMoreVisible());
    content->State().ChangedMissingEntries.clear();
    content->UpdateChangedSection();
    EXPECT_EQ(ShownChanged().size(), 1u);
}

TEST_F(OverviewSectionContentTest, TheReviewListMergesItsSourcesLargestFirstWithAStatusWhileAnalyzing) {
    auto& state = content->State();
    // The bar values 50 and 5 here, 70 and 20 in the other two lists, interleave on purpose:
    // joining the lists without a sort would not give 70, 50, 20, 5.
    state.ReviewEntries = {{.Kind = oekReview, .Caption = "Downloads", .BarValue = 50},
                           {.Kind = oekReview, .Caption = "Logs", .BarValue = 5}};
    state.DatabaseStorageEntries = {{.Kind = oekReview, .Caption = "SQL Server", .BarValue = 70}};
    state.PrintQueueEntries = {{.Kind = oekReview, .Caption = "Print jobs", .BarValue = 20}};
    state.ReviewAnalysisLoading = true;
    content->UpdateReviewSection();
    std::vector<std::string> captions;
    for (const TOverviewEntry& entry : sections.Review->GetSourceEntries())
        captions.push_back(entry.Caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"SQL Server", "Downloads", "Print jobs", "Logs"}));
    EXPECT_EQ(sections.Review->GetStatusText(), "Analyzing additional storage opportunities...");
    // isVisible needs every parent shown as well, so this check relies on host.show in the
    // fixture.
    EXPECT_TRUE(sections.Review->GetStatusProgress()->isVisible());
    EXPECT_EQ(sections.Review->GetVisibleRowCount(), 4);

    state.ReviewAnalysisLoading = false;
    content->UpdateReviewSection();
    EXPECT_FALSE(sections.Review->IsShowingStatus());
    EXPECT_FALSE(sections.Review->GetStatusLabel()->isVisible());
}

TEST_F(OverviewSectionContentTest, PresentingOneGenerationTwiceDoesNotResetTheSections) {
    content->BeginPresentationScan(4, false);
    sections.Concentrations->SetEntries("LARGEST FOLDERS", test::FolderRows(20), true);
    // The second page, 14 rows in place of 7, is a mark that a reset would wipe out.
    test::Click(sections.Concentrations->GetShowMoreLabel(), {20, 5});
    content->State().ReviewEntries = test::FolderRows(2);
    const int layouts = pane.Layouts;
    content->BeginPresentationScan(4, false);
    EXPECT_EQ(sections.Concentrations->GetVisibleRowCount(), 14);
    EXPECT_EQ(content->State().ReviewEntries.size(), 2u);
    EXPECT_EQ(pane.Layouts, layouts);

    // A preserving rescan clears the sources but keeps the rows on screen.
    content->State().ComparisonExcludedPaths = {"/tmp"};
    content->BeginPresentationScan(5, true);
    EXPECT_TRUE(content->State().ReviewEntries.empty());
    EXPECT_TRUE(content->State().ComparisonExcludedPaths.empty());
    EXPECT_EQ(sections.Concentrations->GetVisibleRowCount(), 14);

    // A new scan starts again from the empty state at the top.
    content->State().ChangedIndividualLimit = 21;
    content->BeginPresentationScan(6, false);
    EXPECT_EQ(content->State().PresentationScanGeneration, 6);
    // The limit was raised to 21, as two clicks on "Show more..." would do, and has to fall back
    // to one page.
    EXPECT_EQ(content->State().ChangedIndividualLimit, 7);
    EXPECT_EQ(sections.Concentrations->GetVisibleRowCount(), 0);
    EXPECT_FALSE(sections.Concentrations->IsSectionVisible());
    EXPECT_EQ(pane.ScrolledTo.back(), 0);
    EXPECT_EQ(pane.Forgotten, 3);
    // The show-more count starts again too.
    sections.Concentrations->SetEntries("LARGEST FOLDERS", test::FolderRows(20), true);
    EXPECT_EQ(sections.Concentrations->GetVisibleRowCount(), 7);
}

TEST_F(OverviewSectionContentTest, AComparisonShowsItsPreparationInWhatChanged) {
    content->BeginComparisonRefresh();
    EXPECT_TRUE(content->State().ComparisonRefreshPending);
    // Text and visibility are separate: the usual message is still handed over, checked by its
    // first 12 characters, but it is hidden while WHAT CHANGED has a status to show.
    EXPECT_FALSE(pane.EmptyVisible);
    EXPECT_EQ(pane.EmptyMessage.substr(0, 12), "After a scan");
    EXPECT_EQ(pane.ChangeLine, "Calculating comparison...");
    EXPECT_TRUE(sections.Changed->IsSectionVisible());
    EXPECT_EQ(sections.Changed->GetStatusText(), "Preparing saved-scan comparison...");
    EXPECT_TRUE(sections.Changed->IsStatusLoading());
    EXPECT_EQ(pane.HeaderLayouts, 1);
}

} // namespace
} // namespace bh
