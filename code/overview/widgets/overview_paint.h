#pragma once
// Colour helpers of the overview's painting.

#include <QColor>
#include <QRect>

class QPainter;

namespace bh {

// From + (To - From) x Ratio per channel, rounded, with Ratio clamped to 0..1.
QColor BlendColor(const QColor& from, const QColor& to, double ratio);

// A left-to-right gradient over rect from `from` at the left edge to `to` at the right edge.
void FillHorizontalGradient(QPainter& painter, const QRect& rect, const QColor& from, const QColor& to);

} // namespace bh
