/*
 * Fills the complete colour set for each of the two themes. The light set mixes fixed RGB values
 * with references to system colours, which are resolved only when drawn, while the dark set
 * consists of fixed values alone. Both functions build a fresh palette by value and share no
 * state, so a new colour has to be set in both.
 */
#include "ui/theme_palette.h"

namespace bh {

TThemePalette LightThemePalette() {
    // The braces zero every field first, so a colour left out below would come out as black (0)
    // rather than as a random value.
    TThemePalette p{};
    // COLOR_WINDOW is 5, so this stores the reference 0xFF000005 and not a colour; RedOf and its
    // siblings would give meaningless parts for it.
    p.WindowColor = SystemColor(COLOR_WINDOW);
    p.PanelColor = SystemColor(COLOR_BTNFACE);
    p.TextColor = SystemColor(COLOR_WINDOWTEXT);
    p.GrayTextColor = SystemColor(COLOR_GRAYTEXT);
    // Red goes into the low byte: 145, 85, 0 is 0x91, 0x55, 0x00 and is stored as 0x00005591.
    p.WarningTextColor = MakeRgb(145, 85, 0);
    p.ErrorTextColor = MakeRgb(196, 43, 28);
    p.LinkColor = SystemColor(COLOR_HOTLIGHT);
    p.CompressedTextColor = MakeRgb(0, 0, 255);
    p.HeaderColor = MakeRgb(242, 242, 242);
    p.HeaderTextColor = SystemColor(COLOR_WINDOWTEXT);
    p.EditColor = SystemColor(COLOR_WINDOW);
    p.ButtonColor = SystemColor(COLOR_BTNFACE);
    p.ButtonHotColor = SystemColor(COLOR_BTNHIGHLIGHT);
    p.ButtonPressedColor = SystemColor(COLOR_BTNSHADOW);
    p.HotColor = MakeRgb(230, 237, 244);
    p.PressedColor = MakeRgb(218, 232, 245);
    p.NoticeColor = SystemColor(COLOR_INFOBK);
    p.InfoBarColor = MakeRgb(210, 232, 248);
    // The same reference as PanelColor, so in the light theme a border does not stand out from a
    // panel; the dark theme gives it a lighter shade of its own.
    p.BorderColor = SystemColor(COLOR_BTNFACE);
    p.SelectionColor = SystemColor(COLOR_HIGHLIGHT);
    p.SelectionTextColor = SystemColor(COLOR_HIGHLIGHTTEXT);
    p.InactiveSelectionColor = SystemColor(COLOR_INACTIVECAPTION);
    p.BarBackgroundColor = MakeRgb(232, 232, 232);
    p.BarColor = MakeRgb(255, 165, 0);
    p.SystemBarColor = MakeRgb(144, 144, 144);
    p.LowSpaceBarColor = MakeRgb(168, 84, 0);
    p.CriticalSpaceBarColor = MakeRgb(216, 59, 1);
    p.ShareBarStartColor = MakeRgb(255, 255, 224);
    // Equal to BarColor here and in the dark set as well; change the two together to keep them
    // matched.
    p.ShareBarEndColor = MakeRgb(255, 165, 0);
    p.GrowthTextColor = MakeRgb(200, 40, 40);
    p.ShrinkTextColor = MakeRgb(0, 64, 112);
    p.GrowthBarStartColor = MakeRgb(251, 229, 220);
    p.GrowthBarEndColor = MakeRgb(255, 99, 71);
    p.ShrinkBarStartColor = MakeRgb(224, 255, 255);
    p.ShrinkBarEndColor = MakeRgb(0, 206, 209);
    p.MissingBarStartColor = MakeRgb(230, 236, 236);
    p.MissingBarEndColor = MakeRgb(112, 144, 160);
    return p;
}

// No system references here: they resolve against the light system palette, so one used in this
// set would bring a light-theme colour into the dark windows.
TThemePalette DarkThemePalette() {
    TThemePalette p{};
    p.WindowColor = MakeRgb(37, 37, 38);
    p.PanelColor = MakeRgb(45, 45, 48);
    p.TextColor = MakeRgb(241, 241, 241);
    p.GrayTextColor = MakeRgb(174, 174, 174);
    p.WarningTextColor = MakeRgb(255, 193, 7);
    p.ErrorTextColor = MakeRgb(255, 110, 100);
    p.LinkColor = MakeRgb(86, 156, 214);
    p.CompressedTextColor = MakeRgb(117, 190, 255);
    p.HeaderColor = MakeRgb(51, 51, 55);
    // Copied from the field set above, so TextColor must be assigned before this line.
    p.HeaderTextColor = p.TextColor;
    p.EditColor = MakeRgb(51, 51, 55);
    // Hot is lighter than the resting grey and pressed is darker: 140 goes to 166 or 112.
    p.ButtonColor = MakeRgb(140, 140, 140);
    p.ButtonHotColor = MakeRgb(166, 166, 166);
    p.ButtonPressedColor = MakeRgb(112, 112, 112);
    p.HotColor = MakeRgb(55, 55, 59);
    p.PressedColor = MakeRgb(67, 67, 72);
    p.NoticeColor = MakeRgb(72, 64, 34);
    p.InfoBarColor = MakeRgb(28, 63, 86);
    p.BorderColor = MakeRgb(75, 75, 80);
    p.SelectionColor = MakeRgb(0, 120, 215);
    p.SelectionTextColor = MakeRgb(255, 255, 255);
    p.InactiveSelectionColor = MakeRgb(70, 70, 74);
    p.BarBackgroundColor = MakeRgb(72, 72, 76);
    p.BarColor = MakeRgb(221, 135, 48);
    // This colour and the two space warnings below have the same values as in the light set.
    p.SystemBarColor = MakeRgb(144, 144, 144);
    p.LowSpaceBarColor = MakeRgb(168, 84, 0);
    p.CriticalSpaceBarColor = MakeRgb(216, 59, 1);
    p.ShareBarStartColor = MakeRgb(88, 70, 32);
    p.ShareBarEndColor = MakeRgb(221, 135, 48);
    p.GrowthTextColor = MakeRgb(255, 130, 120);
    p.ShrinkTextColor = MakeRgb(120, 210, 150);
    p.GrowthBarStartColor = MakeRgb(106, 58, 55);
    p.GrowthBarEndColor = MakeRgb(224, 96, 88);
    p.ShrinkBarStartColor = MakeRgb(42, 91, 93);
    p.ShrinkBarEndColor = MakeRgb(58, 173, 179);
    p.MissingBarStartColor = MakeRgb(82, 82, 82);
    p.MissingBarEndColor = MakeRgb(144, 128, 102);
    return p;
}

} // namespace bh
