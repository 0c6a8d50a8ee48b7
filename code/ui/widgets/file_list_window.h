#pragma once
// The file-list window: a flat list of files of the scan (the largest, the
// newest, the results of a file search) with seven sortable columns, name
// filters that hide rows as the user types, the context menu, opening files
// and deleting them (to the Trash or permanently) after a question. It shows
// a snapshot of the entries, so the scan may change or go meanwhile. With
// its search panel it also takes a new search.

#include "ui/file_list_rows.h"
#include "ui/list_deletion.h"
#include "ui/widgets/result_deletion.h"
#include "ui/widgets/result_tree_view.h"

#include <QPersistentModelIndex>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolButton;

namespace bh {

class TFileListModel;
class TIndexedFile;

class TfrmVirtualFileList : public QWidget {
    Q_OBJECT
public:
    using TSearchFilesEvent =
        std::function<void(TfrmVirtualFileList* sender, const std::string& fileMask,
                           const std::string& findText, const std::string& searchFolder)>;

    // A window of its own, owned by `owner`.
    explicit TfrmVirtualFileList(QWidget* owner, TResultWindowServices services = {});
    ~TfrmVirtualFileList() override;

    // Converts the entries into rows on the shared pool (the caller holds a
    // lease on their tree) and shows them.
    void ShowFiles(std::span<TIndexedFile* const> files);
    // A new list: the rows in their order, the current filter applied, the
    // window shown. A deletion begun on the previous list changes nothing.
    void ShowFiles(TFileListRowsPtr rows);

    // Shows the search panel with the search it holds.
    void ConfigureSearch(const std::string& fileMask, const std::string& findText,
                         const std::string& searchFolder, const QIcon& searchIcon);
    void SetSearchEnabled(bool value);
    // What the window asks of its host, for the rows shown next.
    void SetServices(TResultWindowServices services);
    const std::string& GetSearchFolder() const { return fSearchFolder; }

    TSelectFileEvent OnSelectFile;
    TSearchFilesEvent OnSearch;

    // The user's commands, for the keys and the tests.
    void FileTreeViewHeaderClick(int column);
    void DeleteSelected(bool allowUndo);
    void ApplyFilter();
    void btnSearchClick();
    void FileTreeViewContextPopup(const QPoint& viewportPosition, bool fromMouse);
    void mnuOpenInWindowsExplorerClick();

    // For the tests.
    TFileListModel* GetModel() const { return fModel; }
    TResultTreeView* GetTreeView() const { return FileTreeView; }
    QLineEdit* GetIncludeEdit() const { return edtInclude; }
    QLineEdit* GetExcludeEdit() const { return edtExclude; }
    QLineEdit* GetFileMaskEdit() const { return edtFileMask; }
    QLineEdit* GetFindTextEdit() const { return edtFindText; }
    QWidget* GetSearchPanel() const { return pnlSearch; }
    QTimer* GetFilterTimer() const { return FilterTimer; }
    QMenu* GetMenu() const { return menuFileTreeView; }
    int32_t GetFilesGeneration() const { return fFilesGeneration; }
    bool IsDeletePending() const { return fDeletion.IsPending(); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void ApplyTheme();
    void FileTreeViewKeyDown(QKeyEvent* event);
    void FileTreeViewAddToSelection(const QModelIndex& index);
    void OpenRow(const QModelIndex& index, bool properties);
    std::string FullPathOf(const QModelIndex& index) const;
    bool IsRowSafe(const QModelIndex& index) const;

    TResultWindowServices fServices;
    TFileListModel* fModel = nullptr;
    TResultTreeView* FileTreeView = nullptr;
    QWidget* pnlFilter = nullptr;
    QWidget* pnlSearch = nullptr;
    QWidget* GridPanel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblFileMask = nullptr;
    QLabel* lblFindText = nullptr;
    QLineEdit* edtInclude = nullptr;
    QLineEdit* edtExclude = nullptr;
    QLineEdit* edtFileMask = nullptr;
    QLineEdit* edtFindText = nullptr;
    QToolButton* btnSearch = nullptr;
    QMenu* menuFileTreeView = nullptr;
    QTimer* FilterTimer = nullptr;

    TResultDeletion fDeletion;
    int32_t fFilesGeneration = 0;
    bool fApplyingTheme = false;
    std::string fSearchFolder;
    QPersistentModelIndex fSelectedNode;
    QPersistentModelIndex fCurrentNode;
};

} // namespace bh
