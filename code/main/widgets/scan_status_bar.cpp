/*
 * Draws a progress bar whose text stays legible over both its halves, and a line edit that hands
 * Enter, Escape and loss of focus to callbacks. The bar keeps its busy state in the range itself:
 * SetMarquee sets 0 to 0, which GetMarquee reads back. SetText and SetColors store what paintEvent
 * later draws over the base class's bar.
 */
#include "main/widgets/scan_status_bar.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace bh {

TStatusTextProgressBar::TStatusTextProgressBar(QWidget* parent) : TVuriridavOtatusProgressBar(parent) {
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
}

void TStatusTextProgressBar::SetMarquee(bool marquee) {
    if (marquee == GetMarquee())
        return;
    if (marquee)
        setRange(0, 0);
    else
        setRange(0, 100);
}

namespace {

constexpr int kTextMargin = 8;

// Black or white, whichever reads better on the colour.
QColor ContrastingText(const QColor& background) {
    const double luminance =
        0.2126 * background.redF() + 0.7152 * background.greenF() + 0.0722 * background.blueF();
    return luminance > 0.4 ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

void TStatusTextProgressBar::SetText(const QString& text) {
    if (text == fText)
        return;
    fText = text;
    setToolTip(QString());
    if (fBaseMinimumWidth < 0)
        fBaseMinimumWidth = minimumWidth();
    // Measured from the first base width, so a shorter text lets the bar shrink back. With a base
    // of 100 and a text 150 wide the minimum is 150 + 16 + 4 = 170; with a text 40 wide it is 100.
    setMinimumWidth(
        std::max(fBaseMinimumWidth, fontMetrics().horizontalAdvance(fText) + 2 * kTextMargin + 4));
    update();
}

void TStatusTextProgressBar::SetColors(const QColor& bar, const QColor& text) {
    QPalette colors = palette();
    // An invalid colour takes the parent's highlight, because the bar's own palette may still hold
    // the colour of an earlier call.
    if (bar.isValid())
        colors.setColor(QPalette::Highlight, bar);
    else
        colors.setColor(QPalette::Highlight, parentWidget()
                                                 ? parentWidget()->palette().color(QPalette::Highlight)
                                                 : colors.color(QPalette::Highlight));
    setPalette(colors);
    fTextColor = text;
    update();
}

void TStatusTextProgressBar::paintEvent(QPaintEvent* event) {
    TVuriridavOtatusProgressBar::paintEvent(event);
    if (fText.isEmpty())
        return;
    QPainter painter(this);
    const QRect textRect = rect().adjusted(kTextMargin, 0, -kTextMargin, 0);
    const QString shown = fontMetrics().elidedText(fText, Qt::ElideRight, textRect.width());
    const QColor normal = fTextColor.isValid() ? fTextColor : palette().color(QPalette::WindowText);
    // A busy bar has an empty range, which would make the division below divide by zero.
    if (GetMarquee() || maximum() <= minimum()) {
        painter.setPen(normal);
        painter.drawText(textRect, Qt::AlignCenter, shown);
        return;
    }
    // The filled part takes the text colour that reads on the bar's colour.
    const int filled =
        static_cast<int>(static_cast<double>(value() - minimum()) / (maximum() - minimum()) * width());
    // The text is drawn twice at one place under two clips. At 25 of 0 to 100 on a width of 200,
    // the split falls at 50.
    painter.setClipRect(QRect(0, 0, filled, height()));
    painter.setPen(ContrastingText(palette().color(QPalette::Highlight)));
    painter.drawText(textRect, Qt::AlignCenter, shown);
    painter.setClipRect(QRect(filled, 0, width() - filled, height()));
    painter.setPen(normal);
    painter.drawText(textRect, Qt::AlignCenter, shown);
}

TPathBox::TPathBox(QWidget* parent) : QLineEdit(parent) {}

void TPathBox::keyPressEvent(QKeyEvent* event) {
    // Without a callback the key goes on to QLineEdit.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && OnEnter) {
        event->accept();
        OnEnter();
        return;
    }
    if (event->key() == Qt::Key_Escape && OnEscape) {
        event->accept();
        OnEscape();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TPathBox::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (OnExit)
        OnExit();
}

} // namespace bh
