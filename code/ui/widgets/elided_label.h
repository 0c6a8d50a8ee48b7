#pragma once
// A one-line label that shortens its text to its width: at the end, or in the
// middle for a path so that the file name stays visible; or shows it whole
// over several rows.

#include <QLabel>

namespace bh {

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text, Qt::TextElideMode mode);
    // The same, but an ending `keptTail` of the text stays whole: only what
    // comes before it is shortened ("/home/ann/…/photos overview").
    void SetFullText(const QString& text, Qt::TextElideMode mode, const QString& keptTail);
    // The whole text, wrapped over as many rows as it needs.
    void SetWrappedText(const QString& text);
    const QString& GetFullText() const { return fFullText; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString fFullText;
    QString fKeptTail;
    Qt::TextElideMode fMode = Qt::ElideRight;
    bool fWrapped = false;
};

} // namespace bh
