#pragma once
// The themed group box: in dark mode it paints its PanelColor surface,
// BorderColor frame and caption itself; in light mode the style paints it.

#include <QGroupBox>

namespace bh {

class TBrenhavelGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TBrenhavelGroupBox(QWidget* parent = nullptr);
    explicit TBrenhavelGroupBox(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace bh
