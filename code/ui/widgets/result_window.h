#pragma once
// What the result windows (the file list and the file groups) share: a
// window of its own over a result tree, the services of its host, opening a
// file row, its Properties, the context menu with "Open in File Manager",
// the keys, the deletion of the selected rows, and the theme's colours.

#include "session/tree_departures.h"
#include "ui/file_list_rows.h"
#include "ui/list_deletion.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/result_deletion.h"
#include "ui/widgets/result_item_view.h"
#include "ui/widgets/scan_list_window.h"

#include <QPersistentModelIndex>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace bh {

class TResultWindow : public QWidget, public IScanListWindow {
    Q_OBJECT
public:
    TSelectFileEvent OnSelectFile;

    // What the window asks of its host, for the rows shown next.
    void SetServices(TResultWindowServices services);

    // The rows whose entries left the scan tree go, and the title follows.
    void DropRowsLeftTree(const TTreeDepartureCheck& check) override = 0;

    // The user's commands, for the keys, the menus and the tests.
    virtual void FileTreeViewHeaderClick(int column) = 0;
    virtual void DeleteSelected(bool allowUndo) = 0;
    void FileTreeViewContextPopup(const QPoint& viewportPosition, bool fromMouse);
    void mnuOpenInWindowsExplorerClick();

    IResultView* GetResultView() const { return fView; }
    QMenu* GetMenu() const { return fMenuFileTreeView; }
    bool IsDeletePending() const { return fDeletion.IsPending(); }
    TDiskWait& GetDiskWait() { return fDiskWait; }

protected:
    // A window of its own, owned by `owner`.
    TResultWindow(QWidget* owner, TResultWindowServices services);
    ~TResultWindow() override;

    // Shows the model (owned by the window) in the view (a child of the
    // window) and makes the view's menu.
    void CreateResultView(IResultView* view, QAbstractItemModel* model);

    // The full path of a file row and whether file operations may address
    // it; false for a row that is no file of the scan (a group row).
    virtual bool DescribeFileRow(const QModelIndex& index, std::string& path, bool& safe) const = 0;
    // Whether a file row shows a folder.
    virtual bool IsFolderRow(const QModelIndex& index) const = 0;
    // Of the rows `listed` holds, those whose entries left the tree, by row
    // id; only the rows in folders that may have lost entries are looked up.
    static std::vector<uint32_t> RowsLeftTree(const TFileListRows& rows, const TTreeDepartureCheck& check,
                                              const std::function<bool(uint32_t rowId)>& listed);
    // Takes rows out of the view: the rows that stay keep their selection,
    // and no row becomes current in place of a current row that went.
    void TakeOutRows(const std::function<void()>& remove);
    // Colours of the current theme; the tree's own colours are set already.
    virtual void ApplyWindowTheme() = 0;
    void ApplyTheme();

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    TResultWindowServices fServices;
    // The commands look at their rows' entries on disk first.
    TDiskWait fDiskWait;
    TResultDeletion fDeletion;
    IResultView* fView = nullptr;
    QAbstractItemView* fFileTreeView = nullptr; // fView's widget
    QMenu* fMenuFileTreeView = nullptr;
    // The row last added to the selection, and the row of the last context menu.
    QPersistentModelIndex fSelectedNode;
    QPersistentModelIndex fCurrentNode;

private:
    void FileTreeViewKeyDown(QKeyEvent* event);
    // The menu of the selected rows whose paths are still on disk.
    void ShowContextMenu(const QPoint& at, const std::vector<std::string>& kept);
    void FileTreeViewAddToSelection(const QModelIndex& index);
    void OpenFileRow(const QModelIndex& index, bool properties);

    bool fApplyingTheme = false;
};

} // namespace bh
