#pragma once
// The stock application icon: Breeze's "application-x-executable", built into
// the library, else the desktop theme's icon of that name.

#include <QImage>

namespace bh {

// A square image of the size; null when neither can be drawn. Any thread;
// the desktop theme is asked only on the GUI thread.
QImage RenderStockApplicationIcon(int pixelSize);

} // namespace bh
