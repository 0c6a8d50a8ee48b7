#pragma once
// The width rules of the overview pane's host beside the folder tree.
// Lengths are given at 96 dots per inch and scaled by S(x).

#include <cstdint>
#include <string>

namespace bh {

constexpr int32_t kOverviewMinimumWidth = 280;
constexpr int32_t kOverviewMaximumStoredWidth = 720;
constexpr int32_t kOverviewDefaultWidth = 390;
constexpr int32_t kOverviewSplitterWidth = 5;

// x at the given dots per inch: x * dpi / 96, rounded.
int32_t ScaleToDpi(int32_t x, int32_t dpi);

struct TOverviewWidthRange {
    int32_t Minimum = 1;
    int32_t Maximum = 1;
    int32_t Clamp(int32_t width) const {
        return width < Minimum ? Minimum : width > Maximum ? Maximum : width;
    }
};

// The host's range in a client area of that width beside a splitter: at
// most the area less S(280) (half the area when that leaves less than
// S(160)), at least S(280) unless that exceeds the maximum.
TOverviewWidthRange OverviewWidthRange(int32_t clientWidth, int32_t splitterWidth, int32_t dpi);

// The client width of the default window at 96 DPI. A wider window gives the
// host a third of what it has beyond this, on top of the width the user chose.
constexpr int32_t kOverviewBaseClientWidth = 1100;

// The host's width in a client area of that width for the chosen width.
int32_t OverviewWidthInClient(int32_t chosenWidth, int32_t clientWidth, int32_t dpi);
// The chosen width that gives `Width` in a client area of that width; at least S(280).
int32_t OverviewChosenWidth(int32_t width, int32_t clientWidth, int32_t dpi);

// The option "ScanOverviewWidth" as a width at 96 DPI: 390 when missing or
// not a number, else clamped to 280..720.
int32_t OverviewWidthFromOption(const std::string& text);

} // namespace bh
