#pragma once
// The themed combo box. In dark mode a drop-down list (not editable) draws
// its face and items itself in the theme colours; editable boxes stay drawn
// by the style.

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QPointer>

namespace bh {

class TBrenhavelComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TBrenhavelComboBox(QWidget* parent = nullptr);

    // Colours and drawing style after the current theme.
    void ApplyTheme();
    bool IsDarkOwnerDraw() const { return fDarkOwnerDraw; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool fDarkOwnerDraw = false;
    QPointer<QAbstractItemDelegate> fStyleDelegate;
    QPointer<QAbstractItemDelegate> fDarkDelegate;
};

} // namespace bh
