/*
 * Builds the menu as a local object, top to bottom, for the given paths and runs it with a nested
 * event loop. Each of its own items connects a lambda holding copies of what it needs, so nothing
 * is carried out until an item is chosen. The caller's actions are only borrowed.
 */
#include "ui/widgets/shell_context_menu.h"

#include "foundation/shell_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>

namespace bh {

namespace {

// The line break goes between paths and not after the last, so a single path comes out exactly as
// it is.
QString JoinLines(const std::vector<std::string>& paths) {
    QStringList lines;
    for (const std::string& path : paths)
        lines << QString::fromStdString(path);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void ShowShellContextMenu(const std::vector<std::string>& paths, bool oneFile, const QPoint& position,
                          QWidget* owner, QMenu* popupMenu, const TShellMenuDeletion& deletion) {
    // Later steps call available.front(), which needs at least one path.
    if (paths.empty())
        return;
    const std::vector<std::string>& available = paths;
    QMenu menu(owner);
    menu.setObjectName(QStringLiteral("ShellContextMenu"));
    if (popupMenu) {
        // The caller's actions themselves: choosing one runs its own handler.
        for (QAction* action : popupMenu->actions())
            menu.addAction(action);
        // addAction(QAction*) does not take ownership, so the borrowed actions outlive this menu.
        menu.addSeparator();
    }
    if (oneFile) {
        QAction* open = menu.addAction(QStringLiteral("Open"));
        QObject::connect(open, &QAction::triggered, &menu,
                         [path = available.front()] { ShellOpenFile(path); });
    }
    QAction* copy = menu.addAction(QStringLiteral("Copy path"));
    QObject::connect(copy, &QAction::triggered, &menu,
                     [text = JoinLines(available)] { QApplication::clipboard()->setText(text); });
    if (deletion.MoveToTrash || deletion.DeletePermanently)
        menu.addSeparator();
    // The keys that run the same commands, shown beside them.
    auto addDeletion = [&](const char* caption, const QKeySequence& keys,
                           const std::function<void()>& command) {
        if (!command)
            return;
        QAction* action = menu.addAction(QString::fromUtf8(caption));
        action->setShortcut(keys);
        action->setShortcutVisibleInContextMenu(true);
        // After the menu has closed: the command asks its own question.
        QObject::connect(action, &QAction::triggered, &menu, [command] { command(); });
    };
    addDeletion("Move to Trash", QKeySequence(Qt::Key_Delete), deletion.MoveToTrash);
    addDeletion("Delete Permanently...", QKeySequence(Qt::SHIFT | Qt::Key_Delete),
                deletion.DeletePermanently);
    // Tests the count, not oneFile: a single folder gets "Properties" but no "Open".
    if (available.size() == 1) {
        QAction* properties = menu.addAction(QStringLiteral("Properties"));
        QObject::connect(properties, &QAction::triggered, &menu,
                         [path = available.front()] { ShowFileProperties(path); });
    }
    // Blocks until the menu closes, which keeps the local menu and its connections alive for as
    // long as they are needed.
    menu.exec(position);
}

} // namespace bh
