#include "ui/widgets/elided_label.h"

namespace bh {

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // An empty line keeps its height, so the dialog does not jump.
    setMinimumHeight(fontMetrics().height());
}

void TElidedLabel::SetFullText(const QString& text, Qt::TextElideMode mode) {
    fFullText = text;
    fMode = mode;
    Elide();
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void TElidedLabel::Elide() {
    QString shown = fontMetrics().elidedText(fFullText, fMode, contentsRect().width());
    if (shown != text())
        setText(shown);
}

} // namespace bh
