/*
 * Converts theme colours to Qt colours and writes them into palettes. A theme colour is either
 * plain RGB or an index of a system colour, and ToQColor resolves the second kind through a cached
 * Fusion palette. The widget functions change a copy of the widget's palette and set it back,
 * which leaves its other roles as they were.
 */
#include "ui/widgets/theme_colors.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTextEdit>
#include <QWidget>
#include <memory>

namespace bh {

namespace {

// Read from a temporary Fusion style on first use and then kept, so palettes set on the
// application later do not alter it. Without a Fusion style it is a default palette.
const QPalette& LightSystemPalette() {
    static const QPalette palette = [] {
        std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
        return fusion ? fusion->standardPalette() : QPalette();
    }();
    return palette;
}

// Looks up the active group only, so the answer does not depend on whether a window has the focus.
QColor ResolveSystemColor(uint8_t index) {
    const QPalette& p = LightSystemPalette();
    switch (index) {
    case COLOR_WINDOW:
        return p.color(QPalette::Active, QPalette::Base);
    case COLOR_WINDOWTEXT:
        return p.color(QPalette::Active, QPalette::Text);
    case COLOR_BTNFACE:
        return p.color(QPalette::Active, QPalette::Button);
    case COLOR_BTNTEXT:
        return p.color(QPalette::Active, QPalette::ButtonText);
    case COLOR_BTNHIGHLIGHT:
        return p.color(QPalette::Active, QPalette::Light);
    case COLOR_BTNSHADOW:
        return p.color(QPalette::Active, QPalette::Mid);
    case COLOR_GRAYTEXT:
        // Fusion's disabled text (#BEBEBE) reads at 1.9:1 on white, too faint
        // for hidden files and secondary lines; #696969 reads at 4.7:1 or
        // more on the window, the panels and the headers.
        return QColor(105, 105, 105);
    case COLOR_HIGHLIGHT:
        return p.color(QPalette::Active, QPalette::Highlight);
    case COLOR_HIGHLIGHTTEXT:
        return p.color(QPalette::Active, QPalette::HighlightedText);
    case COLOR_HOTLIGHT:
        return p.color(QPalette::Active, QPalette::Link);
    case COLOR_INFOBK:
        return p.color(QPalette::Active, QPalette::ToolTipBase);
    case COLOR_INFOTEXT:
        return p.color(QPalette::Active, QPalette::ToolTipText);
    case COLOR_INACTIVECAPTION:
        // No counterpart role: the classic desktop value.
        return QColor(191, 205, 219);
    default:
        // An index with no case of its own gets the window colour.
        return p.color(QPalette::Active, QPalette::Window);
    }
}

QPalette DarkApplicationPalette() {
    TThemePalette t = DarkThemePalette();
    // Qt derives the roles not set below, such as the light and dark edges of frames, from these
    // two colours.
    QPalette p(ToQColor(t.EditColor), ToQColor(t.WindowColor));
    // setColor without a group writes the active, inactive and disabled groups alike. Exceptions
    // for one group therefore have to come after the call for the same role.
    auto all = [&](QPalette::ColorRole role, TThemeColor color) { p.setColor(role, ToQColor(color)); };
    all(QPalette::Window, t.WindowColor);
    all(QPalette::Base, t.WindowColor);
    all(QPalette::AlternateBase, t.PanelColor);
    all(QPalette::ToolTipBase, t.PanelColor);
    all(QPalette::Button, t.EditColor);
    all(QPalette::Highlight, t.SelectionColor);
    all(QPalette::HighlightedText, t.SelectionTextColor);
    all(QPalette::Link, t.LinkColor);
    all(QPalette::LinkVisited, t.LinkColor);
    all(QPalette::PlaceholderText, t.GrayTextColor);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::ToolTipText, QPalette::BrightText}) {
        // The text roles are split by state: TextColor while enabled, GrayTextColor when disabled.
        SetEnabledColor(p, role, ToQColor(t.TextColor));
        p.setColor(QPalette::Disabled, role, ToQColor(t.GrayTextColor));
    }
    // Replaces what all() stored for these two groups above. Moved ahead of it, both lines would
    // be lost, and a selection would look the same with and without the focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight, ToQColor(t.InactiveSelectionColor));
    p.setColor(QPalette::Disabled, QPalette::Highlight, ToQColor(t.InactiveSelectionColor));
    return p;
}

// True when the widget is of one of the listed classes or derives from one; false for null.
template <typename... T> bool IsAnyOf(const QWidget* widget) {
    return (qobject_cast<const T*>(widget) || ...);
}

} // namespace

QColor ToQColor(TThemeColor color) {
    if (IsSystemColor(color))
        return ResolveSystemColor(SystemColorIndexOf(color));
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

QPalette ThemeApplicationPalette(TThemeMode mode) {
    // The light palette is returned by value, so a caller may change its copy without touching the
    // cached one.
    return mode == TThemeMode::tmDark ? DarkApplicationPalette() : LightSystemPalette();
}

// The group is named in each call because setColor without one would overwrite the disabled colour
// too.
void SetEnabledColor(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
}

void SetWidgetTextColor(QWidget* widget, const QColor& color) {
    if (!widget)
        return;
    // Starts from the widget's present palette, so a background set earlier survives.
    QPalette p = widget->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        SetEnabledColor(p, role, color);
    widget->setPalette(p);
}

void SetWidgetBackground(QWidget* widget, const QColor& color) {
    if (!widget)
        return;
    QPalette p = widget->palette();
    if (qobject_cast<QComboBox*>(widget)) {
        // A combo box paints its list and editable field with Base and its closed box with Button,
        // so both are set.
        p.setColor(QPalette::Base, color);
        p.setColor(QPalette::Button, color);
    } else if (IsAnyOf<QLineEdit, QAbstractSpinBox, QTextEdit, QPlainTextEdit, QAbstractItemView,
                       QProgressBar>(widget)) {
        p.setColor(QPalette::Base, color);
    } else if (qobject_cast<QAbstractButton*>(widget) && !IsAnyOf<QCheckBox, QRadioButton>(widget)) {
        // Check boxes and radio buttons are also QAbstractButtons, but they have no face to fill.
        // The test above leaves them out, and they take the Window role below.
        p.setColor(QPalette::Button, color);
    } else {
        p.setColor(QPalette::Window, color);
    }
    widget->setPalette(p);
}

// Each call reads the palette again, so the second one builds on the first and both colours are
// kept.
void SetWidgetColors(QWidget* widget, TThemeColor background, TThemeColor text) {
    SetWidgetBackground(widget, ToQColor(background));
    SetWidgetTextColor(widget, ToQColor(text));
}

} // namespace bh
