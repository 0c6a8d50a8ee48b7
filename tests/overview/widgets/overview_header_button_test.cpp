// The header buttons offscreen: the pressed look of the search button, the
// name announced to screen readers, and the look of each theme.

#include "overview/widgets/overview_header_button.h"
#include "overview_widget_test_support.h"
#include "support/qt/qt_test_support.h"

#include <QCursor>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Gives the buttons a host at a fixed place and moves the cursor out of it, since a button under
// the cursor could be drawn in its hover look and change the pixels read. The destructor returns
// to the light theme, so a test that ends dark does not pass that on to the next.
struct OverviewHeaderButtonTest : testing::Test {
    QWidget host;
    OverviewHeaderButtonTest() {
        QCursor::setPos(0, 0);
        host.setGeometry(100, 100, 200, 100);
    }
    ~OverviewHeaderButtonTest() override { test::SetTestThemeMode(TThemeMode::tmLight); }

    // Draws the button into an image and reads one pixel near its corner, clear of the symbol in
    // the middle, so the colour is that of the face.
    static QColor Face(QWidget& button) { return button.grab().toImage().pixelColor(3, 3); }
};

TEST_F(OverviewHeaderButtonTest, TheSearchButtonLooksPressedExactlyWhenItsOwnerSaysChecked) {
    test::SetTestThemeMode(TThemeMode::tmDark);
    auto* button = new TOverviewToggleHeaderButton(&host);
    button->Configure(TOverviewGlyph::Search, "Search overview", "Search all overview suggestions.");
    button->setGeometry(10, 10, 24, 24);
    host.show();
    // Lets one handler play two owners: the first ignores the click, the second answers it by
    // flipping Checked.
    bool checkOnClick = false;
    QObject::connect(button, &QPushButton::clicked, [&] {
        if (checkOnClick)
            button->SetChecked(!button->GetChecked());
    });
    button->click(); // the owner leaves Checked alone
    EXPECT_FALSE(button->GetChecked());
    // Qt's own state is compared too, because an ordinary checkable button would flip it on a
    // click without asking the owner.
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(Face(*button), QColor(0x8C, 0x8C, 0x8C));

    checkOnClick = true;
    button->click();
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(Face(*button), QColor(0x70, 0x70, 0x70));
    button->click();
    EXPECT_FALSE(button->isChecked());
    // Set without a click, the look must follow just the same.
    button->SetChecked(true);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(Face(*button), QColor(0x70, 0x70, 0x70));
}

TEST_F(OverviewHeaderButtonTest, TheNameIsAnnouncedOnceTheButtonExists) {
    auto* save = new TOverviewHeaderButton(&host);
    save->Configure(TOverviewGlyph::Save, "Save current scan", "Save this scan for later comparison.");
    auto* unnamed = new TOverviewHeaderButton(&host);
    unnamed->Configure(TOverviewGlyph::Hide, "", "Hide the overview pane.");
    // The widgets have not been shown yet, so the name is held back until there is something to
    // announce it for.
    EXPECT_EQ(save->GetNameAnnouncementCount(), 0);
    EXPECT_EQ(save->accessibleName(), "");
    host.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(save->GetNameAnnouncementCount(), 1);
    EXPECT_EQ(save->accessibleName(), "Save current scan");
    // An empty name is not announced, though the button was shown like the other.
    EXPECT_EQ(unnamed->GetNameAnnouncementCount(), 0);
    // Configured again while it exists: announced at once.
    save->Configure(TOverviewGlyph::Save, "Save current scan", "Save this scan.");
    EXPECT_EQ(save->GetNameAnnouncementCount(), 2);
    EXPECT_EQ(save->toolTip(), "Save this scan.");
    // Hiding and showing again keeps the same widget, so the count stays at 2.
    host.hide();
    host.show();
    EXPECT_EQ(save->GetNameAnnouncementCount(), 2);
}

TEST_F(OverviewHeaderButtonTest, ThemesSwitchBetweenThePlatformLookAndThePaletteLook) {
    auto* refresh = new TOverviewHeaderButton(&host);
    refresh->Configure(
        TOverviewGlyph::Refresh, "Refresh overview",
        "Refresh overview and installed application information.\r\nThis does not rescan the drive.");
    refresh->setGeometry(10, 10, 24, 24);
    auto* manage = new TOverviewHeaderButton(&host);
    manage->Configure("\u2026", "Manage saved scans", "Manage saved scans");
    manage->setGeometry(40, 10, 24, 24);
    host.show();
    // The tooltip takes plain line feeds: the carriage return of the configured text is dropped.
    EXPECT_EQ(refresh->toolTip(),
              "Refresh overview and installed application information.\nThis does not rescan the drive.");
    // Light comes twice so that the way back from the dark look is tested as well.
    const struct {
        TThemeMode mode;
        bool paletteFace;
    } cases[] = {{TThemeMode::tmLight, false}, {TThemeMode::tmDark, true}, {TThemeMode::tmLight, false}};
    for (const auto& c : cases) {
        test::SetTestThemeMode(c.mode);
        refresh->ApplyTheme();
        manage->ApplyTheme();
        // For the light theme the test asks only that the face is not the palette grey, as the
        // exact colour is up to the platform's style.
        for (TOverviewHeaderButton* button : {refresh, manage})
            EXPECT_EQ(Face(*button) == QColor(0x8C, 0x8C, 0x8C), c.paletteFace) << static_cast<int>(c.mode);
    }
    // Disabled in the dark theme: the symbol turns grey, the face stays.
    test::SetTestThemeMode(TThemeMode::tmDark);
    // Finds the lowest lightness inside a margin of 4 pixels, which leaves out the border. The
    // symbol is darker than the face, so the value stands for the symbol.
    auto darkest = [](QWidget& button) {
        const QImage image = button.grab().toImage();
        int darkest = 255;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < image.width() - 4; ++x)
                darkest = std::min(darkest, image.pixelColor(x, y).lightness());
        return darkest;
    };
    const int enabled = darkest(*refresh);
    refresh->setEnabled(false);
    EXPECT_EQ(Face(*refresh), QColor(0x8C, 0x8C, 0x8C));
    // A higher value means a paler symbol, compared with the one measured before disabling.
    EXPECT_GT(darkest(*refresh), enabled);
}

} // namespace
} // namespace bh
