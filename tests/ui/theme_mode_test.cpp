/*
 * Checks how the theme mode is decided, how its sources are read and how the state object keeps
 * the result. Sources are passed in as callables, so tests can make them answer, stay silent or
 * throw, while the toolkit files are also read from a temporary configuration folder. TThemeState
 * reads its source on first use, hands the mode to a callback and then reports only changes. The
 * last test ties palette fields to fixed positions and colours.
 */
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/theme_state.h"
#include "ui/toolkit_color_scheme.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>

namespace bh {
namespace {

using enum TThemeMode;

struct DecisionCase {
    std::optional<uint32_t> desktop;
    // The values stay signed and wide so the table can hold 2 and -1 as well as 0 and 1. Of these
    // only 0 gives dark, and only when the desktop states neither dark nor light.
    std::optional<int64_t> appsUseLightTheme;
    TThemeMode expected;
};

TEST(ThemeModeTest, DesktopPreferenceWinsThenOnlyExactlyZeroMeansDark) {
    const DecisionCase cases[] = {
        {std::nullopt, std::nullopt, tmLight}, // nothing set anywhere: the desktops' default
        {std::nullopt, 1, tmLight},
        {std::nullopt, 0, tmDark},
        {std::nullopt, 2, tmLight},
        {std::nullopt, -1, tmLight},
        {kColorSchemeNoPreference, 1, tmLight},
        {kColorSchemeNoPreference, std::nullopt, tmLight},
        {kColorSchemeNoPreference, 0, tmDark},
        {kColorSchemePreferDark, 1, tmDark},
        {kColorSchemePreferLight, 0, tmLight},
        {kColorSchemePreferLight, std::nullopt, tmLight},
        {7, 0, tmDark}, // unknown preference counts as none
        {7, std::nullopt, tmLight},
    };
    // The failure text prints both inputs, since the line number is the same for every row.
    for (const DecisionCase& c : cases) {
        EXPECT_EQ(DecideThemeMode(c.desktop, c.appsUseLightTheme), c.expected)
            << "desktop " << (c.desktop ? std::to_string(*c.desktop) : "none") << ", AppsUseLightTheme "
            << (c.appsUseLightTheme ? std::to_string(*c.appsUseLightTheme) : "none");
    }
}

TEST(ThemeModeTest, FailingOrMissingSourcesCountAsSilent) {
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // as returning void and would not fit a source that returns an optional.
    auto raise = []() -> std::optional<int64_t> { throw std::runtime_error("registry broken"); };
    auto raiseDesktop = []() -> std::optional<uint32_t> { throw std::runtime_error("no bus"); };
    auto zero = [] { return std::optional<int64_t>(0); };
    // The desktop source throws, yet the 0 from the second source is still used: an exception ends
    // that one source, not the whole reading.
    EXPECT_EQ(ReadThemeModeSetting({raiseDesktop, zero}), tmDark);
    EXPECT_EQ(ReadThemeModeSetting({nullptr, raise}), tmLight);
    EXPECT_EQ(ReadThemeModeSetting({nullptr, nullptr}), tmLight);
    EXPECT_EQ(ReadThemeModeSetting({[] { return std::optional<uint32_t>(kColorSchemePreferLight); }, raise}),
              tmLight);
}

// The toolkits' files speak when the portal states no preference or cannot be asked.
TEST(ThemeModeTest, TheToolkitsSpeakWhenThePortalStatesNoPreference) {
    // The value is captured by copy, because the returned lambda is called after the parameter of
    // the outer one is gone.
    auto portal = [](std::optional<uint32_t> value) { return [value] { return value; }; };
    auto toolkit = [](std::optional<uint32_t> value) { return [value] { return value; }; };
    auto raiseToolkit = []() -> std::optional<uint32_t> { throw std::runtime_error("unreadable"); };
    EXPECT_EQ(
        ReadThemeModeSetting({portal(kColorSchemeNoPreference), nullptr, toolkit(kColorSchemePreferDark)}),
        tmDark);
    EXPECT_EQ(ReadThemeModeSetting({portal(std::nullopt), nullptr, toolkit(kColorSchemePreferDark)}), tmDark);
    // Here the two disagree: the portal's light stands and the toolkit's dark is not used.
    EXPECT_EQ(
        ReadThemeModeSetting({portal(kColorSchemePreferLight), nullptr, toolkit(kColorSchemePreferDark)}),
        tmLight);
    EXPECT_EQ(ReadThemeModeSetting({portal(kColorSchemeNoPreference), nullptr, toolkit(std::nullopt)}),
              tmLight);
    // A throwing toolkit source ends like the silent one above, in the light default.
    EXPECT_EQ(ReadThemeModeSetting({portal(kColorSchemeNoPreference), nullptr, raiseToolkit}), tmLight);
}

// Each text goes through both parsers, so a GTK file must mean nothing to the KDE parser and the
// other way round. The section counts too: Adwaita-dark under [Other] and BreezeDark under [KDE]
// name no scheme.
TEST(ThemeModeTest, GtkAndKdeFilesNameTheirScheme) {
    struct Case {
        const char* Text;
        // An empty optional means the text names no scheme, which differs from naming light: only
        // the former leaves the question to another source.
        std::optional<uint32_t> Gtk;
        std::optional<uint32_t> Kde;
    } cases[] = {
        {"", std::nullopt, std::nullopt},
        {"[Settings]\ngtk-application-prefer-dark-theme=1\n", kColorSchemePreferDark, std::nullopt},
        {"[Settings]\ngtk-application-prefer-dark-theme = true\ngtk-theme-name=Adwaita\n",
         kColorSchemePreferDark, std::nullopt},
        {"[Settings]\ngtk-theme-name=Adwaita-dark\n", kColorSchemePreferDark, std::nullopt},
        {"[Settings]\ngtk-theme-name=Adwaita:dark\n", kColorSchemePreferDark, std::nullopt},
        {"[Settings]\ngtk-theme-name=Breeze\ngtk-application-prefer-dark-theme=false\n",
         kColorSchemePreferLight, std::nullopt},
        {"[Other]\ngtk-theme-name=Adwaita-dark\n", std::nullopt, std::nullopt},
        {"[General]\nColorScheme=BreezeDark\n", std::nullopt, kColorSchemePreferDark},
        {"[General]\nColorScheme=BreezeLight\n", std::nullopt, kColorSchemePreferLight},
        {"[KDE]\nColorScheme=BreezeDark\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColorSchemeOfGtkSettings(c.Text), c.Gtk) << c.Text;
        EXPECT_EQ(ColorSchemeOfKdeGlobals(c.Text), c.Kde) << c.Text;
    }
}

// The files pile up from step to step, and each new one contradicts the answer before it, so every
// change of result shows which file takes precedence.
TEST(ThemeModeTest, TheToolkitFilesAreReadFromTheUsersConfiguration) {
    test::TempFolder config;
    // Declared after the folder, so it is destroyed first and the variable's scope ends while the
    // folder still exists.
    test::ScopedEnv env("XDG_CONFIG_HOME", config.Path());
    EXPECT_EQ(ReadToolkitColorScheme(), std::nullopt);
    config.WriteFile("kdeglobals", "[General]\nColorScheme=BreezeDark\n");
    EXPECT_EQ(ReadToolkitColorScheme(), kColorSchemePreferDark);
    // kdeglobals still says dark, so light here shows that the GTK 3 file is preferred to it.
    config.WriteFile("gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Adwaita\n");
    EXPECT_EQ(ReadToolkitColorScheme(), kColorSchemePreferLight);
    // GTK 4 in turn goes before GTK 3, whose file still gives light.
    config.WriteFile("gtk-4.0/settings.ini", "[Settings]\ngtk-application-prefer-dark-theme=1\n");
    EXPECT_EQ(ReadToolkitColorScheme(), kColorSchemePreferDark);
}

TEST(ThemeModeTest, StateInitialisesOnFirstUseAndReportsOnlyChanges) {
    std::optional<int64_t> setting = 1;
    std::vector<TThemeMode> applied;
    // The source captures the setting by reference, so assigning to it later changes what the next
    // Refresh reads.
    TThemeState state({nullptr, [&] { return setting; }});
    state.SetOnModeApplied([&](TThemeMode mode) { applied.push_back(mode); });

    EXPECT_FALSE(state.IsInitialized());
    EXPECT_EQ(state.GetPalette(), LightThemePalette()); // initialises first
    EXPECT_TRUE(state.IsInitialized());
    // The first read also calls the callback, once, even though light is the default mode.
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
    // The value 1 gives light, the same as the default, so the true from the first Refresh comes
    // from becoming initialised and not from a different mode. The second call finds nothing new.
    TThemeState state({nullptr, [] { return std::optional<int64_t>(1); }});
    EXPECT_TRUE(state.Refresh());
    EXPECT_FALSE(state.Refresh());
}

// Views the palette as a flat array so fields can be checked by position. This relies on the
// palette being exactly 37 TThemeColor values with nothing else in it: memcpy takes its length
// from the palette, so adding or removing a field means changing both counts here and checking the
// positions used below.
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
    // Even white, with all three colour bytes full, must not be mistaken for a system colour.
    EXPECT_FALSE(IsSystemColor(MakeRgb(255, 255, 255)));
}

} // namespace
} // namespace bh
