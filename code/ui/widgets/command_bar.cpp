/*
 * Builds a tab widget whose pages are tool bars, and fills them with buttons added as widgets. Its
 * height is fixed by its size hint, which measures every page, so the layout around it stays still
 * when the tab changes.
 */
#include "ui/widgets/command_bar.h"

#include "ui/widgets/brenhavel_tool_bar.h"

#include <QMenu>
#include <QTabBar>
#include <algorithm>

namespace bh {

namespace {
constexpr int kLargeIconSize = 32;
}

TCommandBar::TCommandBar(QWidget* parent) : QTabWidget(parent) {
    setDocumentMode(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TBrenhavelToolBar* TCommandBar::AddCommandTab(const QString& caption) {
    auto* bar = new TBrenhavelToolBar(caption);
    bar->setIconSize(QSize(kLargeIconSize, kLargeIconSize));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setMovable(false);
    bar->setFloatable(false);
    addTab(bar, caption);
    return bar;
}

QToolButton* TCommandBar::AddLargeButton(TBrenhavelToolBar* bar, const QString& caption, const QString& hint,
                                         const QIcon& icon, std::function<void()> onClick, QMenu* menu,
                                         QToolButton::ToolButtonPopupMode popupMode) {
    auto* button = new QToolButton(bar);
    button->setText(caption);
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setIconSize(QSize(kLargeIconSize, kLargeIconSize));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(64);
    if (menu) {
        button->setMenu(menu);
        button->setPopupMode(popupMode);
    }
    // An InstantPopup button opens its menu on a click, so onClick is left out there. The menu is
    // tested too because InstantPopup is the default mode: a button without a menu must still run
    // onClick. An empty function is not connected, since calling it would throw.
    if (onClick && !(menu && popupMode == QToolButton::InstantPopup))
        connect(button, &QToolButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    bar->addWidget(button);
    return button;
}

void TCommandBar::SetButtonVisible(QToolButton* button, bool visible) {
    auto* bar = qobject_cast<QToolBar*>(button->parentWidget());
    if (!bar)
        return;
    // addWidget's action is not kept by AddLargeButton, so it is found again by the widget it
    // carries.
    for (QAction* action : bar->actions())
        if (bar->widgetForAction(action) == button)
            action->setVisible(visible);
}

QSize TCommandBar::sizeHint() const {
    QSize size = QTabWidget::sizeHint();
    // As high as the highest tab: the bar keeps its height when the tab changes.
    int pages = 0;
    // With a tab bar 24 high and pages of 70 and 82, the height is 24 + 82 + 4 = 110 on either
    // tab.
    for (int i = 0; i < count(); ++i)
        pages = std::max(pages, widget(i)->sizeHint().height());
    return {size.width(), tabBar()->sizeHint().height() + pages + 4};
}

QSize TCommandBar::minimumSizeHint() const {
    return {QTabWidget::minimumSizeHint().width(), sizeHint().height()};
}

} // namespace bh
