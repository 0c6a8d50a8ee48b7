// One overview section offscreen: its rows, "Show more...", provider mode,
// statuses, collapsing, the search, and updates held back while the mouse
// rests on a row.

#include "overview/widgets/overview_scale.h"
#include "overview/widgets/overview_section.h"
#include "overview_widget_test_support.h"
#include "support/qt/qt_test_support.h"

#include <QCursor>
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Expected positions and heights go through the same scaling as the widget's own, so the checks
// hold at display scales other than 100%.
int32_t S(int32_t n) {
    return ScaleToScreen(n);
}

struct OverviewSectionTest : testing::Test {
    QWidget host;
    TOverviewSection* section = nullptr;
    int heightChanges = 0;
    int showMoreRequests = 0;
    int collapsedChanges = 0;

    OverviewSectionTest() {
        test::SetTestThemeMode(TThemeMode::tmLight);
        // Keeps the real cursor off the rows. Hovering is played with test::Enter and test::Leave
        // alone, so a cursor that happened to rest over the window would hold updates back at
        // random.
        QCursor::setPos(0, 0);
        host.setGeometry(100, 100, 420, 700);
        section = new TOverviewSection(&host);
        section->setGeometry(0, 0, 420, S(31));
        section->SetOnHeightChanged([this] { ++heightChanges; });
        section->SetOnShowMore([this](QWidget* sender) {
            EXPECT_EQ(sender, section);
            ++showMoreRequests;
        });
        section->SetOnCollapsedChanged([this] { ++collapsedChanges; });
        host.show();
        // Delivers the events that showing the window has queued, so they cannot arrive in the
        // middle of a test that counts callbacks or waits for a posted update.
        QCoreApplication::processEvents();
    }

    // Goes through the rows in use but leaves out those whose widget is hidden. A row that is
    // counted as visible yet was never shown thus makes the list shorter than GetVisibleRowCount,
    // which the paging test compares.
    std::vector<std::string> ShownCaptions() const {
        std::vector<std::string> captions;
        for (int32_t i = 0; i < section->GetVisibleRowCount(); ++i)
            if (!section->GetRows()[static_cast<size_t>(i)]->isHidden())
                captions.push_back(section->GetRows()[static_cast<size_t>(i)]->GetEntry().Caption);
        return captions;
    }
    void ClickShowMore() { test::Click(section->GetShowMoreLabel(), {20, 5}); }
    void ClickHeader() { test::Click(section->GetTitleLabel(), {20, 5}); }
};

TEST_F(OverviewSectionTest, ShowMoreAddsSevenRowsAtATimeUntilAllAreShown) {
    section->SetEntries("LARGEST FOLDERS", test::FolderRows(20), true);
    // Twenty entries give pages of 7, 14 and 20: the last step adds six rows, and with nothing
    // left "Show more..." goes away.
    const struct {
        int rows;
        bool more;
    } steps[] = {{7, true}, {14, true}, {20, false}};
    for (const auto& step : steps) {
        EXPECT_EQ(section->GetVisibleRowCount(), step.rows);
        EXPECT_EQ(ShownCaptions().size(), static_cast<size_t>(step.rows));
        EXPECT_EQ(section->IsShowMoreVisible(), step.more);
        EXPECT_EQ(section->GetShowMoreLabel()->isVisible(), step.more);
        // Header, rows and the "Show more..." line add up. Unscaled, 7 rows give 31 + 7 * 48 + 22
        // = 389, and all 20 give 31 + 20 * 48 = 991 without the last line.
        EXPECT_EQ(section->height(), S(31) + step.rows * S(48) + (step.more ? S(22) : 0));
        if (step.more)
            ClickShowMore();
    }
    // The height has grown three times, on the first fill and on two clicks, but two calls were
    // made. The callback is therefore not one call per resize.
    EXPECT_EQ(heightChanges, 2);
    EXPECT_EQ(section->GetTitleLabel()->text(), "LARGEST FOLDERS");

    // Without "Show more..." every entry shows, however many.
    section->SetEntries("SYSTEM-MANAGED SPACE", test::FolderRows(30), false);
    EXPECT_EQ(section->GetVisibleRowCount(), 30);
    EXPECT_FALSE(section->IsShowMoreVisible());
    // The pool only grows: fewer entries hide and clear the rows beyond.
    section->SetEntries("SYSTEM-MANAGED SPACE", test::FolderRows(2), false);
    // Rows are kept for reuse and not deleted, so pointers to them stay valid across updates. The
    // 28 rows beyond the two entries must be emptied as well as hidden, or they would keep showing
    // old data to whoever reads the pool.
    EXPECT_EQ(section->GetRows().size(), 30u);
    EXPECT_TRUE(section->GetRows()[5]->isHidden());
    EXPECT_EQ(section->GetRows()[5]->GetEntry().Caption, "");
    EXPECT_EQ(section->height(), S(31) + 2 * S(48));
}

TEST_F(OverviewSectionTest, InProviderModeShowMoreAsksTheOwner) {
    section->SetProvidedEntries("WHAT CHANGED", test::FolderRows(7), true);
    EXPECT_TRUE(section->IsProviderMode());
    EXPECT_EQ(section->GetVisibleRowCount(), 7);
    EXPECT_TRUE(section->IsShowMoreVisible());
    // In this mode the section passes the click on and adds nothing itself; the count stays at 7
    // until the owner provides a longer list.
    ClickShowMore();
    EXPECT_EQ(showMoreRequests, 1);
    EXPECT_EQ(section->GetVisibleRowCount(), 7);
    // Every entry given is shown; without more nothing is offered.
    section->SetProvidedEntries("WHAT CHANGED", test::FolderRows(12), false);
    EXPECT_EQ(section->GetVisibleRowCount(), 12);
    EXPECT_FALSE(section->IsShowMoreVisible());
}

TEST_F(OverviewSectionTest, UpdatesWaitWhileTheMouseRestsOnARowAndTheLatestIsAppliedAfterwards) {
    section->SetEntries("REVIEW TO FREE UP SPACE", test::FolderRows(3, "Old"), true);
    TOverviewRow* row = section->GetRows()[1];
    test::Enter(row);
    // Three updates arrive while the mouse is on the row. They are not queued: each one replaces
    // the one before, whatever its kind, so the status in the middle leaves no trace.
    section->SetEntries("REVIEW TO FREE UP SPACE", test::FolderRows(5, "First"), true);
    section->SetStatus("REVIEW TO FREE UP SPACE", "Loading...", true);
    section->SetEntriesWithStatus("REVIEW TO FREE UP SPACE", test::FolderRows(4, "Latest"), true, "Analyzing",
                                  true);
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownCaptions(), (std::vector<std::string>{"Old 0", "Old 1", "Old 2"}));
    // SetEntriesWithStatus is held as an entries update that carries its status along, which is
    // why "Analyzing" appears together with the rows further down.
    EXPECT_EQ(section->GetPendingUpdate().Kind, opukEntries);
    EXPECT_EQ(section->GetPendingUpdate().Entries.size(), 4u);

    // The mouse moves to another row before the apply message arrives: still waiting.
    test::Leave(row);
    // Leaving has posted the apply message, but it is not delivered before processEvents. By then
    // the mouse is on row 2, and the rows must not change under it.
    test::Enter(section->GetRows()[2]);
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownCaptions().front(), "Old 0");
    // The message has arrived without applying anything. The flag is cleared again, so the next
    // leave can post a new message for the update that still waits.
    EXPECT_FALSE(section->IsPendingUpdatePosted());

    const int before = heightChanges;
    test::Leave(section->GetRows()[2]);
    EXPECT_TRUE(section->IsPendingUpdatePosted());
    EXPECT_EQ(ShownCaptions().front(), "Old 0"); // deferred, never inside the leave
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownCaptions(), (std::vector<std::string>{"Latest 0", "Latest 1", "Latest 2", "Latest 3"}));
    EXPECT_EQ(section->GetStatusText(), "Analyzing");
    EXPECT_EQ(section->GetPendingUpdate().Kind, opukNone);
    EXPECT_GT(heightChanges, before);

    // A held-back status.
    test::Enter(row);
    // The row pointer from the start of the test still works, because the updates reused the
    // widgets in the pool.
    section->SetStatus("REVIEW TO FREE UP SPACE", "Nothing to review.", false);
    EXPECT_EQ(section->GetVisibleRowCount(), 4);
    test::Leave(row);
    QCoreApplication::processEvents();
    EXPECT_EQ(section->GetVisibleRowCount(), 0);
    EXPECT_TRUE(section->IsShowingStatus());
    EXPECT_EQ(section->GetStatusLabel()->text(), "Nothing to review.");

    // A new presentation drops what waits.
    section->SetEntries("REVIEW TO FREE UP SPACE", test::FolderRows(3), true);
    test::Enter(section->GetRows()[0]);
    section->SetEntries("REVIEW TO FREE UP SPACE", test::FolderRows(6, "Dropped"), true);
    // Drops the held-back six rows but leaves the three on screen, so the leave that follows finds
    // nothing to apply.
    section->ResetPresentation();
    test::Leave(section->GetRows()[0]);
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownCaptions().size(), 3u);
    EXPECT_EQ(ShownCaptions().front(), "Folder 0");
}

TEST_F(OverviewSectionTest, AStatusShowsBelowTheRowsWithARunningBarWhileLoading) {
    section->SetEntriesWithStatus("REVIEW TO FREE UP SPACE", test::FolderRows(2), true,
                                  "Analyzing additional storage opportunities...", true);
    EXPECT_TRUE(section->GetStatusLabel()->isVisible());
    EXPECT_TRUE(section->GetStatusProgress()->isVisible());
    // The running bar stands to the left of the text, which moves it to 88; without the bar it
    // begins at 10.
    EXPECT_EQ(section->GetStatusLabel()->x(), S(88));
    EXPECT_EQ(section->height(), S(31) + 2 * S(48) + S(48));
    section->SetEntriesWithStatus("REVIEW TO FREE UP SPACE", test::FolderRows(2), true, "Done.", false);
    EXPECT_TRUE(section->GetStatusLabel()->isVisible());
    EXPECT_FALSE(section->GetStatusProgress()->isVisible());
    EXPECT_EQ(section->GetStatusLabel()->x(), S(10));
    section->SetEntries("REVIEW TO FREE UP SPACE", test::FolderRows(2), true);
    EXPECT_FALSE(section->GetStatusLabel()->isVisible());
    EXPECT_EQ(section->height(), S(31) + 2 * S(48));
    // An empty section without a status is hidden.
    section->SetEntries("REVIEW TO FREE UP SPACE", {}, true);
    EXPECT_FALSE(section->IsSectionVisible());
    section->SetStatus("REVIEW TO FREE UP SPACE", "Scanning...", true);
    EXPECT_TRUE(section->IsSectionVisible());
    // A status alone is enough to show the section, and it takes the header plus one line of 48.
    EXPECT_EQ(section->height(), S(31) + S(48));
}

TEST_F(OverviewSectionTest, SearchesOfThreeCharactersFilterIgnoringCaseAndHideSectionsWithoutMatches) {
    std::vector<TOverviewEntry> rows = test::FolderRows(20);
    // One match is in the caption and one in the detail, in different case, so "vid" must look at
    // both texts and ignore case to find two rows.
    rows[3].Caption = "Videos";
    rows[12].Detail = "Holiday VIDEOS";
    section->SetEntries("LARGEST FOLDERS", rows, true);

    // The blanks are trimmed before the length is checked: four characters become "vi", which is
    // below three, and the section behaves as if there were no search.
    section->SetSearchText(" vi ");
    EXPECT_EQ(section->GetSearchText(), "");
    EXPECT_EQ(section->GetVisibleRowCount(), 7);
    section->SetSearchText("vid");
    EXPECT_EQ(ShownCaptions(), (std::vector<std::string>{"Videos", "Folder 12"}));
    EXPECT_TRUE(section->GetRows()[0]->GetNavigationEnabled());
    // Differs in case alone, so it counts as no change and the first spelling stays.
    section->SetSearchText("VID"); // the same search
    EXPECT_EQ(section->GetSearchText(), "vid");

    // Paging during a search is the section's own, seven at a time.
    section->SetSearchText("folder");
    // All 20 entries match, the renamed "Videos" through its detail "Folder with many files", so
    // the limit of seven is what is seen here.
    EXPECT_EQ(section->GetVisibleRowCount(), 7);
    ClickShowMore();
    EXPECT_EQ(section->GetVisibleRowCount(), 14);

    section->SetSearchText("nothing here");
    EXPECT_FALSE(section->IsSectionVisible());
    section->SetSearchText("");
    EXPECT_TRUE(section->IsSectionVisible());
    EXPECT_EQ(section->GetVisibleRowCount(), 7);

    // A section showing only a status hides during a search and comes back after it.
    section->SetStatus("LARGEST FOLDERS", "Calculating...", true);
    section->SetSearchText("fol");
    EXPECT_FALSE(section->IsSectionVisible());
    section->SetSearchText("");
    EXPECT_TRUE(section->IsSectionVisible());
    EXPECT_TRUE(section->GetStatusLabel()->isVisible());
}

TEST_F(OverviewSectionTest, CollapsingDuringASearchIsForgottenWhenTheSearchEnds) {
    section->SetEntries("LARGEST FOLDERS", test::FolderRows(3), true);
    const struct { bool collapsedBefore; } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        // Setting the state from code does not call the callback; the count is still 0 after both
        // cases.
        section->SetCollapsed(c.collapsedBefore);
        section->SetSearchText("folder");
        EXPECT_FALSE(section->IsEffectivelyCollapsed()); // a search starts expanded
        // During a search the click changes a temporary state. It folds the section but neither
        // overwrites the saved state nor reports a change, so clearing the search brings back
        // collapsedBefore.
        ClickHeader();
        EXPECT_TRUE(section->IsEffectivelyCollapsed());
        EXPECT_EQ(section->height(), S(31));
        EXPECT_EQ(section->GetToggleLabel()->text(), "\u25BA");
        section->SetSearchText("");
        EXPECT_EQ(section->IsEffectivelyCollapsed(), c.collapsedBefore);
        EXPECT_EQ(section->GetRows()[0]->isVisible(), !c.collapsedBefore);
    }
    EXPECT_EQ(collapsedChanges, 0);
    section->SetCollapsed(false);
    ClickHeader();
    EXPECT_TRUE(section->GetCollapsed());
    EXPECT_EQ(collapsedChanges, 1);
    EXPECT_EQ(section->GetToggleLabel()->text(), "\u25BA");
}

TEST_F(OverviewSectionTest, NavigationAndRequestsReachEveryRowOfThePool) {
    std::vector<std::string> paths;
    section->SetEntries("LARGEST FOLDERS", test::FolderRows(3), true);
    section->SetOnNavigate([&](QWidget*, const std::string& path) { paths.push_back(path); });
    section->SetNavigationEnabled(false);
    // Grows the pool from 3 to 9 after navigation was switched off, so the six new rows must take
    // over the section's setting when they are made.
    section->EnsureRows(9);
    for (TOverviewRow* row : section->GetRows())
        EXPECT_FALSE(row->GetNavigationEnabled());
    // The handler was set after this row had been made, and navigation is off, yet the click still
    // delivers the row's path.
    test::Click(section->GetRows()[1], {S(100), S(12)});
    EXPECT_EQ(paths, std::vector<std::string>{"/home/user/Folder 1"});
}

} // namespace
} // namespace bh
