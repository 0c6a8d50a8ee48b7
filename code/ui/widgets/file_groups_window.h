#pragma once
// The file-groups window: sets of files as a two-level tree, one row per
// group and its files below it (file types, duplicate sets, possible
// duplicates). Files are opened, shown, inspected and deleted from it; a
// deletion is asked for, runs on its own thread, and the tree then keeps
// exactly what was not deleted. Possible duplicates are checked on disk
// before anything is deleted, and the last current copy of a set stays.

#include "scan/duplicate_match.h"
#include "ui/file_groups.h"
#include "ui/list_deletion.h"
#include "ui/widgets/result_deletion.h"
#include "ui/widgets/result_tree_view.h"

#include <QPersistentModelIndex>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;

namespace bh {

class TFileGroupsModel;
class TIndexedFile;

class TfrmFilesGroups : public QWidget {
    Q_OBJECT
public:
    // A window of its own, owned by `owner`.
    explicit TfrmFilesGroups(QWidget* owner, TResultWindowServices services = {});
    ~TfrmFilesGroups() override;

    // The sets as rows (on the UI thread, while the caller holds a lease on
    // their tree), then shown as groups that are no candidates.
    void ShowFileGroups(TDuplicateMatches match, const std::vector<std::vector<TIndexedFile*>>& duplicates);
    // Installs the groups and shows the window: the group of
    // initialGroupIndex expanded, focused and selected, else the first one
    // expanded when there are at most five.
    void ShowFileGroups(TDuplicateMatches match, TFileGroupsData groups, bool possibleCandidates,
                        int32_t initialGroupIndex);

    TSelectFileEvent OnSelectFile;

    // The user's commands, for the keys and the tests.
    void FileTreeViewHeaderClick(int column);
    void DeleteSelected(bool allowUndo);
    void FileTreeViewContextPopup(const QPoint& viewportPosition, bool fromMouse);
    void mnuOpenInWindowsExplorerClick();

    // For the tests.
    TFileGroupsModel* GetModel() const { return fModel; }
    TResultTreeView* GetTreeView() const { return FileTreeView; }
    QWidget* GetCandidateNotice() const { return pnlCandidateNotice; }
    QMenu* GetMenu() const { return menuFileTreeView; }
    bool IsDeletePending() const { return fDeletion.IsPending(); }
    bool GetPossibleCandidates() const { return fPossibleCandidates; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void ApplyTheme();
    void FileTreeViewKeyDown(QKeyEvent* event);
    void FileTreeViewAddToSelection(const QModelIndex& index);
    void OpenFileRow(const QModelIndex& index, bool properties);
    std::string FullPathOf(const QModelIndex& fileIndex) const;
    bool IsFileRowSafe(const QModelIndex& fileIndex) const;

    TResultWindowServices fServices;
    TFileGroupsModel* fModel = nullptr;
    TResultTreeView* FileTreeView = nullptr;
    QWidget* pnlCandidateNotice = nullptr;
    QLabel* lblCandidateNotice = nullptr;
    QMenu* menuFileTreeView = nullptr;

    TResultDeletion fDeletion;
    int32_t fGroupsGeneration = 0;
    bool fApplyingTheme = false;
    bool fPossibleCandidates = false;
    QPersistentModelIndex fSelectedNode;
    QPersistentModelIndex fCurrentNode;
};

} // namespace bh
