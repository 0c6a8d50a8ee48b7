/*
 * Shows a strip with a suggestion text and three buttons, and passes each click on to a callback
 * the owner may set. The constructor builds and colours the widgets and leaves the panel hidden.
 * SetHint fills in the texts; LayoutPanel measures them, picks the narrow or the wide arrangement
 * and fixes the panel's height. It therefore has to run again whenever the text, the width or the
 * resolution changes, while ApplyTheme is repeated when the theme changes.
 */
#include "ui/widgets/feature_hint_panel.h"

#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <climits>

namespace bh {

namespace {

// Neither margin is scaled. Both count in textHeight and again in the label's geometry, so a
// change to one place alone would cut the text off or leave a gap.
constexpr int kLabelTop = 5;
constexpr int kLabelBottom = 5;

QString ButtonStyle(const QColor& face, const QColor& hot, const QColor& pressed, const QColor& text,
                    const QColor& border) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %4; border: 1px solid %5; padding: 0 6px; }"
               "QPushButton:hover { background-color: %2; }"
               "QPushButton:pressed { background-color: %3; }")
        .arg(face.name(), hot.name(), pressed.name(), text.name(), border.name());
}

} // namespace

TFeatureHintPanel::TFeatureHintPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FeatureHintPanel"));
    setAutoFillBackground(true);
    setFixedHeight(40);
    fButtonPanel = new QWidget(this);
    fButtonPanel->setAutoFillBackground(true);
    fActionButton = new QPushButton(fButtonPanel);
    fLaterButton = new QPushButton(QStringLiteral("Not Now"), fButtonPanel);
    fCloseButton = new QPushButton(QStringLiteral("X"), fButtonPanel);
    for (QPushButton* button : {fActionButton, fLaterButton, fCloseButton}) {
        // Inside a dialog a push button is auto-default, and Enter could then press one of these.
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
    }
    fCloseButton->setToolTip(QStringLiteral("Do not show this suggestion again"));
    fLabel = new QLabel(this);
    fLabel->setWordWrap(true);
    fLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Markup in a message is shown literally instead of being interpreted.
    fLabel->setTextFormat(Qt::PlainText);
    // The callback is looked up at the click, so it may be set or replaced after construction;
    // while it is empty the click does nothing.
    connect(fActionButton, &QPushButton::clicked, this, [this] {
        if (OnAction)
            OnAction();
    });
    connect(fLaterButton, &QPushButton::clicked, this, [this] {
        if (OnLater)
            OnLater();
    });
    connect(fCloseButton, &QPushButton::clicked, this, [this] {
        if (OnClose)
            OnClose();
    });
    hide();
    ApplyTheme();
}

// Nothing is laid out here, yet the caption affects the action button's width and the message the
// label's height, so LayoutPanel must follow.
void TFeatureHintPanel::SetHint(const std::string& message, const std::string& actionCaption) {
    fLabel->setText(QString::fromStdString(message));
    fActionButton->setText(QString::fromStdString(actionCaption));
}

void TFeatureHintPanel::LayoutPanel(int clientWidth, int pixelsPerInch) {
    if (pixelsPerInch <= 0)
        pixelsPerInch = 96;
    // Integer division rounds down: 6 at 120 pixels per inch is 720 / 96 = 7.
    auto scaled = [pixelsPerInch](int n) { return n * pixelsPerInch / 96; };
    const int pad = scaled(8);
    const int gap = scaled(6);
    const int textPad = scaled(24);
    const QFontMetrics buttonFont(fActionButton->font());
    const int buttonHeight = std::max(buttonFont.height() + 8, 30);
    auto width = [&](QPushButton* button, int minimum) {
        return std::max(scaled(minimum), buttonFont.horizontalAdvance(button->text()) + textPad);
    };
    const int action = width(fActionButton, 106);
    const int later = width(fLaterButton, 76);
    const int close = width(fCloseButton, 30);
    // With captions that fit the minimum widths, at 96 pixels per inch: 16 + 106 + 76 + 30 + 12 =
    // 240.
    const int buttonsTotal = 2 * pad + action + later + close + 2 * gap;

    const int labelLeft = scaled(12);
    const int labelRight = scaled(8);
    const QFontMetrics labelFont(fLabel->font());
    // The huge height leaves the width as the only limit on wrapping. An empty text still gets the
    // height of one line.
    auto textHeight = [&](int w) {
        const QRect bounds = labelFont.boundingRect(QRect(0, 0, std::max(1, w), INT_MAX),
                                                    Qt::TextWordWrap | Qt::AlignLeft, fLabel->text());
        return std::max(bounds.height(), labelFont.height()) + kLabelTop + kLabelBottom;
    };

    // With a button total of 240 at 96 pixels per inch the limit is 440: a width of 439 is narrow,
    // 440 is wide.
    fNarrow = clientWidth < scaled(200) + buttonsTotal;
    int panelHeight = 0;
    if (fNarrow) {
        // The 16 is 5 above, 6 between the rows and 5 below. For buttons 30 high the panel is 76,
        // and the second row runs from 41 to 71.
        const int buttonPanelHeight = 2 * buttonHeight + 16;
        panelHeight = textHeight(clientWidth - labelLeft - labelRight) + buttonPanelHeight;
        fButtonPanel->setGeometry(0, panelHeight - buttonPanelHeight, clientWidth, buttonPanelHeight);
        // The lower bound keeps the left edge visible when the window is narrower than the row;
        // the overflow goes to the right.
        fActionButton->setGeometry(std::max(pad, (clientWidth - action) / 2), 5, action, buttonHeight);
        const int rowLeft = std::max(pad, (clientWidth - later - gap - close) / 2);
        fLaterButton->setGeometry(rowLeft, buttonHeight + 11, later, buttonHeight);
        fCloseButton->setGeometry(rowLeft + later + gap, buttonHeight + 11, close, buttonHeight);
        fLabel->setGeometry(labelLeft, kLabelTop, std::max(1, clientWidth - labelLeft - labelRight),
                            std::max(1, panelHeight - buttonPanelHeight - kLabelTop - kLabelBottom));
    } else {
        // The text sets the height once it wraps beyond the button row; until then the row and its
        // margins of 5 do.
        panelHeight =
            std::max(textHeight(clientWidth - buttonsTotal - labelLeft - labelRight), 2 * 5 + buttonHeight);
        fButtonPanel->setGeometry(clientWidth - buttonsTotal, 0, buttonsTotal, panelHeight);
        const int y = (panelHeight - buttonHeight) / 2;
        fActionButton->setGeometry(pad, y, action, buttonHeight);
        fLaterButton->setGeometry(pad + action + gap, y, later, buttonHeight);
        fCloseButton->setGeometry(pad + action + gap + later + gap, y, close, buttonHeight);
        fLabel->setGeometry(labelLeft, kLabelTop,
                            std::max(1, clientWidth - buttonsTotal - labelLeft - labelRight),
                            std::max(1, panelHeight - kLabelTop - kLabelBottom));
    }
    setFixedHeight(panelHeight);
}

void TFeatureHintPanel::ApplyTheme() {
    const TThemePalette palette = GetThemePalette();
    const QColor notice = ToQColor(palette.NoticeColor);
    // The button panel covers part of this widget and fills its own background, so both need the
    // same colour.
    for (QWidget* panel : {static_cast<QWidget*>(this), fButtonPanel}) {
        QPalette colors = panel->palette();
        colors.setColor(QPalette::Window, notice);
        panel->setPalette(colors);
    }
    SetWidgetTextColor(fLabel, ToQColor(palette.TextColor));
    const bool dark = GetThemeMode() == TThemeMode::tmDark;
    // In the light theme the face, hover and pressed colours are equal, so the buttons blend into
    // the notice and only the border sets them off.
    const QString style =
        dark ? ButtonStyle(ToQColor(SystemColor(COLOR_BTNFACE)), ToQColor(SystemColor(COLOR_BTNHIGHLIGHT)),
                           ToQColor(SystemColor(COLOR_BTNSHADOW)), ToQColor(SystemColor(COLOR_BTNTEXT)),
                           ToQColor(palette.BorderColor))
             : ButtonStyle(notice, notice, notice, ToQColor(SystemColor(COLOR_WINDOWTEXT)),
                           ToQColor(palette.BorderColor));
    for (QPushButton* button : {fActionButton, fLaterButton, fCloseButton})
        button->setStyleSheet(style);
}

} // namespace bh
