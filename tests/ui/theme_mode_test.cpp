#include "ui/theme_state.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

namespace bh {
namespace {

using enum TThemeMode;

struct DecisionCase {
    std::optional<uint32_t> desktop;
    std::optional<int64_t> appsUseLightTheme;
    TThemeMode expected;
};

TEST(ThemeModeTest, DesktopPreferenceWinsThenOnlyExactlyOneMeansLight) {
    const DecisionCase cases[] = {
        {std::nullopt, std::nullopt, tmDark}, // nothing readable
        {std::nullopt, 1, tmLight},
        {std::nullopt, 0, tmDark},
        {std::nullopt, 2, tmDark},
        {std::nullopt, -1, tmDark},
        {kColorSchemeNoPreference, 1, tmLight},
        {kColorSchemeNoPreference, std::nullopt, tmDark},
        {kColorSchemePreferDark, 1, tmDark},
        {kColorSchemePreferLight, 0, tmLight},
        {kColorSchemePreferLight, std::nullopt, tmLight},
        {7, 1, tmLight}, // unknown preference counts as none
        {7, std::nullopt, tmDark},
    };
    for (const DecisionCase& c : cases) {
        EXPECT_EQ(DecideThemeMode(c.desktop, c.appsUseLightTheme), c.expected)
            << "desktop " << (c.desktop ? std::to_string(*c.desktop) : "none") << ", AppsUseLightTheme "
            << (c.appsUseLightTheme ? std::to_string(*c.appsUseLightTheme) : "none");
    }
}

TEST(ThemeModeTest, FailingOrMissingSourcesCountAsSilent) {
    auto raise = []() -> std::optional<int64_t> { throw std::runtime_error("registry broken"); };
    auto raiseDesktop = []() -> std::optional<uint32_t> { throw std::runtime_error("no bus"); };
    auto one = [] { return std::optional<int64_t>(1); };
    EXPECT_EQ(ReadThemeModeSetting({raiseDesktop, one}), tmLight);
    EXPECT_EQ(ReadThemeModeSetting({nullptr, raise}), tmDark);
    EXPECT_EQ(ReadThemeModeSetting({nullptr, nullptr}), tmDark);
    EXPECT_EQ(ReadThemeModeSetting({[] { return std::optional<uint32_t>(kColorSchemePreferLight); }, raise}),
              tmLight);
}

TEST(ThemeModeTest, StateInitialisesOnFirstUseAndReportsOnlyChanges) {
    std::optional<int64_t> setting = 1;
    std::vector<TThemeMode> applied;
    TThemeState state({nullptr, [&] { return setting; }});
    state.SetOnModeApplied([&](TThemeMode mode) { applied.push_back(mode); });

    EXPECT_FALSE(state.IsInitialized());
    EXPECT_EQ(state.GetPalette(), LightThemePalette()); // initialises first
    EXPECT_TRUE(state.IsInitialized());
    EXPECT_EQ(applied, std::vector<TThemeMode>{tmLight});

    EXPECT_FALSE(state.Refresh()); // nothing changed: nothing applied
    EXPECT_EQ(applied.size(), 1u);

    setting = 0;
    EXPECT_TRUE(state.Refresh());
    EXPECT_EQ(state.GetMode(), tmDark);
    EXPECT_EQ(state.GetPalette(), DarkThemePalette());
    EXPECT_EQ(applied, (std::vector<TThemeMode>{tmLight, tmDark}));
}

TEST(ThemeModeTest, FirstRefreshReportsAChangeEvenForTheDefaultMode) {
    TThemeState state({nullptr, [] { return std::optional<int64_t>(1); }});
    EXPECT_TRUE(state.Refresh());
    EXPECT_FALSE(state.Refresh());
}

std::array<TThemeColor, 37> AsArray(const TThemePalette& palette) {
    std::array<TThemeColor, 37> colors;
    std::memcpy(colors.data(), &palette, sizeof palette);
    return colors;
}

TEST(ThemePaletteTest, FieldsKeepTheirOrderAndDarkHeaderTextIsTheTextColor) {
    TThemePalette dark = DarkThemePalette();
    EXPECT_EQ(dark.HeaderTextColor, dark.TextColor);
    auto light = AsArray(LightThemePalette());
    auto darkColors = AsArray(dark);
    // A few fields by position: first, header text, selection, last.
    EXPECT_EQ(light[0], SystemColor(COLOR_WINDOW));
    EXPECT_EQ(darkColors[0], MakeRgb(37, 37, 38));
    EXPECT_EQ(light[9], SystemColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(darkColors[19], MakeRgb(0, 120, 215));
    EXPECT_EQ(light[21], SystemColor(COLOR_INACTIVECAPTION));
    EXPECT_EQ(darkColors[36], MakeRgb(144, 128, 102));
    EXPECT_EQ(light[36], MakeRgb(112, 144, 160));
    // Stored like a COLORREF: red in the low byte.
    EXPECT_EQ(MakeRgb(0, 120, 215), 0x00D77800u);
    EXPECT_FALSE(IsSystemColor(MakeRgb(255, 255, 255)));
}

} // namespace
} // namespace bh
