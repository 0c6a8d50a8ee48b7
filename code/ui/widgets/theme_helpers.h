#pragma once
// The routines with which windows colour themselves from the current theme
// palette. Each ignores a null widget. UI thread only.

#include "ui/theme_palette.h"

#include <cstdint>

class QAbstractItemView;
class QPushButton;
class QWidget;

namespace bh {

// Text colour by kind: 1 GrayTextColor, 2 WarningTextColor, 3 ErrorTextColor,
// 0 and anything else TextColor.
void ApplyTextColor(QWidget* control, uint8_t kind);
// Background EditColor, text TextColor.
void ApplyControlColors(QWidget* control);
// The program's own push buttons: in dark mode a ButtonColor face that turns
// ButtonHotColor under the mouse and ButtonPressedColor when pressed or
// disabled, with the classic button text colours; in light mode the style's
// own look.
void ApplyButtonTheme(QPushButton* button);
// Repaints a control and everything in it after a theme change, so that
// frames and scroll bars follow the palette.
void ApplyExplorerTheme(QWidget* control);
// Text colour of the window that gives the tree its font and, when the tree
// keeps colours of its own, of the tree.
void SetTreeFontColor(QAbstractItemView* tree, QWidget* fontOwner, TThemeColor color);

// The generic colouring: the form's background and text, then each control
// in child order (ApplyControlTheme).
void ApplyFormTheme(QWidget* form);
// Colours one control by its class, then each of its child controls.
void ApplyControlTheme(QWidget* control);

// True for themed forms (TThemedForm) and the program's own main and list
// windows, which colour themselves by hand.
bool IsThemedWindow(const QWidget* form);

} // namespace bh
