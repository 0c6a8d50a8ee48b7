#include "main/overview_pane_width.h"

#include <algorithm>
#include <charconv>

namespace bh {

int32_t ScaleToDpi(int32_t x, int32_t dpi) {
    const int64_t scaled = static_cast<int64_t>(x) * dpi;
    return static_cast<int32_t>(scaled >= 0 ? (scaled + 48) / 96 : (scaled - 48) / 96);
}

TOverviewWidthRange OverviewWidthRange(int32_t ClientWidth, int32_t SplitterWidth, int32_t Dpi) {
    const int32_t available = std::max(1, ClientWidth - SplitterWidth);
    int32_t maximum = available - ScaleToDpi(kOverviewMinimumWidth, Dpi);
    if (maximum < ScaleToDpi(160, Dpi))
        maximum = available / 2;
    maximum = std::max(1, maximum);
    const int32_t minimum = std::min(ScaleToDpi(kOverviewMinimumWidth, Dpi), maximum);
    return {minimum, maximum};
}

namespace {

int32_t AddedShare(int32_t ClientWidth, int32_t Dpi) {
    return std::max(0, ClientWidth - ScaleToDpi(kOverviewBaseClientWidth, Dpi)) / 3;
}

} // namespace

int32_t OverviewWidthInClient(int32_t ChosenWidth, int32_t ClientWidth, int32_t Dpi) {
    return ChosenWidth + AddedShare(ClientWidth, Dpi);
}

int32_t OverviewChosenWidth(int32_t Width, int32_t ClientWidth, int32_t Dpi) {
    return std::max(Width - AddedShare(ClientWidth, Dpi), ScaleToDpi(kOverviewMinimumWidth, Dpi));
}

int32_t OverviewWidthFromOption(const std::string& Text) {
    int32_t value = 0;
    const char* end = Text.data() + Text.size();
    const auto [ptr, error] = std::from_chars(Text.data(), end, value);
    if (Text.empty() || error != std::errc() || ptr != end)
        return kOverviewDefaultWidth;
    return std::clamp(value, kOverviewMinimumWidth, kOverviewMaximumStoredWidth);
}

} // namespace bh
