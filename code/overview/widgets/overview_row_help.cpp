// The row's help tip: Qt's tool tip over the help glyph, pinned on a click
// through a message the row posts to itself, so that a second quick click
// overtakes the first.

#include "foundation/diagnostic_log.h"
#include "overview/widgets/overview_messages.h"
#include "overview/widgets/overview_row.h"
#include "overview/widgets/overview_scale.h"
#include "platform/exceptions.h"
#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>

namespace bh {

namespace {

// How long a tip stays without a mouse move, as the row's own tooltip window.
constexpr int32_t kHelpTipDisplayMs = 10000;

// Qt's tip window; null when none is shown.
QWidget* VisibleToolTipWindow() {
    // Qt keeps its tip class private and offers no call that returns the window, so the window is
    // found by its class name among the top-level widgets.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QTipLabel") && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

// Works from the copies that UpdateHelpTool took, not from fEntry, so a changed entry shows in the
// tip only after UpdateHelpTool has run again.
QString TOverviewRow::HelpTipText() const {
    // Escaping comes before the line breaks go in, since otherwise the <br> tags would be escaped
    // too. "\r\n" is replaced before "\n" so that no stray "\r" is left behind.
    auto lines = [](const std::string& text) {
        QString html = QString::fromStdString(text).toHtmlEscaped();
        html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        html.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
        return html;
    };
    QString body;
    int widest = 0;
    const QFontMetrics metrics(QToolTip::font());
    // The title is measured in bold, as it is drawn, because bold text can be wider than the tip's
    // plain font suggests.
    if (!fHelpToolTitle.empty()) {
        body = QStringLiteral("<b>") + lines(fHelpToolTitle) + QStringLiteral("</b><br>");
        QFont bold = QToolTip::font();
        bold.setBold(true);
        widest = QFontMetrics(bold).horizontalAdvance(QString::fromStdString(fHelpToolTitle));
    }
    body += lines(fHelpToolText);
    for (const QString& line : QString::fromStdString(fHelpToolText).split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Long texts wrap at the tip's greatest width.
    const int maxWidth = ScaleToScreen(340);
    // A fixed-width table makes the text wrap, while the pre style keeps lines whole. With
    // maxWidth 340, a widest line of 500 gives a table 340 wide, and one of 200 gives the
    // unwrapped paragraph.
    if (widest > maxWidth)
        return QStringLiteral("<table width=\"%1\"><tr><td>").arg(maxWidth) + body +
               QStringLiteral("</td></tr></table>");
    return QStringLiteral("<p style=\"white-space:pre\">") + body + QStringLiteral("</p>");
}

// Keeps the copied text, title and glyph rectangle in step with the entry and the layout, and
// returns early when nothing differs. An entry without help text leaves fHelpToolAdded false,
// which stops both showing and pinning a tip.
void TOverviewRow::UpdateHelpTool() {
    const QRect glyph = HelpGlyphRect();
    if (fHelpToolAdded && fHelpToolText == fEntry.HelpText && fHelpToolTitle == fEntry.HelpTitle &&
        fHelpToolRect == glyph)
        return;
    fHelpToolAdded = false;
    fHelpToolRect = {};
    fHelpToolText.clear();
    fHelpToolTitle.clear();
    if (fEntry.HelpText.empty() || !EnsureTooltip())
        return;
    fHelpToolAdded = true;
    fHelpToolRect = glyph;
    fHelpToolText = fEntry.HelpText;
    fHelpToolTitle = fEntry.HelpTitle;
}

void TOverviewRow::ShowHelpTip(int32_t displayMs) {
    if (!fHelpToolAdded)
        return;
    // QRect::bottom() is the last row inside the rectangle, so one more gives the first row below
    // the glyph.
    const QPoint at = mapToGlobal(QPoint(fHelpToolRect.left(), fHelpToolRect.bottom() + 1));
    // A pinned tip stays while the mouse is on the row; a hovered one while it is on the glyph.
    QToolTip::showText(at, HelpTipText(), this, fHelpPinned ? rect() : fHelpToolRect,
                       displayMs > 0 ? displayMs : kHelpTipDisplayMs);
    // The window exists only once showText has run, so the lookup and the colors follow it. If no
    // tip came up, fHelpVisible is left as it was.
    QWidget* tip = VisibleToolTipWindow();
    if (!tip)
        return;
    const TThemePalette palette = GetThemePalette();
    const bool dark = GetThemeMode() == TThemeMode::tmDark;
    const QColor background = ToQColor(dark ? palette.HeaderColor : SystemColor(COLOR_INFOBK));
    const QColor text = ToQColor(dark ? palette.TextColor : SystemColor(COLOR_INFOTEXT));
    QPalette colors = tip->palette();
    for (QPalette::ColorRole role : {QPalette::ToolTipBase, QPalette::Window})
        colors.setColor(role, background);
    for (QPalette::ColorRole role : {QPalette::ToolTipText, QPalette::WindowText, QPalette::Text})
        colors.setColor(role, text);
    tip->setPalette(colors);
    // Qt may reuse its label for a later tip. The event filter moves only when the label is a
    // different one, so the row watches a single label at a time.
    if (tip != fHelpTipLabel) {
        if (fHelpTipLabel)
            fHelpTipLabel->removeEventFilter(this);
        fHelpTipLabel = tip;
        tip->installEventFilter(this);
    }
    fHelpVisible = true;
}

// Serves two registrations: on the application while a tip is pinned, and on the tip label while
// it is followed. The application filter sees the events of other objects as well, hence the test
// for the row itself, which also makes the mouse position one in row coordinates. The events are
// noted, not consumed.
bool TOverviewRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::MouseButtonPress && fHelpPinned) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        fPressPoppedPinnedHelp =
            mouse->button() == Qt::LeftButton && HelpGlyphRect().contains(mouse->position().toPoint());
    }
    if (watched == fHelpTipLabel && (event->type() == QEvent::Hide || event->type() == QEvent::Destroy))
        HelpTipHidden();
    return QWidget::eventFilter(watched, event);
}

// Runs when Qt hides the tip by itself, for example on a timeout or a press. A hovered tip just
// loses its state; a pinned one is also unpinned and reported. During destruction nothing is
// repainted or reported.
void TOverviewRow::HelpTipHidden() {
    if (fHelpTipLabel)
        fHelpTipLabel->removeEventFilter(this);
    fHelpTipLabel = nullptr;
    fHelpVisible = false;
    if (fDestroying || !fHelpPinned)
        return;
    fHelpPinned = false;
    qApp->removeEventFilter(this);
    update();
    NotifyInteractionComplete();
}

// Toggles from the state still on its way, if there is one, rather than from the current one. Two
// quick clicks on an unpinned row ask for true with sequence 1, then false with sequence 2;
// HandleMessage drops the first message and the tip stays unpinned.
void TOverviewRow::RequestHelpToggle() {
    bool pinned = !(fHelpTogglePending ? fHelpTogglePinned : fHelpPinned);
    // The press has already hidden the tip and cleared fHelpPinned, so the plain toggle would pin
    // it again. The flag noted in eventFilter forces an unpin and is used up here.
    if (fPressPoppedPinnedHelp)
        pinned = false;
    fPressPoppedPinnedHelp = false;
    ++fHelpToggleSequence;
    fHelpTogglePending = true;
    fHelpTogglePinned = pinned;
    bool posted = false;
    try {
        posted =
            GetUiThread()->PostMessage(fMessages.GetRef(), {WM_OVERVIEW_ROW_HELP_TOGGLE, pinned ? 1u : 0u,
                                                            static_cast<int64_t>(fHelpToggleSequence)});
    } catch (...) {
        LogDiagnostic("ScanOverview",
                      "Could not post the help toggle: " + DescribeException(std::current_exception()));
    }
    // No message will come to clear the pending state, so it is taken back here and the
    // interaction ends.
    if (!posted) {
        fHelpTogglePending = false;
        fHelpTogglePinned = false;
        NotifyInteractionComplete();
    }
}

// Accepts just the latest request: a message overtaken by a newer click, CancelHelp or ResetHelp
// carries an old sequence number. Pending is cleared before SetHelpPinned, so that a notification
// raised in there no longer finds a toggle under way.
void TOverviewRow::HandleMessage(const TMessage& message) {
    if (message.Msg != WM_OVERVIEW_ROW_HELP_TOGGLE || !fHelpTogglePending ||
        static_cast<uint32_t>(message.LParam) != fHelpToggleSequence)
        return;
    fHelpTogglePending = false;
    fHelpTogglePinned = false;
    SetHelpPinned(message.WParam != 0);
    NotifyInteractionComplete();
}

void TOverviewRow::SetHelpPinned(bool value) {
    if (value) {
        // The tool may not be set up yet. If the entry has no help text it still isn't afterwards,
        // and the row stays unpinned.
        if (!fHelpToolAdded)
            UpdateHelpTool();
        if (!fHelpToolAdded)
            return;
        // Set before ShowHelpTip, which reads it to choose between the whole row and the glyph as
        // the area that keeps the tip open.
        fHelpPinned = true;
        ShowHelpTip(kHelpTipDisplayMs);
        // Qt's tip hides on any press before the press reaches its widget: a
        // filter installed after the tip's sees the press first, so that a
        // click on the glyph unpins instead of pinning again.
        qApp->installEventFilter(this);
        update();
        return;
    }
    // The flag is cleared before the tip is hidden, so that HelpTipHidden sees an unpinned row and
    // does not report the same end again.
    const bool wasPinned = fHelpPinned;
    fHelpPinned = false;
    qApp->removeEventFilter(this);
    // Qt has one tip for the whole application; it is hidden only while this row counts it as its
    // own.
    if (fHelpVisible && fHelpTipLabel)
        QToolTip::hideText();
    update();
    if (wasPinned)
        NotifyInteractionComplete();
}

// Raising the sequence number makes a toggle already posted arrive as stale. The end is reported
// through SetHelpPinned for a pinned tip, directly for a pending toggle, and not at all when
// neither was there.
void TOverviewRow::CancelHelp() {
    const bool wasPinned = fHelpPinned;
    const bool wasPending = fHelpTogglePending;
    ++fHelpToggleSequence;
    fHelpTogglePending = false;
    fHelpTogglePinned = false;
    if (wasPinned)
        SetHelpPinned(false);
    else if (wasPending)
        NotifyInteractionComplete();
}

// Drops all help state without reporting the end of an interaction, unlike CancelHelp. The label's
// filter is removed before the tip is hidden, so HelpTipHidden does not run, and the cleared
// copies make the next UpdateHelpTool start afresh.
void TOverviewRow::ResetHelp() {
    ++fHelpToggleSequence;
    fHelpTogglePending = false;
    fHelpTogglePinned = false;
    fHelpPinned = false;
    qApp->removeEventFilter(this);
    const bool visible = fHelpVisible;
    fHelpVisible = false;
    fHelpToolAdded = false;
    fHelpToolRect = {};
    fHelpToolText.clear();
    fHelpToolTitle.clear();
    if (fHelpTipLabel) {
        fHelpTipLabel->removeEventFilter(this);
        fHelpTipLabel = nullptr;
        if (visible)
            QToolTip::hideText();
    }
}

} // namespace bh
