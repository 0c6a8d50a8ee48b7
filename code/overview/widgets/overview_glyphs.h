#pragma once
// The symbols of the overview's buttons and rows: monochrome Breeze icons
// built into the library, drawn in whatever colour the caller paints text in.

#include <QColor>
#include <QPixmap>
#include <cstdint>

namespace bh {

enum class TOverviewGlyph : uint8_t { Save, Export, Refresh, Search, Hide, Help };

// The glyph, size x size device-independent pixels at the device pixel
// ratio, every opaque pixel in `color`; a null pixmap when the icon is
// missing. Kept once drawn (UI thread only).
QPixmap RenderOverviewGlyph(TOverviewGlyph glyph, const QColor& color, int size, qreal devicePixelRatio);

} // namespace bh
