#pragma once
// The tabbed command bar in the ribbon's place: one tab per ribbon tab, each
// a themed tool bar of large buttons with their captions under the icons.

#include <QTabWidget>
#include <QToolButton>
#include <functional>

class QMenu;

namespace bh {

class TBrenhavelToolBar;

class TCommandBar : public QTabWidget {
    Q_OBJECT
public:
    explicit TCommandBar(QWidget* parent = nullptr);

    TBrenhavelToolBar* AddCommandTab(const QString& caption);
    // A large button; with a menu it drops the menu down (InstantPopup) or
    // runs onClick and offers the menu on its arrow (MenuButtonPopup).
    QToolButton* AddLargeButton(TBrenhavelToolBar* bar, const QString& caption, const QString& hint,
                                const QIcon& icon, std::function<void()> onClick, QMenu* menu = nullptr,
                                QToolButton::ToolButtonPopupMode popupMode = QToolButton::InstantPopup);

    // Shows or hides a button of a tab (a tool bar shows its widgets through their actions).
    static void SetButtonVisible(QToolButton* button, bool visible);

    QSize sizeHint() const override;
    // As high as its buttons; as narrow as a tab whose tool bar folds its
    // last buttons into the extension menu.
    QSize minimumSizeHint() const override;
};

} // namespace bh
