/*
 * Mixes two colours channel by channel and fills rectangles with a two-colour gradient, keeping no
 * state between calls.
 */
#include "overview/widgets/overview_paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace bh {

QColor BlendColor(const QColor& from, const QColor& to, double ratio) {
    ratio = std::clamp(ratio, 0.0, 1.0);
    auto channel = [ratio](int a, int b) {
        // Halves round away from zero: from 10 to 20 at 0.25 adds 2.5, rounded to 3, so 13.
        return std::clamp(a + static_cast<int>(std::lround((b - a) * ratio)), 0, 255);
    };
    // Alpha is not blended; the result is opaque.
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

void FillHorizontalGradient(QPainter& painter, const QRect& rect, const QColor& from, const QColor& to) {
    if (rect.isEmpty())
        return;
    // QRect::right() is left + width - 1, so the end comes from the width.
    QLinearGradient gradient(rect.left(), 0, rect.left() + rect.width(), 0);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(rect, gradient);
}

} // namespace bh
