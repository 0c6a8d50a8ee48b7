/*
 * Scales by the primary screen's rounded DPI, multiplying in 64 bits before dividing: 31 at 144
 * DPI gives 46.
 */
#include "overview/widgets/overview_scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace bh {

int32_t ScaleToScreen(int32_t value) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int64_t dpi = screen ? std::lround(screen->logicalDotsPerInch()) : 96;
    return static_cast<int32_t>(static_cast<int64_t>(value) * (dpi > 0 ? dpi : 96) / 96);
}

} // namespace bh
