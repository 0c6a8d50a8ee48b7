#include "main/widgets/scan_status_bar.h"

#include <QKeyEvent>
#include <QPainter>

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

void TStatusTextProgressBar::SetText(const QString& text) {
    if (text == fText)
        return;
    fText = text;
    setToolTip(QString());
    update();
}

void TStatusTextProgressBar::SetColors(const QColor& bar, const QColor& text) {
    QPalette colors = palette();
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
    painter.setPen(fTextColor.isValid() ? fTextColor : palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter,
                     fontMetrics().elidedText(fText, Qt::ElideRight, width() - 8));
}

TPathBox::TPathBox(QWidget* parent) : QLineEdit(parent) {}

void TPathBox::keyPressEvent(QKeyEvent* event) {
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
