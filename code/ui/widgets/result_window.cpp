/*
 * Connects a result view to the commands on its rows: opening, properties, the context menu and
 * taking rows out. Derived windows translate a row into a path through DescribeFileRow; opening,
 * properties and the menu then continue in callbacks given to fDiskWait. The Enter key works from
 * fSelectedNode, the menu from fCurrentNode, and both are persistent indexes that turn invalid
 * when their row goes. CreateResultView has to run before theming, keys or menus, which use the
 * view without testing it.
 */
#include "ui/widgets/result_window.h"

#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "platform/exceptions.h"
#include "ui/theme_state.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/shell_context_menu.h"
#include "ui/widgets/theme_application.h"
#include "ui/widgets/theme_helpers.h"

#include <QCloseEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <unordered_set>

namespace bh {

TResultWindow::TResultWindow(QWidget* owner, TResultWindowServices services)
    : QWidget(owner, Qt::Window), fServices(std::move(services)), fDiskWait(this),
      fDeletion(this, fServices, fDiskWait) {
    // Repeated in SetServices after each replacement, since the commands call OpenFile,
    // ShowProperties and ShowInFileManager without testing that they are set.
    fServices.FillDefaults();
}

void TResultWindow::CreateResultView(IResultView* view, QAbstractItemModel* model) {
    fView = view;
    fFileTreeView = view->ItemView();
    // Setting the model also creates the selection model that TakeOutRows and the menu code use.
    fFileTreeView->setModel(model);
    fView->OnHeaderClick = [this](int column) { FileTreeViewHeaderClick(column); };
    fView->OnKeyDown = [this](QKeyEvent* event) { FileTreeViewKeyDown(event); };
    // A double click on a group row opens nothing, because DescribeFileRow returns false for it.
    fView->OnNodeDblClick = [this](const QModelIndex& index) { OpenFileRow(index, false); };
    fView->OnAddToSelection = [this](const QModelIndex& index) { FileTreeViewAddToSelection(index); };
    fView->OnContextPopup = [this](const QPoint& position, bool fromMouse) {
        FileTreeViewContextPopup(position, fromMouse);
    };
    // Built once and handed to each context menu; its action works on fCurrentNode, which the
    // popup sets first.
    fMenuFileTreeView = new QMenu(this);
    QAction* openInFileManager = fMenuFileTreeView->addAction(QStringLiteral("Open in File Manager"));
    connect(openInFileManager, &QAction::triggered, this, [this] { mnuOpenInWindowsExplorerClick(); });
}

TResultWindow::~TResultWindow() = default;

void TResultWindow::SetServices(TResultWindowServices services) {
    fServices = std::move(services);
    fServices.FillDefaults();
}

bool TResultWindow::event(QEvent* event) {
    if (IsThemeChangeEvent(event)) {
        const bool handled = QWidget::event(event);
        // The mode is refreshed before ApplyTheme, which reads the palette.
        RefreshThemeMode();
        ApplyTheme();
        return handled;
    }
    return QWidget::event(event);
}

void TResultWindow::ApplyTheme() {
    // Setting colours can send change events back into event(), which would call this method again
    // without end.
    if (fApplyingTheme)
        return;
    fApplyingTheme = true;
    SetTreeFontColor(fFileTreeView, this, GetThemePalette().TextColor);
    fView->ApplyTheme();
    ApplyWindowTheme();
    ApplyExplorerTheme(this);
    fApplyingTheme = false;
}

void TResultWindow::closeEvent(QCloseEvent* event) {
    // While DeferClose returns true the window refuses to close and stays open.
    if (fDeletion.DeferClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TResultWindow::FileTreeViewAddToSelection(const QModelIndex& index) {
    fSelectedNode = index;
    std::string path;
    bool safe = false;
    // fSelectedNode is set for any row, but the owner hears only of file rows whose path is marked
    // safe.
    if (OnSelectFile && DescribeFileRow(index, path, safe) && safe)
        OnSelectFile(this, path);
}

std::vector<uint32_t> TResultWindow::RowsLeftTree(const TFileListRows& rows, const TTreeDepartureCheck& check,
                                                  const std::function<bool(uint32_t rowId)>& listed) {
    std::vector<uint32_t> gone;
    // Each folder is asked once.
    std::vector<bool> touched(rows.FolderCount());
    bool anyTouched = false;
    // The inner assignment stores this folder's answer and |= then collects it. Nothing is
    // short-circuited, so each folder gets its flag even after one was found.
    for (size_t folder = 0; folder < touched.size(); ++folder)
        anyTouched |= touched[folder] = check.MayHaveLeft(rows.Folder(folder));
    if (!anyTouched)
        return gone;
    for (uint32_t rowId = 0; rowId < rows.Count(); ++rowId) {
        const TFileData& row = rows.Row(rowId);
        // The tests run from cheap to costly: if only folder 1 of three is touched, rows of
        // folders 0 and 2 stop at the flag, and no full path is built for them. Ids come out in
        // ascending order.
        if (touched[row.FolderIndex] && listed(rowId) && check.HasLeft(rows.FullPath(rowId), row.IsFolder()))
            gone.push_back(rowId);
    }
    return gone;
}

void TResultWindow::TakeOutRows(const std::function<void()>& remove) {
    // Enter and the menu's action find no row after this until the user selects or points at one
    // again.
    fSelectedNode = QPersistentModelIndex();
    fCurrentNode = QPersistentModelIndex();
    // The selection model moves a current row that goes onto a neighbour,
    // which the next key would start from or act on.
    QItemSelectionModel* selection = fFileTreeView->selectionModel();
    // This index follows its own row and turns invalid when the row is removed, while the
    // selection model's current index moves on. Comparing the two states tells whether the current
    // row itself went.
    const QPersistentModelIndex current = selection->currentIndex();
    const bool hadCurrent = current.isValid();
    remove();
    if (hadCurrent && !current.isValid())
        selection->clearCurrentIndex();
}

void TResultWindow::OpenFileRow(const QModelIndex& index, bool properties) {
    std::string path;
    bool safe = false;
    // The safety question is asked only for file rows, as a group row already ends the test.
    if (!DescribeFileRow(index, path, safe) || !EnsureWin32ActionsSafe(safe, WindowHandleOf(this)))
        return;
    // The path is captured by value, since the row may be gone when the callback runs.
    fDiskWait.WhenOnDisk(fServices.CheckOnDisk, {path}, [this, path, properties] {
        if (!properties) {
            fServices.OpenFile(path);
            return;
        }
        try {
            fServices.ShowProperties(path);
        } catch (...) {
            // A failure ends in the log and does not leave the callback.
            LogDiagnostic("ResultWindow", "Could not show the properties of " + path + ": " +
                                              DescribeException(std::current_exception()));
        }
    });
}

void TResultWindow::FileTreeViewKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        event->accept();
        // Delete alone passes true for allowUndo, Shift+Delete passes false.
        DeleteSelected(!(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    std::string path;
    bool safe = false;
    // On a group row the event stays unaccepted, so the view handles Enter itself. Alt+Enter asks
    // for the properties instead of opening.
    if (enter && fSelectedNode.isValid() && DescribeFileRow(fSelectedNode, path, safe)) {
        event->accept();
        OpenFileRow(fSelectedNode, (event->modifiers() & Qt::AltModifier) != 0);
    }
}

void TResultWindow::FileTreeViewContextPopup(const QPoint& viewportPosition, bool fromMouse) {
    const QModelIndex at =
        fromMouse ? fFileTreeView->indexAt(viewportPosition) : fFileTreeView->currentIndex();
    // A click on empty space gives an invalid index, whose sibling is invalid too, so no menu
    // appears.
    fCurrentNode = at.siblingAtColumn(0);
    if (!fCurrentNode.isValid())
        return;
    // A click inside a multiple selection keeps it; a click outside replaces it with the row under
    // the mouse.
    if (!fFileTreeView->selectionModel()->isRowSelected(fCurrentNode.row(), fCurrentNode.parent()))
        fView->SelectOnly(fCurrentNode);
    std::vector<std::string> paths;
    for (const QModelIndex& row : fView->SelectedRowsInOrder()) {
        std::string path;
        bool safe = false;
        if (!DescribeFileRow(row, path, safe))
            continue;
        // One refused row cancels the menu for the whole selection, while group rows are just
        // skipped.
        if (!EnsureWin32ActionsSafe(safe, WindowHandleOf(this)))
            return;
        paths.push_back(std::move(path));
    }
    if (paths.empty())
        return;
    // A menu opened by key has no mouse position to use, so it opens at the middle of the current
    // row's first cell.
    const QPoint at2 = fromMouse ? viewportPosition : fFileTreeView->visualRect(fCurrentNode).center();
    fDiskWait.KeepOnDisk(fServices.CheckOnDisk, paths,
                         [this, at2](const std::vector<std::string>& kept) { ShowContextMenu(at2, kept); });
}

void TResultWindow::ShowContextMenu(const QPoint& at, const std::vector<std::string>& kept) {
    if (kept.empty())
        return;
    // The menu is for the rows still on disk; the others leave the selection
    // (and the list, once the tree read their folders again).
    const std::unordered_set<std::string> onDisk(kept.begin(), kept.end());
    std::vector<std::string> paths;
    bool oneFile = false;
    // The selection is read again, as it may have changed during the disk check. Deselecting
    // inside the loop is possible because the rows are a separate list.
    for (const QModelIndex& row : fView->SelectedRowsInOrder()) {
        std::string path;
        bool safe = false;
        if (!DescribeFileRow(row, path, safe))
            continue;
        if (!onDisk.contains(path)) {
            fFileTreeView->selectionModel()->select(row, QItemSelectionModel::Deselect |
                                                             QItemSelectionModel::Rows);
            continue;
        }
        paths.push_back(std::move(path));
        // Holds the answer for the last row only, which suffices because it counts just when there
        // is a single path.
        oneFile = !IsFolderRow(row);
    }
    if (paths.empty())
        return;
    // The position is relative to the viewport and becomes a screen position here.
    ShowShellContextMenu(paths, oneFile && paths.size() == 1, fFileTreeView->viewport()->mapToGlobal(at),
                         fFileTreeView, fMenuFileTreeView,
                         {.MoveToTrash = [this] { DeleteSelected(true); },
                          .DeletePermanently = [this] { DeleteSelected(false); }});
}

void TResultWindow::mnuOpenInWindowsExplorerClick() {
    std::string path;
    bool safe = false;
    // The row of the last menu may have been removed since; its index is then invalid and nothing
    // happens.
    if (!fCurrentNode.isValid() || !DescribeFileRow(fCurrentNode, path, safe) ||
        !EnsureWin32ActionsSafe(safe, WindowHandleOf(this)))
        return;
    fDiskWait.WhenOnDisk(fServices.CheckOnDisk, {path}, [this, path] { fServices.ShowInFileManager(path); });
}

} // namespace bh
