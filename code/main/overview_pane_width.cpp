/*
 * Converts between the width a user chose and the width shown in a given client area, and bounds
 * both. The chosen width leaves out the extra share a wide window adds: one function adds
 * AddedShare, its counterpart takes the same amount off, so both need the same client width and
 * dpi. Neither applies the range from OverviewWidthRange.
 */
#include "main/overview_pane_width.h"

#include <algorithm>
#include <charconv>

namespace bh {

int32_t ScaleToDpi(int32_t x, int32_t dpi) {
    // The 64-bit product can't overflow, and half the divisor is added away from zero: 5 at 144
    // dpi gives (720 + 48) / 96 = 8.
    const int64_t scaled = static_cast<int64_t>(x) * dpi;
    return static_cast<int32_t>(scaled >= 0 ? (scaled + 48) / 96 : (scaled - 48) / 96);
}

TOverviewWidthRange OverviewWidthRange(int32_t clientWidth, int32_t splitterWidth, int32_t dpi) {
    const int32_t available = std::max(1, clientWidth - splitterWidth);
    int32_t maximum = available - ScaleToDpi(kOverviewMinimumWidth, dpi);
    // At 96 dpi, client 405 and splitter 5 leave 400 - 280 = 120, so the maximum becomes 200 and
    // the minimum drops to 200 too.
    if (maximum < ScaleToDpi(160, dpi))
        maximum = available / 2;
    maximum = std::max(1, maximum);
    const int32_t minimum = std::min(ScaleToDpi(kOverviewMinimumWidth, dpi), maximum);
    return {minimum, maximum};
}

namespace {

int32_t AddedShare(int32_t clientWidth, int32_t dpi) {
    return std::max(0, clientWidth - ScaleToDpi(kOverviewBaseClientWidth, dpi)) / 3;
}

} // namespace

int32_t OverviewWidthInClient(int32_t chosenWidth, int32_t clientWidth, int32_t dpi) {
    return chosenWidth + AddedShare(clientWidth, dpi);
}

int32_t OverviewChosenWidth(int32_t width, int32_t clientWidth, int32_t dpi) {
    return std::max(width - AddedShare(clientWidth, dpi), ScaleToDpi(kOverviewMinimumWidth, dpi));
}

int32_t OverviewWidthFromOption(const std::string& text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    // Trailing characters ("390px") and numbers too large for int32_t give the default, not a
    // clamped value.
    if (text.empty() || error != std::errc() || ptr != end)
        return kOverviewDefaultWidth;
    return std::clamp(value, kOverviewMinimumWidth, kOverviewMaximumStoredWidth);
}

} // namespace bh
