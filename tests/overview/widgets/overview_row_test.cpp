// One overview row offscreen, driven by scripted entries and input sent as
// the window system sends it: expansion, lines, links, the menu, the help
// tip and the bar.

#include "overview/widgets/overview_row.h"
#include "overview/widgets/overview_scale.h"
#include "overview_widget_test_support.h"
#include "support/qt/qt_test_support.h"

#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>
#include <stdexcept>

namespace bh {
namespace {

// Drives a single row widget through its public calls and simulated mouse input, then checks its
// state, its geometry and the requests it raises. The fixture puts the row in a shown host window
// and wires its callbacks to recorders, so a test sets an entry, sends input and reads what was
// recorded. The recorders are not cleared within a test, so their counts add up over all of its
// steps. Positions and sizes go through ScaleToScreen, so the expected values follow the screen
// scale. Some effects arrive only through the event loop, so those tests call processEvents before
// they check.
struct OverviewRowTest : testing::Test {
    QWidget host;
    // Owned by host as its Qt parent, so the fixture does not delete it.
    TOverviewRow* row = nullptr;
    std::vector<std::string> navigated;
    std::vector<TOverviewEntry> actions;
    int completions = 0;
    int heightChanges = 0;

    OverviewRowTest() {
        // Set before the row is built, because the link and bar tests compare pixel colours and
        // need one known theme.
        test::SetTestThemeMode(TThemeMode::tmLight);
        // The pointer rests outside the window: the tests send enter and leave themselves.
        QCursor::setPos(0, 0);
        host.setGeometry(100, 100, 600, 600);
        row = new TOverviewRow(&host);
        row->setGeometry(0, 0, 600, 48);
        row->SetOnNavigate([this](QWidget* sender, const std::string& path) {
            EXPECT_EQ(sender, row);
            navigated.push_back(path);
        });
        row->SetOnAction([this](QWidget* sender, const TOverviewEntry& entry) {
            EXPECT_EQ(sender, row);
            actions.push_back(entry);
        });
        row->SetOnInteractionComplete([this] { ++completions; });
        row->SetOnHeightChanged([this] { ++heightChanges; });
        // The row has to be visible for realistic input and grabbing; processEvents then delivers
        // the pending show and layout events before a test starts.
        host.show();
        QCoreApplication::processEvents();
    }

    // At y 30 the click falls inside the main line, which is 48 high, and so above any location
    // line, whether the row is expanded or not.
    void ClickMainLine() { test::Click(row, {ScaleToScreen(200), ScaleToScreen(30)}); }
    // A right click on the main line; true when a menu opened (it is closed again).
    bool RightClickOpensMenu() {
        bool shown = false;
        // Queued before the click, because an open menu can hold the click in its own event loop;
        // the timer then fires inside that loop and closes the menu. If no menu opens, the
        // processEvents below runs the timer while the captured local still exists.
        QTimer::singleShot(0, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                shown = true;
                popup->close();
            }
        });
        test::Click(row, {ScaleToScreen(100), ScaleToScreen(12)}, Qt::RightButton);
        QCoreApplication::processEvents();
        return shown;
    }
    QPoint Center(const QRect& rect) const { return rect.center(); }
};

// Builds a cleanup entry with numbered lines, so Locations(3) has "Cache 0" to "Cache 2". The
// kind, path, caption and amounts of a passed entry are overwritten, while lines it already has
// stay in front of the new ones.
TOverviewEntry Locations(int count, TOverviewEntry entry = {}) {
    entry.Kind = oekCleanup;
    entry.Path = "/home/user/.cache";
    entry.Caption = "Application caches";
    entry.Amount = entry.BarValue = 1000;
    for (int i = 0; i < count; ++i)
        entry.Locations.push_back({.Caption = "Cache " + std::to_string(i),
                                   .Path = "/home/user/.cache/" + std::to_string(i),
                                   .Amount = 100});
    return entry;
}

TEST_F(OverviewRowTest, ASingleLocationExpandsOnlyWhenAllowed) {
    row->SetEntry(Locations(1), 1000);
    EXPECT_FALSE(row->CanExpand());
    ClickMainLine();
    EXPECT_FALSE(row->IsExpanded());
    // Without an expander the click shows the row's folder.
    EXPECT_EQ(navigated, std::vector<std::string>{"/home/user/.cache"});

    // The entry is set again after the switch, so the expander is worked out with the new
    // permission. The same click that navigated before now opens the line instead: the height goes
    // from 48 to 48 + 25 before scaling, with one height notice and no second navigation.
    row->SetAllowSingleLocationExpansion(true);
    row->SetEntry(Locations(1), 1000);
    EXPECT_TRUE(row->CanExpand());
    ClickMainLine();
    EXPECT_TRUE(row->IsExpanded());
    EXPECT_EQ(row->height(), ScaleToScreen(48) + ScaleToScreen(25));
    EXPECT_EQ(heightChanges, 1);
    EXPECT_EQ(navigated.size(), 1u);
}

TEST_F(OverviewRowTest, APreviewOfSevenOfTenEndsWithThreeMoreAndItsClickRaisesThePreviewAction) {
    TOverviewEntry entry = Locations(10);
    // Seven of the ten lines are shown and the link takes one more, so the expanded height counts
    // 8 lines: 48 + 8 * 25 = 248 at a scale of one. Line indexes start at 0, so the link sits in
    // the place of index 7.
    entry.LocationPreviewCount = 7;
    entry.LocationPreviewAction = oaReviewFiles;
    entry.LocationPreviewActionData = "#BrenhavelConsumerReviewV1";
    row->SetEntry(entry, 1000);
    EXPECT_EQ(row->VisibleLocationCount(), 7);
    EXPECT_FALSE(row->HasMoreLocationsLink()); // collapsed
    row->SetExpanded(true);
    EXPECT_TRUE(row->HasMoreLocationsLink());
    EXPECT_EQ(row->height(), ScaleToScreen(48) + 8 * ScaleToScreen(25));
    EXPECT_EQ(row->MoreLocationsRect(), row->LocationRect(7));

    test::MoveMouse(row, Center(row->MoreLocationsRect()));
    EXPECT_EQ(row->GetHotPart(), orhpLocationMore);
    // The link occupies a line but stands for no location, so code that uses the hot index must
    // expect -1 here.
    EXPECT_EQ(row->GetHotLocationIndex(), -1);
    // The line reads "3 more...": it is drawn in the link colour in the middle of its line.
    const QImage image = row->grab().toImage();
    const QRect more = row->MoreLocationsRect();
    // Text edges are blended with the background, so the scan looks for one clearly blue pixel
    // anywhere in the link's rectangle and stops at the first it finds.
    bool linkColour = false;
    for (int x = more.left(); x < more.right() && !linkColour; ++x)
        for (int y = more.top(); y < more.bottom() && !linkColour; ++y)
            linkColour = image.pixelColor(x, y).blue() > 150 && image.pixelColor(x, y).red() < 100;
    EXPECT_TRUE(linkColour);

    test::Click(row, Center(row->MoreLocationsRect()));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].Action, oaReviewFiles);
    EXPECT_EQ(actions[0].ActionData, "#BrenhavelConsumerReviewV1");
    // The request combines the preview's action and data with the row's caption, but does not
    // carry the ten locations along.
    EXPECT_TRUE(actions[0].Locations.empty());
    EXPECT_EQ(actions[0].Caption, "Application caches");
}

TEST_F(OverviewRowTest, AMissingChangeRowNeverNavigatesAndOffersNoMenuOnItsMainLine) {
    for (TOverviewChangeKind kind : {ockMissingFolder, ockMissingAggregate}) {
        // The change is a loss, so Amount is negative while BarValue holds its size as a positive
        // number; a negative bar value would draw no bar.
        row->SetEntry({.Kind = oekChange,
                       .ChangeKind = kind,
                       .Path = "/home/user/Old",
                       .Caption = "Old",
                       .Amount = -5000,
                       .BarValue = 5000},
                      5000);
        EXPECT_EQ(row->cursor().shape(), Qt::ArrowCursor);
        test::Enter(row);
        test::MoveMouse(row, {ScaleToScreen(100), ScaleToScreen(12)});
        EXPECT_EQ(row->cursor().shape(), Qt::ArrowCursor);
        ClickMainLine();
        EXPECT_FALSE(RightClickOpensMenu());
        // Ends the hover, so the second kind starts from the same state as the first.
        test::Leave(row);
    }
    EXPECT_TRUE(navigated.empty());
    EXPECT_TRUE(actions.empty());
    // A change row of a folder still there is shown on a click.
    row->SetEntry(
        {.Kind = oekChange, .ChangeKind = ockFolderGrew, .Path = "/home/user/New", .Caption = "New"}, 0);
    // No mouse event comes between SetEntry and this check, so setting the entry has to update the
    // cursor by itself.
    EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
    ClickMainLine();
    EXPECT_EQ(navigated, std::vector<std::string>{"/home/user/New"});
}

TEST_F(OverviewRowTest, BelowFourHundredPixelsUninstallLinesTakeTwoLines) {
    const TOverviewEntry suite = test::SuiteRow();
    row->SetEntry(suite, 900);
    row->SetExpanded(true);
    // The limit is exclusive: 400 still gives one-line locations and one pixel less gives two-line
    // ones. The last case widens the row again, to show that it returns from the compact form.
    // With two locations the heights are 48 + 2 * 25 = 98 and 48 + 2 * 44 = 136 at a scale of one.
    const struct {
        int width;
        bool compact;
        int line;
    } cases[] = {
        {ScaleToScreen(400), false, 25}, {ScaleToScreen(400) - 1, true, 44}, {ScaleToScreen(500), false, 25}};
    for (const auto& c : cases) {
        // The old height is passed on purpose of changing the width alone; the row must then
        // correct its own height when the line form changes.
        row->resize(c.width, row->height());
        EXPECT_EQ(row->UseCompactLocations(), c.compact) << c.width;
        EXPECT_EQ(row->height(), ScaleToScreen(48) + 2 * ScaleToScreen(c.line)) << c.width;
        // The link sits in the lower half of a compact line, beside the amount.
        const QRect link = row->LocationActionRect(1);
        EXPECT_EQ(link.top(), row->LocationRect(1).top() + ScaleToScreen(c.compact ? 22 : 1)) << c.width;
    }
    // Without an "Uninstall..." line a narrow row keeps one line per location.
    row->SetEntry(Locations(2), 1000);
    row->SetExpanded(true);
    row->resize(ScaleToScreen(300), row->height());
    EXPECT_FALSE(row->UseCompactLocations());
}

TEST_F(OverviewRowTest, TheBarIsAtLeastTwoPixelsAndOnlyTheTrackWithoutValues) {
    // Counts the orange columns along one pixel line just below the bar's top edge, which gives
    // the filled width. The colour ranges leave room for small rendering differences, and the
    // track does not fall into them.
    auto barPixels = [&] {
        const QImage image = row->grab().toImage();
        const QRect bar = row->BarRect();
        int count = 0;
        for (int x = bar.left(); x <= bar.right(); ++x) {
            const QColor c = image.pixelColor(x, bar.top() + 1);
            count += c.red() > 200 && c.green() > 120 && c.green() < 200 && c.blue() < 60; // #FFA500
        }
        return count;
    };
    const int width = row->BarRect().width();
    // 1 of 2^40 would round to no pixels, so the minimum of 2 applies. Zero, negative values and a
    // maximum of zero leave the fill empty, the last without dividing by it. 300 of 100 stops at
    // the full width, and half of an odd width such as 101 is expected as 51. The check allows one
    // pixel either way.
    const struct {
        int64_t value;
        int64_t max;
        int pixels;
    } cases[] = {{1, int64_t{1} << 40, 2},
                 {0, 100, 0},
                 {50, 0, 0},
                 {-5, 100, 0},
                 {100, 100, width},
                 {300, 100, width},
                 {50, 100, (width + 1) / 2}};
    for (const auto& c : cases) {
        row->SetEntry({.Kind = oekFolder, .Caption = "Data", .Amount = c.value, .BarValue = c.value}, c.max);
        EXPECT_NEAR(barPixels(), c.pixels, 1) << c.value << " of " << c.max;
    }
}

TEST_F(OverviewRowTest, TwoQuickHelpClicksEndInTheStateOfTheLast) {
    row->SetEntry({.Kind = oekCleanup,
                   .Caption = "Thumbnails",
                   .Action = oaCleanCache,
                   .HelpTitle = "Thumbnail cache",
                   .HelpText = "Pictures of pictures.\r\nThey come back when needed."},
                  0);
    test::Enter(row);
    const QPoint glyph = Center(row->HelpGlyphRect());
    ASSERT_FALSE(row->HelpGlyphRect().isEmpty());
    test::Click(row, glyph);
    test::Click(row, glyph);
    // A click on the glyph only asks for the toggle, and the event loop carries it out later.
    // Until then the row counts as active, so its owner can tell that an interaction is still
    // under way.
    EXPECT_TRUE(row->IsHelpTogglePending());
    EXPECT_TRUE(row->IsInteractionActive());
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->IsHelpTogglePending());
    EXPECT_FALSE(row->IsHelpPinned());

    // One click pins the tip.
    test::Click(row, glyph);
    QCoreApplication::processEvents();
    EXPECT_TRUE(row->IsHelpPinned());
    EXPECT_TRUE(row->IsHelpVisible());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("Thumbnail cache"));
    EXPECT_TRUE(QToolTip::text().contains("They come back when needed."));
    // Leaving the row keeps it pinned; a click on the glyph again unpins it.
    test::Leave(row);
    // A pinned tip keeps the interaction active even after the pointer has left; it ends only once
    // the tip is unpinned and the row is left.
    EXPECT_TRUE(row->IsInteractionActive());
    // Earlier steps may already have reported completions, so the test compares with this count
    // instead of a fixed number.
    const int before = completions;
    test::Enter(row);
    test::Click(row, glyph);
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->IsHelpPinned());
    test::Leave(row);
    EXPECT_FALSE(row->IsInteractionActive());
    EXPECT_GT(completions, before);

    // The section's reset ends a pinned tip.
    test::Click(row, glyph);
    QCoreApplication::processEvents();
    ASSERT_TRUE(row->IsHelpPinned());
    // Works at once, with no event loop run before the checks, unlike a click on the glyph.
    row->CancelHelp();
    EXPECT_FALSE(row->IsHelpPinned());
    EXPECT_FALSE(row->IsInteractionActive());
}

TEST_F(OverviewRowTest, AnUpdateOfTheSameIdentityKeepsTheRowExpanded) {
    row->SetEntry(Locations(3), 1000);
    row->SetExpanded(true);
    // Amounts and detail text may change under an open row, while a new caption or path makes it a
    // different row, which starts collapsed. With one line left the row can no longer expand,
    // since single-location expansion is off here.
    const struct {
        const char* change;
        std::function<void(TOverviewEntry&)> apply;
        bool expanded;
    } cases[] = {
        {"amount", [](TOverviewEntry& e) { e.Amount = e.BarValue = 2000; }, true},
        {"detail", [](TOverviewEntry& e) { e.Detail = "Grew"; }, true},
        {"a line's amount", [](TOverviewEntry& e) { e.Locations[0].Amount = 5; }, true},
        {"caption", [](TOverviewEntry& e) { e.Caption = "Other caches"; }, false},
        {"path", [](TOverviewEntry& e) { e.Path = "/var/cache"; }, false},
        {"one line left", [](TOverviewEntry& e) { e.Locations.resize(1); }, false},
    };
    for (const auto& c : cases) {
        // Starts each case from three open lines again, because the case before may have left the
        // row collapsed.
        row->SetEntry(Locations(3), 1000);
        row->SetExpanded(true);
        TOverviewEntry entry = Locations(3);
        c.apply(entry);
        row->SetEntry(entry, 1000);
        EXPECT_EQ(row->IsExpanded(), c.expanded) << c.change;
        EXPECT_EQ(row->height(), row->DesiredHeight()) << c.change;
    }
}

TEST_F(OverviewRowTest, TheMenuOffersTheFileManagerAndThePathOnlyWhileNavigationIsOn) {
    row->SetEntry({.Kind = oekFolder, .Path = "/home/user/Videos", .Caption = "Videos"}, 0);
    QStringList texts;
    // Runs while the menu is open, so it can read the items, check that the row is active and
    // trigger the second one, "Copy full path".
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            texts << action->text();
        EXPECT_TRUE(row->IsInteractionActive());
        menu->actions().at(1)->trigger();
        menu->close();
    });
    test::Click(row, {ScaleToScreen(100), ScaleToScreen(12)}, Qt::RightButton);
    // No processEvents stands between the click and this check, so the click must return only
    // after the menu has closed and the timer has filled the list.
    EXPECT_EQ(texts, (QStringList{"Open in File Manager", "Copy full path"}));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].Action, oaCopyFullPath);
    EXPECT_EQ(actions[0].Path, "/home/user/Videos");
    // A copy request carries the path but no caption, unlike the request raised by the preview
    // link.
    EXPECT_EQ(actions[0].Caption, "");
    EXPECT_FALSE(row->IsInteractionActive());

    row->SetNavigationEnabled(false);
    EXPECT_FALSE(RightClickOpensMenu());
    EXPECT_EQ(actions.size(), 1u);
}

TEST_F(OverviewRowTest, EachPartOfTheRowRaisesItsOwnRequest) {
    TOverviewEntry entry = test::SuiteRow();
    entry.SecondaryAction = oaRefreshDevelopmentArtifacts;
    entry.SecondaryActionData = "refresh-key";
    entry.HelpText = "Help";
    // The four lines cover the four cases: an uninstall link, a review action on the whole line, a
    // path to show, and neither. The new list copies the first line before the assignment replaces
    // the old ones.
    entry.Locations = {entry.Locations[0],
                       {"Data", "/home/u/.suite", 200, oaReviewFiles, "list", 0, false, "1.0 KB in all"},
                       {"Plug-ins", "/opt/suite/plugins", 100},
                       {"Registered", "", 0}};
    row->SetEntry(entry, 900);
    ClickMainLine();
    ASSERT_TRUE(row->IsExpanded());
    test::Enter(row);
    EXPECT_FALSE(row->ActionRect().intersects(row->SecondaryActionRect()));
    EXPECT_LT(row->HelpGlyphRect().right(), row->SecondaryActionRect().left());

    test::Click(row, Center(row->ActionRect()));
    test::Click(row, Center(row->SecondaryActionRect()));
    test::Click(row, Center(row->LocationActionRect(0)));
    test::Click(row, Center(row->LocationRect(1)));
    test::Click(row, Center(row->LocationRect(2)));
    test::Click(row, Center(row->LocationRect(3))); // nothing to show or do
    // Six clicks give four actions and one navigation; the last line has neither path nor action
    // and raises nothing.
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0].Action, oaManageInstalledApp);
    EXPECT_EQ(actions[0].ActionData, "suite");
    EXPECT_EQ(actions[1].Action, oaRefreshDevelopmentArtifacts);
    EXPECT_EQ(actions[1].ActionData, "refresh-key");
    EXPECT_EQ(actions[2].Action, oaUninstallApp);
    EXPECT_EQ(actions[2].Caption, "Writer");
    EXPECT_EQ(actions[2].ActionData, "writer");
    EXPECT_EQ(actions[3].Action, oaReviewFiles);
    // A review request names the row and the line together, whereas the uninstall request above
    // names the line alone.
    EXPECT_EQ(actions[3].Caption, "Suite - Data");
    EXPECT_EQ(navigated, std::vector<std::string>{"/opt/suite/plugins"});
    // Hot parts and hints of the lines.
    test::MoveMouse(row, Center(row->LocationActionRect(0)));
    EXPECT_EQ(row->GetHotPart(), orhpLocationAction);
    EXPECT_EQ(row->GetHint(), "Uninstall... Writer");
    test::MoveMouse(row, Center(row->LocationRect(1)));
    EXPECT_EQ(row->GetHotPart(), orhpLocation);
    // The hint joins the action's label and the line's caption, and puts the line's note on a
    // second row.
    EXPECT_EQ(row->GetHint(), "Review... Data\n1.0 KB in all");
    test::MoveMouse(row, Center(row->LocationRect(3)));
    EXPECT_EQ(row->GetHotPart(), orhpNone);
    EXPECT_EQ(row->cursor().shape(), Qt::ArrowCursor);
    // Anywhere else on the main line collapses it again.
    ClickMainLine();
    EXPECT_FALSE(row->IsExpanded());
}

TEST_F(OverviewRowTest, AFailingActionStillEndsTheRowsInteraction) {
    // Replaces the recorder with a handler that throws. The exception must not leave the row's
    // event handling, and the interaction must end and be reported once, as it would after a
    // success.
    row->SetOnAction([](QWidget*, const TOverviewEntry&) { throw std::runtime_error("no"); });
    row->SetEntry({.Kind = oekCleanup, .Caption = "Temp", .Action = oaCleanTempFiles}, 0);
    test::Click(row, Center(row->ActionRect()));
    EXPECT_FALSE(row->IsInteractionActive());
    EXPECT_EQ(completions, 1);
}

TEST_F(OverviewRowTest, ACaptionTooWideForItsBoxHintsTheLocationsPaths) {
    TOverviewEntry entry = Locations(2);
    entry.Caption = std::string(200, 'W');
    row->SetEntry(entry, 1000);
    test::Enter(row);
    test::MoveMouse(row, {ScaleToScreen(60), ScaleToScreen(12)});
    // The hint lists the paths of the lines, one per row, instead of the cut caption or the
    // entry's own path.
    EXPECT_EQ(row->GetHint(), "/home/user/.cache/0\n/home/user/.cache/1");
    test::Leave(row);
    EXPECT_EQ(row->GetHint(), "");
}

} // namespace
} // namespace bh
