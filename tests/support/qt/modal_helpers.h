#pragma once
// Answering what opens modally while a test waits in the call that opened it:
// a popup menu or a modal window, polled every 5 ms on the UI thread.

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace bh::test {

// Calls `handle` once with the next popup menu that opens; it must close it.
inline void OnNextPopup(std::function<void(QMenu*)> handle) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, handle = std::move(handle)] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        handle(menu);
    });
    poll->start(5);
}

// Calls `handle` once with the next modal window that opens; it must close it.
inline void OnNextModal(std::function<void(QWidget*)> handle) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, handle = std::move(handle)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        handle(modal);
    });
    poll->start(5);
}

// The captions of a menu's visible actions, "-" for a separator.
inline std::vector<std::string> MenuCaptions(QMenu* menu) {
    std::vector<std::string> captions;
    for (QAction* action : menu->actions())
        if (action->isVisible())
            captions.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return captions;
}

// Triggers the visible action of that caption and closes the menu.
inline void Choose(QMenu* menu, const std::string& caption) {
    for (QAction* action : menu->actions())
        if (action->isVisible() && action->text().toStdString() == caption) {
            menu->close();
            action->trigger();
            return;
        }
    menu->close();
}

} // namespace bh::test
