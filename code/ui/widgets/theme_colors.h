#pragma once
// Theme colours as Qt colours, and the application palettes of the two modes.

#include "ui/theme_mode.h"
#include "ui/theme_palette.h"

#include <QColor>
#include <QPalette>

namespace bh {

// RGB values as they are; system colours from the light system palette
// (Fusion's standard palette), as the desktop's classic colours stay light.
QColor ToQColor(TThemeColor color);

// Light: Fusion's standard palette, untouched. Dark: built from the dark theme palette.
QPalette ThemeApplicationPalette(TThemeMode mode);

// Sets a colour for the active and inactive states; disabled keeps what it inherits.
void SetEnabledColor(QPalette& palette, QPalette::ColorRole role, const QColor& color);

// Text colour of a control (labels, buttons, item views alike).
void SetWidgetTextColor(QWidget* widget, const QColor& color);
// Background of a control, in the role its class paints with: Base for edits
// item views and progress bars, Base and Button for combo boxes, Button for buttons,
// Window for everything else.
void SetWidgetBackground(QWidget* widget, const QColor& color);
// Both of the above from theme colours.
void SetWidgetColors(QWidget* widget, TThemeColor background, TThemeColor text);

} // namespace bh
