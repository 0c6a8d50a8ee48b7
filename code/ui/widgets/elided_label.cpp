#include "ui/widgets/elided_label.h"

#include <algorithm>

namespace bh {

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // An empty line keeps its height, so the dialog does not jump.
    setMinimumHeight(fontMetrics().height());
}

void TElidedLabel::SetFullText(const QString& text, Qt::TextElideMode mode) {
    SetFullText(text, mode, {});
}

void TElidedLabel::SetFullText(const QString& text, Qt::TextElideMode mode, const QString& keptTail) {
    fWrapped = false;
    setWordWrap(false);
    fFullText = text;
    fMode = mode;
    fKeptTail = text.endsWith(keptTail) ? keptTail : QString();
    Elide();
}

void TElidedLabel::SetWrappedText(const QString& text) {
    fWrapped = true;
    fFullText = text;
    setWordWrap(true);
    setText(text);
    setToolTip(QString());
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void TElidedLabel::Elide() {
    if (fWrapped)
        return;
    const QFontMetrics metrics = fontMetrics();
    const int width = contentsRect().width();
    QString shown;
    if (fKeptTail.isEmpty() || metrics.horizontalAdvance(fFullText) <= width) {
        shown = metrics.elidedText(fFullText, fMode, width);
    } else if (metrics.horizontalAdvance(fKeptTail) > width) {
        // Not even the kept ending fits: it is shortened too, never cut off.
        shown = metrics.elidedText(fKeptTail.trimmed(), Qt::ElideRight, width);
    } else {
        const QString head = fFullText.left(fFullText.size() - fKeptTail.size());
        shown = metrics.elidedText(head, fMode, std::max(width - metrics.horizontalAdvance(fKeptTail), 0)) +
                fKeptTail;
    }
    if (shown != text())
        setText(shown);
    // What is cut is read whole in the tooltip.
    const QString tip = shown == fFullText ? QString() : fFullText;
    if (tip != toolTip())
        setToolTip(tip);
}

} // namespace bh
