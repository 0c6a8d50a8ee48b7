/*
 * Switches a combo box between the style's drawing and its own. ApplyTheme reads the theme mode,
 * swaps the item delegate and records the choice in fDarkOwnerDraw; paintEvent follows that flag
 * alone, so ApplyTheme must run after each change of theme. The open list, through the delegate,
 * and the closed face share DrawThemedItem, which keeps them alike.
 */
#include "ui/widgets/brenhavel_combo_box.h"

#include "ui/theme_state.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace bh {

namespace {

// One item (or the face) of a dark drop-down list.
void DrawThemedItem(QPainter& painter, const QRect& rect, const QString& text, bool selected, bool enabled,
                    bool focused, const QWidget* widget) {
    TThemePalette p = GetThemePalette();
    painter.fillRect(rect, ToQColor(selected ? p.SelectionColor : p.EditColor));
    // Selection wins over the disabled state: a selected item keeps SelectionTextColor even when
    // the box is disabled.
    painter.setPen(ToQColor(selected ? p.SelectionTextColor : enabled ? p.TextColor : p.GrayTextColor));
    // The text is elided to what the inset leaves: in a rect 100 wide it gets 97.
    QRect textRect = rect.adjusted(3, 0, 0, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    // The widget is used only here, so it must not be null when `focused` is set.
    if (focused) {
        QStyleOptionFocusRect focus;
        focus.rect = rect;
        focus.backgroundColor = ToQColor(selected ? p.SelectionColor : p.EditColor);
        widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, widget);
    }
}

class TDarkComboItemDelegate : public QStyledItemDelegate {
public:
    TDarkComboItemDelegate(QComboBox* combo) : QStyledItemDelegate(combo), fCombo(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        bool selected = option.state & QStyle::State_Selected;
        DrawThemedItem(*painter, option.rect, index.data(Qt::DisplayRole).toString(), selected,
                       fCombo->isEnabled(), option.state & QStyle::State_HasFocus, option.widget);
    }

private:
    // Also the delegate's parent, so it outlives the delegate; its enabled state decides the grey
    // text for the whole list.
    QComboBox* fCombo;
};

} // namespace

TBrenhavelComboBox::TBrenhavelComboBox(QWidget* parent) : QComboBox(parent) {}

void TBrenhavelComboBox::ApplyTheme() {
    ApplyControlColors(this);
    bool dark = GetThemeMode() == TThemeMode::tmDark;
    if (dark && !isEditable() && !fDarkOwnerDraw) {
        // Kept so that light mode can put it back. Both delegates are held by QPointer: the dark
        // one is made again if it was destroyed, the style's is restored only if it still exists.
        fStyleDelegate = itemDelegate();
        if (!fDarkDelegate)
            fDarkDelegate = new TDarkComboItemDelegate(this);
        setItemDelegate(fDarkDelegate);
        fDarkOwnerDraw = true;
    } else if (!dark && fDarkOwnerDraw) {
        if (fStyleDelegate)
            setItemDelegate(fStyleDelegate);
        fDarkOwnerDraw = false;
    }
    ApplyExplorerTheme(this);
}

void TBrenhavelComboBox::paintEvent(QPaintEvent* event) {
    if (!fDarkOwnerDraw) {
        QComboBox::paintEvent(event);
        return;
    }
    // The frame and arrow from the style, the face as an item of its own.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    QRect face = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Drawn as unselected, so focus shows on the face as the focus rectangle alone; the edit
    // field's rect keeps the text clear of the arrow.
    DrawThemedItem(painter, face, currentText(), false, isEnabled(), hasFocus(), this);
}

} // namespace bh
