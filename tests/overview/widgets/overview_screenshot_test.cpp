// The overview's widgets together as the pane will hold them, in both
// themes, for a person to look at (BH_SCREENSHOT_DIR).

#include "overview/widgets/overview_header_button.h"
#include "overview/widgets/overview_scale.h"
#include "overview/widgets/overview_section.h"
#include "overview/widgets/overview_section_set.h"
#include "overview/widgets/overview_section_titles.h"
#include "overview_widget_test_support.h"
#include "support/qt/qt_test_support.h"
#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QCursor>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Builds a column of a title, header buttons and storage sections filled with sample data, and
// renders it in the light and then the dark theme. The constructor creates the widgets, fills the
// sections and lays them out; later height changes in a section run the layout again through a
// callback. The test opens some rows, then for each theme recolours the same widgets, simulates
// hovering and clicking, and saves images of the column and its tips. The theme mode has to be set
// before the colours are applied, because they are read from the current palette.
int32_t S(int32_t n) {
    return ScaleToScreen(n);
}

// Held in 64 bits, because the sample sizes exceed 32: 21 * GB / 10, used below for 2.1 GB, is
// already 2,254,857,830 bytes.
constexpr int64_t MB = 1024 * 1024;
constexpr int64_t GB = 1024 * MB;

// A pane-like column: a title, the header buttons and the eight sections in screen order.
struct OverviewColumn {
    // Parent of the title, the buttons and the sections, which it deletes; the pointers below only
    // refer to them.
    QWidget column;
    QLabel* title;
    std::vector<TOverviewHeaderButton*> buttons;
    TOverviewSectionSet sections;
    // A member, because the icon lookup hands out its address. The lookup and the height callbacks
    // also capture this, so the object must stay where it was built.
    QImage icon = test::AppIcon(QColor(60, 130, 200));

    OverviewColumn() {
        column.setAutoFillBackground(true);
        title = new QLabel(QStringLiteral("/home overview"), &column);
        QFont bold = title->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.3);
        title->setFont(bold);
        // The flag picks the toggle class. Only the search button has it set, and the code below
        // reaches that button by its index 3.
        const std::tuple<TOverviewGlyph, const char*, bool> glyphs[] = {
            {TOverviewGlyph::Save, "Save current scan", false},
            {TOverviewGlyph::Export, "Export overview report", false},
            {TOverviewGlyph::Refresh, "Refresh overview", false},
            {TOverviewGlyph::Search, "Search overview", true},
            {TOverviewGlyph::Hide, "Hide overview pane", false}};
        for (const auto& [glyph, name, toggle] : glyphs) {
            TOverviewHeaderButton* button =
                toggle ? new TOverviewToggleHeaderButton(&column) : new TOverviewHeaderButton(&column);
            button->Configure(glyph, name, name);
            buttons.push_back(button);
        }
        // The cast is valid only because entry 3 of the table was created as a toggle button; when
        // the table is reordered, this index has to move too. The checked search button and the
        // disabled save button put those two looks into the picture.
        static_cast<TOverviewToggleHeaderButton*>(buttons[3])->SetChecked(true);
        buttons[0]->setEnabled(false);
        // Holding the addresses of the fields lets one loop create and wire all eight sections
        // alike. Every field is set before Fill runs, which matters because a height change during
        // Fill calls Layout, and Layout goes through the whole set.
        TOverviewSection** fields[] = {&sections.Changed,       &sections.Cleanup,
                                       &sections.Review,        &sections.PossibleDuplicates,
                                       &sections.InstalledApps, &sections.Concentrations,
                                       &sections.LargeFiles,    &sections.System};
        for (TOverviewSection** field : fields) {
            *field = new TOverviewSection(&column);
            (*field)->SetIconLookup([this](const TInstalledAppIconSource&, int32_t) { return &icon; });
            (*field)->SetOnHeightChanged([this] { Layout(); });
        }
        Fill();
        // The width must be in place before Layout, which reads it; the height of 100 is only
        // provisional, as Layout replaces it. S(390) is below the ScaleToScreen(400) at which a
        // row's uninstall lines go to two lines, so rows no wider than the column show the compact
        // form.
        column.resize(S(390), 100);
        Layout();
    }

    void Fill() {
        // These entries mix growth with losses. Losses have a negative Amount and a positive
        // BarValue, so their bars still show the size of the change. The last one sums up several
        // folders and therefore has no path.
        sections.Changed->SetProvidedEntries(
            kWhatChangedTitle,
            {{.Kind = oekChange,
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
              .BarValue = GB},
             {.Kind = oekChange,
              .ChangeKind = ockMissingAggregate,
              .Caption = "Other previously large folders no longer present",
              .Detail = "4 additional tracked folders from the selected scan",
              .Amount = -600 * MB,
              .BarValue = 600 * MB,
              .HelpTitle = "Other tracked folders no longer present",
              .HelpText = "Help"}},
            true);
        // The test picks rows from this section by position, the trash at 0 and the caches at 1,
        // so their order matters. The caches row needs its locations to be expandable, and they
        // add up to its amount: 900 + 350 + 150 = 1400 MB. The trash row needs its help text for
        // the pinned tip.
        sections.Cleanup->SetEntries(
            kCleanupTitle,
            {{.Kind = oekCleanup,
              .Path = "/home/u/.local/share/Trash",
              .Caption = "Trash",
              .Detail = "1,204 items",
              .Amount = 3 * GB,
              .BarValue = 3 * GB,
              .Action = oaEmptyRecycleBin,
              .HelpTitle = "Trash",
              .HelpText = "Files and folders you deleted stay in the Trash until it is emptied. Emptying it "
                          "frees their space for good.\r\nItems: 1,204"},
             {.Kind = oekCleanup,
              .Path = "/home/u/.cache",
              .Caption = "Application caches",
              .Detail = "Rebuilt when needed",
              .Amount = 1400 * MB,
              .BarValue = 1400 * MB,
              .Action = oaCleanCache,
              .HelpText = "Caches",
              .Locations =
                  {{.Caption = "Firefox", .Path = "/home/u/.cache/mozilla", .Amount = 900 * MB},
                   {.Caption = "Thumbnails", .Path = "/home/u/.cache/thumbnails", .Amount = 350 * MB},
                   {.Caption = "pip", .Path = "/home/u/.cache/pip", .Amount = 150 * MB}}},
             {.Kind = oekCleanup,
              .Path = "/tmp",
              .Caption = "Temporary files",
              .Detail = "Older than 7 days",
              .Amount = 240 * MB,
              .BarValue = 240 * MB,
              .Action = oaCleanTempFiles}},
            false);
        // The figures of the repositories row agree with its lines: 71.7 + 43.9 = 115.6 MB in all,
        // and 900 KB + 500 KB = 1400 KB, which is about 1.4 MB, not counted elsewhere. The test
        // opens this row by its index 1 and hovers its first line for the note. The section also
        // shows a status text beside its entries.
        sections.Review->SetEntriesWithStatus(
            kReviewTitle,
            {{.Kind = oekReview,
              .Path = "/home/u/Downloads",
              .Caption = "Old downloads",
              .Detail = "Not opened for 90 days",
              .Amount = 5 * GB,
              .BarValue = 5 * GB,
              .Action = oaReviewDownloads,
              .ActionData = "90"},
             {.Kind = oekReview,
              .Path = "/home/u/src",
              .Caption = "Git repositories",
              .Detail = "115.6 MB in all, 1.4 MB of it not counted in other rows; "
                        "Git repositories grouped by their most recent file activity",
              .Amount = 14 * MB / 10,
              .BarValue = 14 * MB / 10,
              .Locations = {{.Caption = "Older than one year",
                             .Amount = 900 * 1024,
                             .Action = oaReviewFilesOldest,
                             .ActionData = "list",
                             .Grouping = true,
                             .Note = "71.7 MB in all, 900.0 KB of it not counted in other rows"},
                            {.Caption = "Within the past month",
                             .Amount = 500 * 1024,
                             .Action = oaReviewFilesOldest,
                             .ActionData = "list",
                             .Grouping = true,
                             .Note = "43.9 MB in all, 500.0 KB of it not counted in other rows"}}}},
            true, "Analyzing additional storage opportunities...", true);
        // The amount covers two of the three copies, 2 * 1200 MB, as one copy would remain.
        sections.PossibleDuplicates->SetEntries(kPossibleDuplicatesTitle,
                                                {{.Kind = oekPossibleDuplicate,
                                                  .Caption = "holiday.mp4",
                                                  .Detail = "3 copies of 1.2 GB",
                                                  .Amount = 2400 * MB,
                                                  .BarValue = 2400 * MB,
                                                  .Action = oaReviewPossibleDuplicates,
                                                  .ActionData = "1:0"}},
                                                true);
        // The icon lookup ignores the source it is given and returns the one drawn icon, so the
        // icon paths need no files behind them. The first row has two uninstall lines, which the
        // test expands; the second carries the uninstall action itself.
        sections.InstalledApps->SetEntries(
            kInstalledAppsTitle,
            {{.Kind = oekInstalledApp,
              .Path = "/opt/office",
              .Caption = "Office suite",
              .Detail = "Desktop application",
              .Amount = 2 * GB,
              .BarValue = 2 * GB,
              .Action = oaManageInstalledApp,
              .ActionData = "office",
              .IconPath = "/opt/office/icon.png",
              .Locations = {{"Writer", "/opt/office/writer", 1200 * MB, oaUninstallApp, "writer"},
                            {"Calc", "/opt/office/calc", 800 * MB, oaUninstallApp, "calc"}}},
             {.Kind = oekInstalledApp,
              .Path = "/opt/game",
              .Caption = "Space game",
              .Detail = "Steam",
              .Amount = 900 * MB,
              .BarValue = 900 * MB,
              .Action = oaUninstallApp,
              .ActionData = "game",
              .IconPath = "/opt/game/icon.png"}},
            true);
        // Copied into a local so that the first caption can be replaced by one too long for the
        // row, which shows how a long caption is drawn.
        std::vector<TOverviewEntry> folders = test::FolderRows(9);
        folders[0].Caption = "Projects/very-long-project-name-that-does-not-fit/build/output";
        sections.Concentrations->SetEntries(kLargestFoldersTitle, folders, true);
        sections.LargeFiles->SetEntries(kLargeFilesTitle,
                                        {{.Kind = oekFile,
                                          .Path = "/home/u/disk.img",
                                          .Caption = "disk.img",
                                          .Detail = "Disk image",
                                          .Amount = 8 * GB,
                                          .BarValue = 8 * GB}},
                                        true);
        // Done after the entries are set, so the picture also holds a collapsed section that has
        // content.
        sections.LargeFiles->SetCollapsed(true);
        sections.System->SetEntries(kSystemManagedTitle,
                                    {{.Kind = oekSystem,
                                      .Path = "/var/lib/flatpak",
                                      .Caption = "Flatpak runtimes",
                                      .Detail = "Shared runtimes",
                                      .Amount = 4 * GB,
                                      .BarValue = 4 * GB},
                                     {.Kind = oekSystem,
                                      .Path = "/swapfile",
                                      .Caption = "Swap file",
                                      .Detail = "Virtual memory",
                                      .Amount = 2 * GB,
                                      .BarValue = 2 * GB}},
                                    false);
    }

    // Places everything from the current width and ends by fitting the column's height to its
    // content. It runs again whenever a section reports a new height, so it must give the same
    // result when repeated.
    void Layout() {
        const int32_t w = column.width();
        const int32_t b = S(24);
        const int32_t g = S(4);
        int32_t x = w - S(14) - b;
        // Goes from the last button to the first, placing them from the right edge inwards. At a
        // scale of one and a width of 390 the buttons start at 352, 324, 296, 268 and 240, and x
        // ends one step further, at 212.
        for (auto it = buttons.rbegin(); it != buttons.rend(); ++it, x -= b + g)
            (*it)->setGeometry(x, S(9), b, b);
        // Here x + b is the leftmost button's edge less one gap. In the example above that is 236,
        // so the title is 216 wide and ends at 230, ten pixels before the button at 240.
        title->setGeometry(S(14), S(12), x + b - S(14) - S(6), S(23));
        int32_t y = S(44);
        for (TOverviewSection* section : SectionsInDisplayOrder(sections)) {
            // A hidden section takes neither height nor gap, so the next one moves up into its
            // place.
            if (!section->IsSectionVisible())
                continue;
            // A section sets its own height, so the current one is passed back unchanged. The next
            // line reads it again, since a new width can change it.
            section->setGeometry(0, y, w, section->height());
            y += section->height() + S(8);
        }
        column.resize(w, y);
    }

    // Reads the palette of the current mode and hands the colours to each widget. It has to be
    // called after every change of mode, or the widgets keep the colours of the theme before.
    void ApplyTheme() {
        const TThemePalette palette = GetThemePalette();
        SetWidgetColors(&column, palette.WindowColor, palette.TextColor);
        SetWidgetTextColor(title, ToQColor(palette.TextColor));
        for (TOverviewHeaderButton* button : buttons)
            button->ApplyTheme();
        for (TOverviewSection* section : SectionsInDisplayOrder(sections))
            section->ApplyTheme();
    }
};

TEST(OverviewScreenshotTest, APopulatedSectionSetInBothThemes) {
    // Parks the real pointer in the screen's corner, away from the window, so that hover states
    // come only from the events sent below.
    QCursor::setPos(0, 0);
    OverviewColumn overview;
    overview.column.move(100, 100);
    overview.column.show();
    // The caches row open, and the mouse on the trash row.
    TOverviewRow* caches = overview.sections.Cleanup->GetRows()[1];
    caches->SetExpanded(true);
    TOverviewRow* trash = overview.sections.Cleanup->GetRows()[0];
    overview.sections.InstalledApps->GetRows()[0]->SetExpanded(true);
    TOverviewRow* repositories = overview.sections.Review->GetRows()[1];
    repositories->SetExpanded(true);
    overview.Layout();
    // Both rounds use the same widgets, so the dark one also covers a change of theme on a live
    // column. Each round therefore has to undo its hover and its tips before the next begins.
    for (TThemeMode mode : {TThemeMode::tmLight, TThemeMode::tmDark}) {
        test::SetTestThemeMode(mode);
        overview.ApplyTheme();
        test::Enter(trash);
        // Hovering the action button before the capture makes its highlighted look part of the
        // screenshot.
        test::MoveMouse(trash, trash->ActionRect().center());
        EXPECT_EQ(trash->GetHotPart(), orhpAction);
        QCoreApplication::processEvents();
        test::CheckScreenshot(overview.column, mode, "overview-sections");
        // The help tip pinned by a click on the glyph, in the theme's colours.
        test::Click(trash, trash->HelpGlyphRect().center());
        // The click only requests the toggle; the tip is pinned once the event loop has run.
        QCoreApplication::processEvents();
        ASSERT_TRUE(trash->IsHelpPinned());
        // Qt shows tool tips in a private window class with no public accessor, so the tip is
        // found by class name among the top-level windows.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->inherits("QTipLabel") && window->isVisible()) {
                const QImage tip = window->grab().toImage();
                // Samples the middle of the tip close to its top edge, where background is
                // expected rather than text. The comparison works both ways: the pixel must be
                // dark in the dark theme and must not be in the light one.
                EXPECT_EQ(tip.pixelColor(tip.width() / 2, 2).lightness() < 110, mode == TThemeMode::tmDark);
                test::SaveScreenshot(tip, mode, "overview-help-tip");
            }
        // Unpins the tip before the hint is shown, so the search below does not take it for the
        // line's hint.
        trash->CancelHelp();
        test::Leave(trash);
        // A repositories line's hint says what the list holds in all.
        test::Enter(repositories);
        const QPoint line = repositories->LocationRect(0).center();
        test::MoveMouse(repositories, line);
        // Sent directly instead of waiting for Qt's hover delay. The mouse move before it makes
        // the line the hot part, from which the row takes its hint.
        QHelpEvent hint(QEvent::ToolTip, line, repositories->mapToGlobal(line));
        QCoreApplication::sendEvent(repositories, &hint);
        QCoreApplication::processEvents();
        bool tipShown = false;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->inherits("QTipLabel") && window->isVisible()) {
                tipShown = true;
                test::SaveScreenshot(window->grab().toImage(), mode, "overview-line-hint");
            }
        EXPECT_TRUE(tipShown);
        QToolTip::hideText();
        test::Leave(repositories);
    }
    // The mode outlives this test, so light is restored for whatever runs next in the same
    // process.
    test::SetTestThemeMode(TThemeMode::tmLight);
}

} // namespace
} // namespace bh
