/*
 * Fits a saved window rectangle into a work area: offset and size are scaled by the ratio of the
 * densities, then the size is limited, and the position last, because its range depends on the
 * size.
 */
#include "main/window_placement.h"

#include <algorithm>

namespace bh {

namespace {

// The 64-bit product cannot overflow before the division, which truncates toward zero.
int32_t MulDiv(int32_t value, int32_t numerator, int32_t denominator) {
    return static_cast<int32_t>(static_cast<int64_t>(value) * numerator / denominator);
}

} // namespace

TPlacementRect FitRestoredPlacement(const TPlacementRect& saved, int32_t savedWorkLeft, int32_t savedWorkTop,
                                    int32_t savedDpi, const TPlacementRect& workArea, int32_t dpi) {
    if (savedDpi <= 0)
        savedDpi = dpi;
    int32_t offsetX = saved.Left - savedWorkLeft;
    int32_t offsetY = saved.Top - savedWorkTop;
    int32_t width = saved.Width();
    int32_t height = saved.Height();
    if (savedDpi != dpi) {
        offsetX = MulDiv(offsetX, dpi, savedDpi);
        offsetY = MulDiv(offsetY, dpi, savedDpi);
        width = MulDiv(width, dpi, savedDpi);
        height = MulDiv(height, dpi, savedDpi);
    }
    int32_t workWidth = workArea.Width();
    int32_t workHeight = workArea.Height();
    // At 144 DPI the minimum width is 320 * 144 / 96 = 480. A narrower work area lowers it, as
    // std::clamp needs ordered bounds.
    width = std::clamp(width, std::min(MulDiv(320, dpi, 96), workWidth), workWidth);
    height = std::clamp(height, std::min(MulDiv(240, dpi, 96), workHeight), workHeight);
    int32_t left = std::clamp(workArea.Left + offsetX, workArea.Left, workArea.Right - width);
    int32_t top = std::clamp(workArea.Top + offsetY, workArea.Top, workArea.Bottom - height);
    return {left, top, left + width, top + height};
}

} // namespace bh
