#pragma once
// Sizes of the overview controls are given at 96 DPI and follow the screen.

#include <cstdint>

namespace bh {

// value x the screen's logical dots per inch / 96, truncated; 96 DPI when
// there is no screen. Device pixel ratios are left to Qt.
int32_t ScaleToScreen(int32_t value);

} // namespace bh
