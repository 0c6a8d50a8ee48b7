#pragma once
// The themed tool bar: in dark mode it paints its buttons and separators in
// the theme colours (PanelColor at rest, HotColor under the mouse,
// PressedColor when pressed or checked); in light mode the style paints them.

#include <QToolBar>

class QToolButton;

namespace bh {

class TBrenhavelToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit TBrenhavelToolBar(QWidget* parent = nullptr);
    explicit TBrenhavelToolBar(const QString& title, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PaintButton(QToolButton* button);
    void PaintSeparator(QWidget* separator);
};

} // namespace bh
