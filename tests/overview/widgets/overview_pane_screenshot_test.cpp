// A populated overview pane in both themes, wide and narrow, for a person
// to look at (BH_SCREENSHOT_DIR).

#include "overview/widgets/overview_discovery_rows.h"
#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_scale.h"
#include "overview/widgets/overview_section.h"
#include "overview/widgets/overview_section_set.h"
#include "overview_pane_test_support.h"
#include "ui/theme_state.h"
#include "ui/widgets/elided_label.h"

#include <QPainter>

namespace bh {
namespace {

using test::GB;
using test::MB;

// Fills the pane with one made-up result and takes pictures of it in the light and the dark theme.
// The three tests go through the same steps for each theme: set the mode, apply it to the pane,
// resize, let the events run, then take the picture. They differ in what the pane was told before:
// a finished scan with every extra filled in, a filtered scan of a deep folder, or a second scan
// that has only begun. The theme mode lives outside the pane, so each test puts it back to light
// at its end.
TScanOverviewResult DriveResult() {
    TScanOverviewResult result;
    result.ChangeCaption = "4.2 GB more than on 12 May";
    // Amount carries the sign and BarValue the size: a folder that shrank by 800 MB has -800 MB
    // and a bar of 800 MB. The multiplication has to come first in 21 * GB / 10, as 21 / 10 alone
    // would be 2 and lose the tenth.
    result.Changed = {{.Kind = oekChange,
                       .ChangeKind = ockFolderGrew,
                       .Path = "/home/u/Videos",
                       .Caption = "Videos",
                       .Detail = "Grew since 12 May",
                       .Amount = 21 * GB / 10,
                       .BarValue = 21 * GB / 10},
                      {.Kind = oekChange,
                       .ChangeKind = ockFolderShrank,
                       .Path = "/home/u/Downloads",
                       .Caption = "Downloads",
                       .Detail = "Shrank since 12 May",
                       .Amount = -800 * MB,
                       .BarValue = 800 * MB},
                      {.Kind = oekChange,
                       .ChangeKind = ockMissingFolder,
                       .Path = "/home/u/old-vm",
                       .Caption = "old-vm",
                       .Detail = "No longer present",
                       .Amount = -GB,
                       .BarValue = GB}};
    // The first entry is taken from Changed by position, so a row inserted above old-vm would put
    // the wrong folder here. The second one is in this list alone and has no detail text.
    result.ChangedMissing = {result.Changed[2],
                             {.Kind = oekChange,
                              .ChangeKind = ockMissingFolder,
                              .Path = "/home/u/iso",
                              .Caption = "iso",
                              .Amount = -600 * MB,
                              .BarValue = 600 * MB}};
    // One row has a help text and the other has none, so both forms of a clean-up row get into the
    // picture.
    result.Cleanup = {{.Kind = oekCleanup,
                       .Path = "/home/u/.local/share/Trash",
                       .Caption = "Trash",
                       .Detail = "1,204 items",
                       .Amount = 3 * GB,
                       .BarValue = 3 * GB,
                       .Action = oaEmptyRecycleBin,
                       .HelpTitle = "Trash",
                       .HelpText = "Deleted files stay here until it is emptied."},
                      {.Kind = oekCleanup,
                       .Path = "/home/u/.cache",
                       .Caption = "Application caches",
                       .Detail = "Rebuilt when needed",
                       .Amount = 1400 * MB,
                       .BarValue = 1400 * MB,
                       .Action = oaCleanCache}};
    // ActionData is text and repeats the 90 days named in the detail; change the two together.
    result.ReviewItems = {{.Kind = oekReview,
                           .Path = "/home/u/Downloads",
                           .Caption = "Old downloads",
                           .Detail = "Not opened for 90 days",
                           .Amount = 5 * GB,
                           .BarValue = 5 * GB,
                           .Action = oaReviewDownloads,
                           .ActionData = "90"}};
    // The two rows have different actions, one to manage and one to uninstall. The icon files need
    // not exist for the first test, whose lookup ignores the source it is asked for.
    result.InstalledApps = {{.Kind = oekInstalledApp,
                             .Path = "/opt/office",
                             .Caption = "Office suite",
                             .Detail = "Desktop application",
                             .Amount = 2 * GB,
                             .BarValue = 2 * GB,
                             .Action = oaManageInstalledApp,
                             .ActionData = "office",
                             .IconPath = "/opt/office/a.png"},
                            {.Kind = oekInstalledApp,
                             .Path = "/opt/game",
                             .Caption = "Space game",
                             .Detail = "Steam",
                             .Amount = 900 * MB,
                             .BarValue = 900 * MB,
                             .Action = oaUninstallApp,
                             .ActionData = "game",
                             .IconPath = "/opt/game/a.png"}};
    result.Concentrations = test::FolderRows(9);
    // Replaces the caption of the first folder row with one too long for the pane, to show how a
    // row deals with it.
    result.Concentrations[0].Caption = "Projects/very-long-project-name-that-does-not-fit/build/output";
    result.LargeFiles = {{.Kind = oekFile,
                          .Path = "/home/u/disk.img",
                          .Caption = "disk.img",
                          .Detail = "Disk image",
                          .Amount = 8 * GB,
                          .BarValue = 8 * GB}};
    result.SystemFiles = {{.Kind = oekSystem,
                           .Path = "/swapfile",
                           .Caption = "Swap file",
                           .Detail = "Virtual memory",
                           .Amount = 2 * GB,
                           .BarValue = 2 * GB}};
    return result;
}

class OverviewPaneScreenshotTest : public test::OverviewPaneTest {};

TEST_F(OverviewPaneScreenshotTest, APopulatedPaneInBothThemesWideAndNarrow) {
    // The icon lookup returns the address of this image, so the image has to live as long as the
    // pane may ask for icons.
    const QImage icon = test::AppIcon(QColor(60, 130, 200));
    // Evaluated from left to right, 3 * GB / 2 is 1.5 GB.
    fPane->SetServices(
        {.IconLookup = [&](const TInstalledAppIconSource&, int32_t) { return &icon; },
         .ReadLifetimeSavings = [] { return TLifetimeSpaceSavings{.Total = 3 * GB / 2, .Since = 45366}; }});
    Present(1, DriveResult());
    TScanHeader weekly;
    weekly.FileName = "/scans/weekly.scan";
    weekly.DisplayName = "Weekly";
    weekly.RootFolder = Scan().GetFullPath();
    // Dates are counted in days, so the fraction is the time of day: 0.4 x 24 is 9.6 hours, or
    // 9:36.
    weekly.CreateDate = 45420.4;
    // The second argument picks the entry to select, here the only saved scan in the list.
    fPane->PopulateComparisons({weekly}, weekly.FileName);
    fPane->SetSaveEnabled(true);
    fPane->SetManageScansEnabled(true);
    fPane->SetRefreshState(true, false);
    fPane->SetRateBrenhavelLinkAvailable(true);
    // The oldest job is dated three and a half days back from now, so its age is the same on
    // whatever day the test runs.
    TPrintQueueDiscoveryResult jobs{.SpoolDirectory = "/var/spool/cups",
                                    .Amount = 700 * MB,
                                    .OldestSubmittedUtc = CurrentUtcDateTime() - 3.5};
    jobs.Jobs.resize(3);
    fPane->ApplyPrintQueueUpdate(jobs);
    TAutomaticDuplicateResult duplicates;
    // The sizes belong together: three copies of 1200 MB make 3600 MB, and keeping one of them
    // leaves 2400 MB to reclaim.
    duplicates.Groups.push_back({.FileName = "holiday.mp4",
                                 .FileSize = 1200 * MB,
                                 .FileCount = 3,
                                 .LogicalTotalSize = 3600 * MB,
                                 .PhysicalAllocatedSize = 3600 * MB,
                                 .PotentialReclaimableSize = 2400 * MB,
                                 .Files = {{.FileName = "holiday.mp4", .ParentFolder = "/home/u/Videos"},
                                           {.FileName = "holiday.mp4", .ParentFolder = "/home/u/Backup"}}});
    fPane->ApplyPossibleDuplicateCandidates(duplicates, 1);

    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        fPane->ApplyTheme();
        fPane->resize(390, 1500);
        // Lets posted layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        test::CheckScreenshot(*fPane, mode, "overview-pane-populated");
        // Ten units less than the 230 at which the header still holds all its buttons, so this
        // picture shows it without the export button.
        fPane->resize(ScaleToScreen(220), 700);
        // The button toggles the search. The second click at the end of the pass closes it again;
        // without that, the dark pass would start with the search open and close it here.
        fPane->GetSearchButton()->click();
        QCoreApplication::processEvents();
        // A section's title is shortened, not cut off under the scroll bar.
        for (TOverviewSection* section : SectionsInDisplayOrder(fPane->GetSections())) {
            // Measures the text the label really holds, in the label's own font. A title that was
            // only cut off by the edge would still measure wider than the room it has.
            const QLabel* title = section->GetTitleLabel();
            EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width())
                << section->GetTitle();
        }
        test::CheckScreenshot(*fPane, mode, "overview-pane-narrow");
        fPane->GetSearchButton()->click();
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

// At its default width, for a scan of a long root made under a view filter:
// the title shortens the path and keeps " overview", the usage line says
// that the rows are those of the filtered tree.
TEST_F(OverviewPaneScreenshotTest, AFilteredScanOfALongRootInBothThemes) {
    fHome.WriteFile("drive/scratch/tools/a-long-project-folder-name/tree/a.txt", "abc");
    // A real folder is scanned, because the title is made from the full path of the scan's root.
    TIndexedRootFolder scan(MakeScanTarget(fHome / "drive/scratch/tools/a-long-project-folder-name/tree"));
    scan.CheckInitialize();
    fPane->BeginScanProcessing({.RootPath = scan.GetFullPath(), .PresentationGeneration = 1});
    // Uses the generation given to BeginScanProcessing just before, so both calls speak of the
    // same scan.
    fPane->BeginOverviewRefresh(
        {.Scan = &scan, .PresentationGeneration = 1, .FilterCaption = "Modified in past 30 days"});
    const TScanOverviewResult result = DriveResult();
    fPane->ApplyOverview(&result);
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        fPane->ApplyTheme();
        fPane->resize(390, 900);
        QCoreApplication::processEvents();
        // Only the end of the title is compared: the last folder name and the suffix have to
        // survive, while the room for the front of the path depends on the font.
        EXPECT_TRUE(fPane->GetTitleLabel()->text().endsWith(QStringLiteral("/tree overview")))
            << fPane->GetTitleLabel()->text().toStdString();
        test::CheckScreenshot(*fPane, mode, "overview-pane-filtered");
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

TEST_F(OverviewPaneScreenshotTest, AScanThatIsStillReadInBothThemes) {
    Present(1, DriveResult());
    // Starts generation 2 after generation 1 was presented and gives it no result, so the pictures
    // catch the pane between two scans.
    fPane->BeginScanProcessing({.RootPath = "/home", .PresentationGeneration = 2});
    fPane->SetRefreshingOverview(true);
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        fPane->ApplyTheme();
        fPane->resize(390, 900);
        QCoreApplication::processEvents();
        test::CheckScreenshot(*fPane, mode, "overview-pane-scanning");
    }
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
