/*
 * A push button that shows either a glyph or a caption, painted by the Qt style in the light theme
 * and by PaintDarkButton in the dark one. The Configure overloads choose between the two by
 * setting or clearing fGlyph, then share ConfigureCommon for hint and accessible name. The name is
 * held back until the button has a window. ApplyTheme has to follow a theme change, because the
 * light icon carries a fixed colour.
 */
#include "overview/widgets/overview_header_button.h"

#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace bh {

namespace {

constexpr int kGlyphSize = 16;

QString HintOf(const std::string& text) {
    QString hint = QString::fromStdString(text);
    hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return hint;
}

bool IsDarkTheme() {
    return GetThemeMode() == TThemeMode::tmDark;
}

} // namespace

TOverviewHeaderButton::TOverviewHeaderButton(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Keeps a focused button in a dialog from becoming the one that Enter presses.
    setAutoDefault(false);
    setIconSize(QSize(kGlyphSize, kGlyphSize));
}

void TOverviewHeaderButton::Configure(TOverviewGlyph glyph, const std::string& accessibleName,
                                      const std::string& hintText) {
    // Set before UpdateLightIcon, which draws whatever fGlyph holds.
    fGlyph = glyph;
    setText({});
    UpdateLightIcon();
    ConfigureCommon(accessibleName, hintText);
}

void TOverviewHeaderButton::Configure(const std::string& caption, const std::string& accessibleName,
                                      const std::string& hintText) {
    // Without a glyph, UpdateLightIcon leaves the icon empty and the dark painting draws the text.
    fGlyph.reset();
    setIcon({});
    setText(QString::fromStdString(caption));
    ConfigureCommon(accessibleName, hintText);
}

void TOverviewHeaderButton::ConfigureCommon(const std::string& accessibleName, const std::string& hintText) {
    fAccessibleName = accessibleName;
    setToolTip(HintOf(hintText));
    // Before the window exists the name is just stored; showEvent passes it on later.
    if (testAttribute(Qt::WA_WState_Created))
        UpdateAccessibleName();
}

void TOverviewHeaderButton::UpdateAccessibleName() {
    // An empty name leaves the accessible name as it was and is not counted.
    if (fAccessibleName.empty())
        return;
    const QString name = QString::fromStdString(fAccessibleName);
    ++fNameAnnouncements;
    if (accessibleName() != name) {
        setAccessibleName(name); // announces the change itself
        return;
    }
    // The name is the same as before, so the event is sent by hand to have it announced again.
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void TOverviewHeaderButton::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    // The first show creates the button's window: the name is announced then.
    if (!fAnnounced) {
        fAnnounced = true;
        UpdateAccessibleName();
    }
}

void TOverviewHeaderButton::UpdateLightIcon() {
    if (!fGlyph)
        return;
    // The platform's button draws the icon; its disabled look greys it itself.
    setIcon(QIcon(
        RenderOverviewGlyph(*fGlyph, ToQColor(SystemColor(COLOR_BTNTEXT)), kGlyphSize, devicePixelRatioF())));
}

void TOverviewHeaderButton::ApplyTheme() {
    UpdateLightIcon();
    update();
}

void TOverviewHeaderButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // The dark painting chooses the grey text colour itself, so it is asked to run again here.
    if (event->type() == QEvent::EnabledChange && IsDarkTheme())
        update();
}

void TOverviewHeaderButton::paintEvent(QPaintEvent* event) {
    if (!IsDarkTheme()) {
        QPushButton::paintEvent(event);
        return;
    }
    PaintDarkButton();
}

void TOverviewHeaderButton::PaintDarkButton() {
    const TThemePalette palette = GetThemePalette();
    QPainter painter(this);
    // Pressed wins over hovered, as the mouse is usually over a pressed button.
    const TThemeColor face = IsPressedLook() ? palette.ButtonPressedColor
                             : underMouse()  ? palette.ButtonHotColor
                                             : palette.ButtonColor;
    const QRect area = rect();
    painter.fillRect(area, ToQColor(face));
    painter.setPen(ToQColor(palette.BorderColor));
    // A one-pixel outline reaches one pixel past the rectangle's width and height; without the -1
    // the right and bottom edges would fall outside the button.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    const QColor glyphColor = ToQColor(SystemColor(isEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    if (fGlyph) {
        // The pixmap carries the device pixel ratio, so centring uses the logical 16: a button 30
        // wide puts it at x = 7.
        const QPixmap glyph = RenderOverviewGlyph(*fGlyph, glyphColor, kGlyphSize, devicePixelRatioF());
        if (!glyph.isNull())
            painter.drawPixmap((area.width() - kGlyphSize) / 2, (area.height() - kGlyphSize) / 2, glyph);
    } else {
        painter.setPen(glyphColor);
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = area.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

TOverviewToggleHeaderButton::TOverviewToggleHeaderButton(QWidget* parent) : TOverviewHeaderButton(parent) {
    // Must come first, since Qt ignores setChecked on a button that is not checkable.
    setCheckable(true);
    SyncCheckState();
}

void TOverviewToggleHeaderButton::SetChecked(bool value) {
    fChecked = value;
    SyncCheckState();
}

void TOverviewToggleHeaderButton::SyncCheckState() {
    // fChecked is the state that counts here; Qt's own check state is set from it and not read
    // back.
    setChecked(fChecked);
    update();
}

} // namespace bh
