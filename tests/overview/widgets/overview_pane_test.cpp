// The overview pane's own behaviour: its header at every width, scrolling
// by the wheel and with the row under the mouse kept in place, the
// collapsed sections it remembers, the layout it skips, the search, the
// "Compared to:" list, the header's states and the report it exports.

#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_scale.h"
#include "overview/widgets/overview_scroll_box.h"
#include "overview/widgets/overview_section_titles.h"
#include "overview_pane_test_support.h"
#include "platform/file_time.h"
#include "support/run_tool.h"
#include "support/scripted_user_interaction.h"
#include "ui/widgets/brenhavel_combo_box.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/elided_label.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/resource.h>

namespace bh {
namespace {

using test::Captions;
using test::Shown;

// Drives the pane through its public calls and through clicks, keys and wheel events, then
// compares the geometry, the rows shown, the stored options and the exported report with what is
// expected. Most tests begin with Present, which gives the pane a scan and its result. Pixel
// values go through the scaling function here, so that they hold at other screen scales too. The
// report tests build on the layout fixture and replace the file dialog, the opening of the report
// and the message boxes. Savings and report files are handled off the UI thread, so the tests run
// the event loop until that work is done before they look at its outcome.
int32_t S(int32_t n) {
    return ScaleToScreen(n);
}

// Reads in binary mode, so the bytes are compared as they are on disk. A file that can't be opened
// gives an empty string, which fails a comparison with any real content.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// All headers share one root and one date, so their list entries differ only by name and flags. As
// the comparison test shows, 1 stands for automatic, 2 for scheduled and 4 for partial.
TScanHeader Header(const std::string& file, const std::string& name, uint32_t flags) {
    TScanHeader header;
    header.FileName = file;
    header.DisplayName = name;
    header.RootFolder = "/home/ann";
    header.Flags = flags;
    header.CreateDate = 45000.5;
    return header;
}

// Adds the ways a user acts on the pane: typing into the search, pressing Esc and pointing at the
// sections.
class OverviewPaneLayoutTest : public test::OverviewPaneTest {
protected:
    // Replaces the whole text in one step, so a test sees the result of the final text and not of
    // each letter on the way.
    void Type(const QString& text) { fPane->GetSearchEdit()->setText(text); }

    // The event goes straight to the search field, so the field needs no keyboard focus and the
    // key has been handled when this returns.
    void PressEscape() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(fPane->GetSearchEdit(), &press);
    }

    // The middle of the visible sections in screen coordinates, which is what HandleMouseWheel
    // expects.
    QPoint ScrollBoxPoint() const {
        QWidget* viewport = fPane->GetScrollBox()->viewport();
        return viewport->mapToGlobal(QPoint(viewport->width() / 2, viewport->height() / 2));
    }
};

TEST_F(OverviewPaneLayoutTest, TheHeaderDropsTheExportButtonAndStacksTheComparisonWhenNarrow) {
    Present(1);
    // Width is in real pixels: 390 is used as it stands, the others are scaled. 230 and 229 lie on
    // both sides of the width at which the export button goes.
    struct Case {
        int Width;
        bool Export;
        int Stacked; // -1: depends on the font
    };
    // 2 x 14 + 60 + 5 x 24 + 4 x 4 + 6 = 230 pixels hold all five buttons; the
    // comparison needs its caption, 100 pixels of list and the button beside each other.
    for (const Case c :
         {Case{390, true, 0}, Case{S(230), true, -1}, Case{S(229), false, 1}, Case{S(150), false, 1}}) {
        SCOPED_TRACE(c.Width);
        fPane->resize(c.Width, 700);
        TOverviewHeaderButton* save = fPane->GetSaveButton();
        TOverviewHeaderButton* refresh = fPane->GetRefreshButton();
        // The close button is 24 wide and 14 from the right edge: with a scale of 1 and a width of
        // 390 its left edge is at 390 - 14 - 24 = 352.
        EXPECT_EQ(fPane->GetCloseButton()->geometry(), QRect(c.Width - S(14) - S(24), S(9), S(24), S(24)));
        EXPECT_EQ(!fPane->GetExportButton()->isHidden(), c.Export);
        // When the export button is hidden the save button moves into its place, so no gap is left
        // beside the refresh button.
        const QWidget* leftOfRefresh = c.Export ? static_cast<QWidget*>(fPane->GetExportButton()) : save;
        EXPECT_EQ(leftOfRefresh->x(), refresh->x() - S(4) - S(24));
        if (c.Export) {
            EXPECT_EQ(save->x(), fPane->GetExportButton()->x() - S(4) - S(24));
        }
        const QRect label = fPane->GetCompareLabel()->geometry();
        const QRect combo = fPane->GetCompareCombo()->geometry();
        const QRect manage = fPane->GetManageScansButton()->geometry();
        // QRect::right() is the last pixel inside the rectangle, one less than left plus width,
        // hence the -1.
        EXPECT_EQ(manage.right(), c.Width - S(14) - 1);
        EXPECT_EQ(combo.top(), manage.top());
        // With -1 neither branch runs: at exactly 230 it depends on the font whether the caption
        // and the list fit side by side.
        if (c.Stacked == 1) {
            EXPECT_GT(combo.top(), label.bottom());
            EXPECT_EQ(combo.left(), S(14));
        } else if (c.Stacked == 0) {
            EXPECT_LT(combo.top(), label.bottom());
            EXPECT_GT(combo.left(), label.right());
        }
        EXPECT_GT(fPane->GetScrollBox()->y(), combo.bottom());
    }
}

TEST_F(OverviewPaneLayoutTest, WheelTurnsScrollByWholeStepsAndOnlyOverTheSections) {
    TScanOverviewResult result = test::FullResult();
    // 56 folders and two clicks on "show more" make the content much taller than the pane, so that
    // there is something to scroll.
    result.Concentrations = test::FolderRows(56);
    Present(1, result);
    fSections.Concentrations->ShowMoreClick();
    fSections.Concentrations->ShowMoreClick();
    fPane->resize(390, 400);
    // The positions below go up to 200 + 2 x 48 = 296. With less room to scroll they would be
    // stopped at the end and say nothing about the step.
    ASSERT_GT(fPane->GetScrollBox()->GetMaxPosition(), S(400));
    fPane->ScrollTo(S(200));
    // A step needs a turn of 120. Two turns of 40 add up to 80: the pane takes them and remembers
    // them, but does not move yet.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(fPane->HandleMouseWheel(40, ScrollBoxPoint()));
        EXPECT_EQ(fPane->GetScrollPosition(), S(200));
    }
    EXPECT_TRUE(fPane->HandleMouseWheel(40, ScrollBoxPoint()));
    // The third 40 completes 120, so the pane goes up by one step of 48, from 200 to 152.
    EXPECT_EQ(fPane->GetScrollPosition(), S(200) - S(48));
    // -240 is two steps down at once: 152 + 96 = 248, which is 200 + 48.
    EXPECT_TRUE(fPane->HandleMouseWheel(-240, ScrollBoxPoint()));
    EXPECT_EQ(fPane->GetScrollPosition(), S(200) + S(48));
    // Over the header the pane leaves the turn to others.
    EXPECT_FALSE(fPane->HandleMouseWheel(-120, fPane->mapToGlobal(QPoint(20, 20))));
    EXPECT_EQ(fPane->GetScrollPosition(), S(200) + S(48));
    // A wheel event over the sections reaches the pane the same way.
    QWidget* viewport = fPane->GetScrollBox()->viewport();
    const QPoint inside(viewport->width() / 2, viewport->height() / 2);
    // Qt wants the position both in the widget and on the screen. The angle of -120 is one more
    // step down, from 248 to 296.
    QWheelEvent wheel(QPointF(inside), QPointF(viewport->mapToGlobal(inside)), {}, {0, -120}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_EQ(fPane->GetScrollPosition(), S(200) + 2 * S(48));
    // Never beyond the ends.
    fPane->HandleMouseWheel(120 * 100, ScrollBoxPoint());
    // A hundred steps up would be 4800 pixels, far more than the 296 there are, so the position
    // stops at 0.
    EXPECT_EQ(fPane->GetScrollPosition(), 0);
}

TEST_F(OverviewPaneLayoutTest, CollapsedSectionsAreStoredAsABitMaskAndSurviveARestart) {
    // Nothing stored: only SYSTEM-MANAGED SPACE starts collapsed.
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
        EXPECT_EQ(section->GetCollapsed(), section == fSections.System);
    fSections.Cleanup->ToggleCollapsed();
    // Each section has the bit of its place in the display order: clean-up is at place 1 and gives
    // 2, system-managed space is at place 7 and gives 128, together 130.
    EXPECT_EQ(GetOptions().GetOption("OverviewCollapsedSections"), "130");
    // Collapsing during a search is not stored.
    Present(1);
    fPane->GetSearchButton()->click();
    Type(QStringLiteral("Folder"));
    // Were this stored, the folders at place 5 would add 32 and the option would read 162.
    fSections.Concentrations->ToggleCollapsed();
    EXPECT_EQ(GetOptions().GetOption("OverviewCollapsedSections"), "130");

    // The next start reads what was saved.
    fPane.reset();
    // This value is there to be overwritten. Load brings back what the earlier pane had saved, and
    // only 130 collapses the two sections expected below; if nothing had been saved, the test
    // would fail.
    GetOptions().SetOption("OverviewCollapsedSections", "1");
    GetOptions().Load();
    fPane = MakePane();
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
        EXPECT_EQ(section->GetCollapsed(), section == fSections.Cleanup || section == fSections.System);
    // Not a number: the default.
    for (const char* stored : {"abc", "12x", ""}) {
        // The whole text has to be a number. If "12x" were read as 12, which is 8 + 4, the bit 128
        // would be missing and the system section would be open.
        GetOptions().SetOption("OverviewCollapsedSections", stored);
        auto pane = MakePane();
        EXPECT_TRUE(pane->GetSections().System->GetCollapsed()) << stored;
        EXPECT_FALSE(pane->GetSections().Cleanup->GetCollapsed()) << stored;
    }
}

TEST_F(OverviewPaneLayoutTest, TheRowUnderTheMouseKeepsItsPlaceWhenSectionsAboveItGrow) {
    Present(1);
    fPane->resize(390, 400);
    TOverviewRow* row = fSections.Concentrations->GetRows()[2];
    // Scrolls until the row's top is 60 below the upper edge of the view, so there are sections
    // above it that can grow and the row itself is in sight.
    fPane->ScrollTo(row->mapTo(fPane->GetScrollBox()->GetContent(), QPoint(0, 0)).y() - S(60));
    const int32_t position = fPane->GetScrollPosition();
    const QPoint mouse = row->mapToGlobal(QPoint(S(40), row->height() / 2));
    QCursor::setPos(mouse);
    // Taken before the update, in screen coordinates, because the row's place inside the content
    // is going to change.
    const int32_t top = row->mapToGlobal(QPoint(0, 0)).y();
    TOverviewScrollAnchor anchor;
    ASSERT_TRUE(fPane->CaptureScrollAnchor(anchor));
    EXPECT_EQ(anchor.Caption, "Folder 2");
    EXPECT_EQ(anchor.ScreenTop, top);

    // Two review rows more above it.
    TDatabaseStorageInfo database{
        .InstanceName = "A", .Files = {{"/srv/a.mdf", test::MB, test::MB}}, .Amount = test::MB};
    TDatabaseStorageInfo other{
        .InstanceName = "B", .Files = {{"/srv/b.mdf", test::MB, test::MB}}, .Amount = test::MB};
    // Each database becomes a review row, and the review section lies above the folders, so the
    // folder rows are pushed down.
    fPane->ApplyDatabaseStorageUpdate({database, other});
    EXPECT_EQ(Shown(fSections.Review).size(), 4u);
    // The row has not moved on the screen, although the content above it grew. The pane makes up
    // for the growth by scrolling down, which is why the position is larger afterwards.
    EXPECT_EQ(row->mapToGlobal(QPoint(0, 0)).y(), top);
    EXPECT_EQ(row->GetEntry().Caption, "Folder 2");
    EXPECT_GT(fPane->GetScrollPosition(), position);

    // Without the mouse over a row, the topmost row in view is kept.
    QCursor::setPos(0, 0);
    ASSERT_TRUE(fPane->CaptureScrollAnchor(anchor));
    // Works out the expected row on its own: among the rows that are not hidden and whose lower
    // edge is below the top of the view, the one that starts highest. A row scrolled half out of
    // view counts as well, so the result may lie above the view's edge.
    EXPECT_EQ(anchor.ScreenTop, [&] {
        int32_t topmost = INT32_MAX;
        for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
            for (TOverviewRow* r : section->GetRows())
                if (!r->isHidden() && r->mapToGlobal(QPoint(0, r->height())).y() >
                                          fPane->GetScrollBox()->viewport()->mapToGlobal(QPoint(0, 0)).y())
                    topmost = std::min(topmost, r->mapToGlobal(QPoint(0, 0)).y());
        return topmost;
    }());
}

TEST_F(OverviewPaneLayoutTest, AnUnchangedLayoutCostsNoPassAndAWidthChangeOne) {
    Present(1);
    // The count is compared with its value here, as presenting the scan has already cost some
    // passes.
    const int32_t layouts = fPane->GetSectionLayoutCount();
    fPane->LayoutSections();
    const TScanOverviewResult result = test::FullResult();
    // Delivers the clean-up stage again with the same rows. Because nothing differs, the sections
    // need not be laid out anew.
    fPane->ApplyOverviewProgress(opsCleanup, &result, TExistingRows::Replace);
    EXPECT_EQ(fPane->GetSectionLayoutCount(), layouts);
    fPane->resize(300, 700);
    // Exactly one more: a single resize must not set off several passes.
    EXPECT_EQ(fPane->GetSectionLayoutCount(), layouts + 1);
    for (TOverviewSection* section : SectionsInDisplayOrder(fSections))
        if (section->IsSectionVisible()) {
            EXPECT_EQ(section->width(), fPane->GetScrollBox()->GetClientWidth() - 1);
        }
}

TEST_F(OverviewPaneLayoutTest, ASearchFiltersEverySectionAndEscClosesIt) {
    Present(1);
    fPane->GetSearchButton()->click();
    EXPECT_FALSE(fPane->GetSearchEdit()->isHidden());
    EXPECT_TRUE(fPane->GetSearchButton()->GetChecked());
    EXPECT_EQ(fPane->GetSearchEdit()->placeholderText(), "Type 3 or more characters to search; Esc to close");
    // The search field takes its own room, and the usage line moves down below it.
    EXPECT_GT(fPane->GetUsageLabel()->y(), fPane->GetSearchEdit()->geometry().bottom());
    // Two characters are no search.
    Type(QStringLiteral("Fo"));
    EXPECT_EQ(Shown(fSections.Cleanup).size(), 3u);
    // The spaces around the text are dropped before it is compared. "Folder 8" is the ninth folder
    // and not among the seven normally shown, so the search also finds rows that are still folded
    // away.
    Type(QStringLiteral(" Folder 8 "));
    EXPECT_EQ(Shown(fSections.Concentrations), std::vector<std::string>{"Folder 8"});
    EXPECT_FALSE(fSections.Cleanup->IsSectionVisible());
    // The text for an empty result stays hidden as long as one section has a match.
    EXPECT_TRUE(fPane->GetEmptyLabel()->isHidden());
    Type(QStringLiteral("nothing like it"));
    EXPECT_FALSE(fPane->GetEmptyLabel()->isHidden());
    EXPECT_EQ(fPane->GetEmptyLabel()->text(), "No overview items match \"nothing like it\".");
    // WHAT CHANGED lists every change row during a search.
    Type(QStringLiteral("grew"));
    EXPECT_EQ(Shown(fSections.Changed), (std::vector<std::string>{"grew 0", "grew 1", "grew 2"}));

    PressEscape();
    EXPECT_TRUE(fPane->GetSearchEdit()->isHidden());
    EXPECT_FALSE(fPane->GetSearchButton()->GetChecked());
    EXPECT_EQ(fPane->GetSearchEdit()->text(), "");
    EXPECT_EQ(Shown(fSections.Cleanup).size(), 3u);
    // Back to seven of the nine folders: closing the search also brings back the limit on the rows
    // shown.
    EXPECT_EQ(Shown(fSections.Concentrations).size(), 7u);
    EXPECT_TRUE(fPane->GetEmptyLabel()->isHidden());
}

TEST_F(OverviewPaneLayoutTest, TheComparisonListNamesEachSavedScanAndSelectsTheChosenOne) {
    Present(1);
    // One header for each form of the text: a given name, scheduled and partial, automatic, and
    // neither name nor flag.
    const std::vector<TScanHeader> headers = {
        Header("/scans/weekly.scan", "Weekly", 0), Header("/scans/Scheduled/a.scan", "", 2 | 4),
        Header("/scans/auto.scan", "", 1), Header("/scans/manual.scan", "", 0)};
    fPane->PopulateComparisons(headers, "/scans/auto.scan");
    TBrenhavelComboBox* combo = fPane->GetCompareCombo();
    // Four scans and "No comparison" in front of them, so the header at index i is item i + 1.
    ASSERT_EQ(combo->count(), 5);
    // The last scan has no name and no flag, so its text starts with the date, which ends at the
    // first double space. Taking the date from there keeps the test free of the time zone and the
    // date format.
    const std::string when = combo->itemText(4).toStdString().substr(0, combo->itemText(4).indexOf("  "));
    EXPECT_EQ(combo->itemText(0), "No comparison");
    EXPECT_EQ(combo->itemText(1).toStdString(), "Weekly  " + when + "  /home/ann");
    EXPECT_EQ(combo->itemText(2).toStdString(), "Scheduled (partial) - " + when + "  /home/ann");
    EXPECT_EQ(combo->itemText(3).toStdString(), "Automatic - " + when + "  /home/ann");
    EXPECT_EQ(combo->itemText(4).toStdString(), when + "  /home/ann");
    // The automatic scan is third among the headers and therefore item 3.
    EXPECT_EQ(combo->currentIndex(), 3);
    // Filling the list and selecting an entry is not reported as a choice; only an entry the user
    // picks is.
    EXPECT_TRUE(fSelected.empty());
    // The file names are in the same order as the items, with one for "No comparison" at the
    // front.
    EXPECT_EQ(fPane->ListedFileNames(),
              (std::vector<std::string>{"", "/scans/weekly.scan", "/scans/Scheduled/a.scan",
                                        "/scans/auto.scan", "/scans/manual.scan"}));
    // A file no header has, or a name differing in case, selects "No comparison".
    fPane->PopulateComparisons(headers, "/scans/gone.scan");
    EXPECT_EQ(combo->currentIndex(), 0);
    fPane->PopulateComparisons(headers, "/scans/WEEKLY.scan");
    EXPECT_EQ(combo->currentIndex(), 0);
    // Qt sends this signal when a user picks an item, not when code sets the index, so the test
    // sends it itself.
    emit combo->activated(1);
    EXPECT_EQ(fSelected, std::vector<std::string>{"/scans/weekly.scan"});
    // While its choices load the list waits.
    fPane->SetComparisonChoicesLoading(true);
    EXPECT_FALSE(combo->isEnabled());
    fPane->SetComparisonChoicesLoading(false);
    EXPECT_TRUE(combo->isEnabled());
}

TEST_F(OverviewPaneLayoutTest, TheHeaderFollowsTheWindowsStatesAndTheSavingsLineItsLink) {
    EXPECT_FALSE(fPane->GetSaveButton()->isEnabled());
    EXPECT_FALSE(fPane->GetExportButton()->isEnabled());
    EXPECT_FALSE(fPane->GetRefreshButton()->isEnabled());
    // The first argument says whether refreshing is possible, the second whether it is going on.
    // The export button follows the same state.
    fPane->SetRefreshState(true, false);
    EXPECT_TRUE(fPane->GetRefreshButton()->isEnabled());
    EXPECT_TRUE(fPane->GetExportButton()->isEnabled());
    EXPECT_EQ(fPane->GetRefreshButton()->toolTip(),
              "Refresh overview and installed application information.\nThis does not rescan the drive.");
    fPane->SetRefreshState(true, true);
    EXPECT_FALSE(fPane->GetRefreshButton()->isEnabled());
    EXPECT_EQ(fPane->GetRefreshButton()->toolTip(), "Refreshing overview...");

    fPane->SetBackgroundStatus("Cleaning up the component store...");
    EXPECT_FALSE(fPane->GetRefreshStatusLabel()->isHidden());
    EXPECT_EQ(fPane->GetRefreshStatusLabel()->GetFullText(), "Cleaning up the component store...");
    // Refreshing hides the background status while it lasts; both have to end before the label
    // goes away.
    fPane->SetRefreshingOverview(true);
    EXPECT_EQ(fPane->GetRefreshStatusLabel()->GetFullText(), "Refreshing overview...");
    // From left to right the header holds the title, the status and the buttons, and none of them
    // may overlap.
    EXPECT_LT(fPane->GetTitleLabel()->geometry().right(), fPane->GetRefreshStatusLabel()->x());
    EXPECT_LT(fPane->GetRefreshStatusLabel()->geometry().right(), fPane->GetSaveButton()->x());
    fPane->SetRefreshingOverview(false);
    fPane->SetBackgroundStatus("");
    EXPECT_TRUE(fPane->GetRefreshStatusLabel()->isHidden());

    // No savings counter: no line and no link.
    fPane->SetRateBrenhavelLinkAvailable(true);
    EXPECT_TRUE(fPane->GetSavingsLabel()->isHidden());
    EXPECT_TRUE(fPane->GetRateLink()->isHidden());
    TLifetimeSpaceSavings savings;
    // The reader captures the variable by reference, so the value set further down is what the
    // next refresh reads.
    fPane->SetServices({.ReadLifetimeSavings = [&] { return savings; }});
    // The counter is read off the UI thread.
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !fPane->IsReadingLifetimeSavings(); }));
    EXPECT_EQ(fPane->GetSavingsLabel()->text(), "No space freed with Brenhavel yet");
    savings = {.Total = 3 * test::GB / 2, .Since = 45366}; // 15 March 2024
    fPane->RefreshLifetimeSavings();
    EXPECT_TRUE(test::ProcessEventsUntil([&] { return !fPane->IsReadingLifetimeSavings(); }));
    // 3 * GB / 2 is shown as 1.5 GB, and the date is cut down to month and year.
    EXPECT_EQ(fPane->GetSavingsLabel()->text(), "At least 1.5 GB freed with Brenhavel since March 2024");
    EXPECT_FALSE(fPane->GetRateLink()->isHidden());
    EXPECT_EQ(fPane->GetRateLink()->geometry().right(), fPane->width() - S(14) - 1);
    EXPECT_LT(fPane->GetSavingsLabel()->geometry().right(), fPane->GetRateLink()->x());
    test::Click(fPane->GetRateLink(), {2, 2});
    EXPECT_EQ(fRated, 1);
    fPane->SetRateBrenhavelLinkAvailable(false);
    EXPECT_TRUE(fPane->GetRateLink()->isHidden());
}

// The export button's report: every row of the sections, written so that a
// strict HTML parser reads it; a failed write keeps the file that was there.
class OverviewPaneReportTest : public OverviewPaneLayoutTest {
protected:
    // Declared before the installation, which is built from it; members are set up in this order
    // and torn down in reverse, so the installation ends first.
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fInstalled{fUser};
    // The files the pane asked to have opened, in that order. An empty list means that no report
    // was opened.
    std::vector<std::string> fOpened;

    // Stands in for the file dialog and answers at once with the given path. The path is captured
    // by value, because the dialog is asked for after this function has returned. Opening is
    // recorded and reported as a success, so no other program is started.
    void ChooseFile(const std::string& path) {
        fPane->SetServices({.AskReportFileName =
                                [path](const TOverviewReportSaveDialog& dialog,
                                       std::function<void(const std::string&)> chosen) {
                                    EXPECT_EQ(dialog.Title, "Export overview report");
                                    EXPECT_TRUE(dialog.FileName.starts_with("Brenhavel overview "));
                                    chosen(path);
                                },
                            .OpenReport =
                                [this](const std::string& file) {
                                    fOpened.push_back(file);
                                    return DWORD{ERROR_SUCCESS};
                                }});
    }
};

TEST_F(OverviewPaneReportTest, TheReportHoldsEveryRowOfWhatThePaneShows) {
    TScanOverviewResult result = test::FullResult();
    // Nine change rows and one vanished folder give the ten entries expected of the first section.
    result.Changed = test::ChangeRows(9);
    result.ChangedMissing = {
        {.Kind = oekChange, .ChangeKind = ockMissingFolder, .Path = "/gone", .Amount = -5, .BarValue = 5}};
    Present(1, result);
    fPane->PopulateComparisons({}, {});
    // Collapsed on purpose, to see that the report notes the state of the section.
    fSections.LargeFiles->ToggleCollapsed();
    TOverviewReportData data = fPane->BuildReportData();
    EXPECT_EQ(data.Title, fPane->GetTitleLabel()->GetFullText().toStdString());
    EXPECT_EQ(data.ChangeText, result.ChangeCaption);
    EXPECT_EQ(data.ComparisonText, "No comparison");
    EXPECT_GT(data.GeneratedAt, 0);
    // Has to stop the test when it fails, since the lines below index the sections up to 7.
    ASSERT_EQ(data.Sections.size(), 8u);
    const char* titles[] = {kWhatChangedTitle,        kCleanupTitle,       kReviewTitle,
                            kPossibleDuplicatesTitle, kInstalledAppsTitle, kLargestFoldersTitle,
                            kLargeFilesTitle,         kSystemManagedTitle};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(data.Sections[i].Title, titles[i]);
    // Every change row and the vanished folder, beyond the seven on screen.
    EXPECT_EQ(data.Sections[0].Entries.size(), 10u);
    // The vanished folder arrives as an aggregate entry after the change rows, not under the kind
    // it was given above.
    EXPECT_EQ(data.Sections[0].Entries.back().ChangeKind, ockMissingAggregate);
    EXPECT_EQ(data.Sections[5].Entries.size(), 9u);
    EXPECT_FALSE(data.Sections[6].Expanded);
    EXPECT_FALSE(data.Sections[7].Expanded);
    EXPECT_TRUE(data.Sections[1].Expanded);
    // No duplicates were delivered, so the section has only its waiting text and no entries.
    EXPECT_EQ(data.Sections[3].StatusText, "Matching file names and sizes...");
    EXPECT_TRUE(data.Sections[3].Entries.empty());

    // A search hides sections on screen, not in the report.
    fPane->GetSearchButton()->click();
    Type(QStringLiteral("Folder 8"));
    data = fPane->BuildReportData();
    EXPECT_FALSE(fSections.Cleanup->IsSectionVisible());
    // The report's Visible does not follow the search: the clean-up section is hidden on screen
    // and still counts as visible here.
    EXPECT_TRUE(data.Sections[1].Visible);
    EXPECT_EQ(data.Sections[5].Entries.size(), 9u);
}

TEST_F(OverviewPaneReportTest, AnUpdateHeldBackUnderTheMouseIsReportedAsItWillShow) {
    Present(1);
    // The mouse on a folder row holds its section's updates back.
    TOverviewRow* row = fSections.Concentrations->GetRows()[0];
    test::Enter(row);
    ASSERT_TRUE(row->IsInteractionActive());
    fSections.Concentrations->SetStatus(kLargestFoldersTitle, "Analyzing folder concentrations...", true);
    // The mouse is not on this section yet, so these rows appear at once. They give it a row to
    // enter, and the next update is then held back.
    fSections.LargeFiles->SetEntries(kLargeFilesTitle, test::Rows(oekFile, 1, "New"), true);
    test::Enter(fSections.LargeFiles->GetRows()[0]);
    fSections.LargeFiles->SetEntries(kLargeFilesTitle, test::Rows(oekFile, 2, "Newer"), true);
    // Makes sure the update really is waiting; if it had been applied already, the test would
    // prove nothing about held-back updates.
    ASSERT_EQ(fSections.Concentrations->GetPendingUpdate().Kind, opukStatus);
    const TOverviewReportData data = fPane->BuildReportData();
    // The section on screen still has its old rows, so this text can only come from the waiting
    // update.
    EXPECT_EQ(data.Sections[5].StatusText, "Analyzing folder concentrations...");
    EXPECT_TRUE(data.Sections[5].Entries.empty());
    EXPECT_EQ(Captions(data.Sections[6].Entries), (std::vector<std::string>{"Newer 0", "Newer 1"}));
    test::Leave(row);
}

TEST_F(OverviewPaneReportTest, TheExportButtonWritesAReportAStrictParserReads) {
    Present(1);
    // Enables the export button. A click on a disabled button does nothing, and there would be no
    // file to check.
    fPane->SetRefreshState(true, false);
    const std::string target = fHome / "report.html";
    ChooseFile(target);
    fPane->GetExportButton()->click();
    // The write answers from off the UI thread.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !TDiskWait::IsAnyWaiting(); }));
    ASSERT_EQ(fOpened, std::vector<std::string>{target});
    EXPECT_TRUE(fUser->Boxes().empty());
    // The parser script prints what it found as JSON. Python's warnings are switched off so that
    // they can't get mixed into that output.
    const test::ToolResult parsed = test::RunTool(
        {"/usr/bin/python3", "-W", "ignore", std::string(BH_OVERVIEW_READERS) + "/parse_report.py", target});
    // Stops here when the script fails, as its output would then be an error text and not JSON.
    ASSERT_EQ(parsed.ExitCode, 0) << parsed.Output;
    const nlohmann::json report = nlohmann::json::parse(parsed.Output);
    EXPECT_EQ(report["h1"], Scan().GetFullPath() + " overview");
    // WHAT CHANGED, clean-up, review, applications, folders, files; no possible duplicates yet, system
    // collapsed.
    ASSERT_EQ(report["sections"].size(), 8u);
    EXPECT_EQ(report["sections"][5]["summary"], kLargestFoldersTitle);
    EXPECT_EQ(report["sections"][5]["entries"], 9);
    EXPECT_EQ(report["sections"][7]["open"], false);

    // Disabled: nothing happens.
    fOpened.clear();
    fPane->SetRefreshState(true, true);
    // Calls the export directly, past the disabled button, to show that the function checks the
    // state itself.
    fPane->ExportReport();
    EXPECT_TRUE(fOpened.empty());
}

TEST_F(OverviewPaneReportTest, AFailedWriteLeavesTheExistingFileAndSaysWhy) {
    Present(1);
    fPane->SetRefreshState(true, false);
    const std::string target = fHome.WriteFile("kept.html", "the report of last week");
    ChooseFile(target);
    {
        // No file may grow beyond 100 bytes meanwhile: the write fails as on a full disk.
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // Only the soft limit is lowered. A process without special rights can't raise its hard
        // limit again, so the old values could not be restored afterwards.
        const rlimit small{100, old.rlim_max};
        // Going over the limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write returns an error instead, and that is the case wanted here.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        fPane->ExportReport();
        // Waits inside the block, because the file is written off the UI thread and the limit has
        // to be in force until that is over.
        EXPECT_TRUE(test::ProcessEventsUntil([&] { return !TDiskWait::IsAnyWaiting(); }));
        ::setrlimit(RLIMIT_FSIZE, &old);
        // The signal and the limit apply to the whole process, so both are put back before
        // anything else writes files.
        std::signal(SIGXFSZ, previous);
    }
    // The new report is longer than 100 bytes, so its write broke off, and yet the old content is
    // complete.
    EXPECT_EQ(ReadFile(target), "the report of last week");
    EXPECT_TRUE(fOpened.empty());
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Icon, mbiError);
    // Only the fixed beginning is compared; the reason after it is printed when the check fails.
    EXPECT_TRUE(fUser->Boxes()[0].Text.starts_with("The overview report could not be saved.\r\n\r\n"))
        << fUser->Boxes()[0].Text;
}

} // namespace
} // namespace bh
