#pragma once
// The 37 colours every window paints with, one set for the light and one for
// the dark theme.

#include <cstdint>

namespace bh {

// An RGB value stored like a Windows COLORREF (0x00BBGGRR), or a reference to
// a system colour (high byte 0xFF, low byte the COLOR_ index) that is
// resolved against the light system palette when it is drawn.
using TThemeColor = uint32_t;

// The system colours the palettes refer to (Windows COLOR_ indexes).
enum TSystemColorIndex : uint8_t {
    COLOR_INACTIVECAPTION = 3,
    COLOR_WINDOW = 5,
    COLOR_WINDOWTEXT = 8,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26,
};

constexpr TThemeColor kSystemColorFlag = 0xFF000000u;

constexpr TThemeColor MakeRgb(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<TThemeColor>(r) | (static_cast<TThemeColor>(g) << 8) |
           (static_cast<TThemeColor>(b) << 16);
}
constexpr TThemeColor SystemColor(TSystemColorIndex index) {
    return kSystemColorFlag | index;
}
constexpr bool IsSystemColor(TThemeColor color) {
    return (color & 0xFF000000u) == kSystemColorFlag;
}
constexpr uint8_t SystemColorIndexOf(TThemeColor color) {
    return static_cast<uint8_t>(color & 0xFF);
}
constexpr uint8_t RedOf(TThemeColor color) {
    return static_cast<uint8_t>(color);
}
constexpr uint8_t GreenOf(TThemeColor color) {
    return static_cast<uint8_t>(color >> 8);
}
constexpr uint8_t BlueOf(TThemeColor color) {
    return static_cast<uint8_t>(color >> 16);
}

struct TThemePalette {
    TThemeColor WindowColor;
    TThemeColor PanelColor;
    TThemeColor TextColor;
    TThemeColor GrayTextColor;
    TThemeColor WarningTextColor;
    TThemeColor ErrorTextColor;
    TThemeColor LinkColor;
    TThemeColor CompressedTextColor;
    TThemeColor HeaderColor;
    TThemeColor HeaderTextColor;
    TThemeColor EditColor;
    TThemeColor ButtonColor;
    TThemeColor ButtonHotColor;
    TThemeColor ButtonPressedColor;
    TThemeColor HotColor;
    TThemeColor PressedColor;
    TThemeColor NoticeColor;
    TThemeColor InfoBarColor;
    TThemeColor BorderColor;
    TThemeColor SelectionColor;
    TThemeColor SelectionTextColor;
    TThemeColor InactiveSelectionColor;
    TThemeColor BarBackgroundColor;
    TThemeColor BarColor;
    TThemeColor SystemBarColor;
    TThemeColor LowSpaceBarColor;
    TThemeColor CriticalSpaceBarColor;
    TThemeColor ShareBarStartColor;
    TThemeColor ShareBarEndColor;
    TThemeColor GrowthTextColor;
    TThemeColor ShrinkTextColor;
    TThemeColor GrowthBarStartColor;
    TThemeColor GrowthBarEndColor;
    TThemeColor ShrinkBarStartColor;
    TThemeColor ShrinkBarEndColor;
    TThemeColor MissingBarStartColor;
    TThemeColor MissingBarEndColor;

    friend bool operator==(const TThemePalette&, const TThemePalette&) = default;
};

static_assert(sizeof(TThemePalette) == 37 * sizeof(TThemeColor));

TThemePalette LightThemePalette();
TThemePalette DarkThemePalette();

} // namespace bh
