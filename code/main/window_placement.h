#pragma once
// Where a saved main-window rectangle goes on the monitor it is restored to:
// moved with the monitor's work area, scaled between pixel densities, and
// kept inside the work area and no smaller than 320 x 240 at 96 DPI.

#include <cstdint>

namespace bh {

struct TPlacementRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Left >= Right || Top >= Bottom; }
    friend bool operator==(const TPlacementRect&, const TPlacementRect&) = default;
};

// `saved` was stored relative to the work-area corner (savedWorkLeft,
// savedWorkTop) at savedDpi; the result lies in `workArea` at `dpi`. A saved
// DPI of 0 or less counts as `dpi`.
TPlacementRect FitRestoredPlacement(const TPlacementRect& saved, int32_t savedWorkLeft, int32_t savedWorkTop,
                                    int32_t savedDpi, const TPlacementRect& workArea, int32_t dpi);

} // namespace bh
