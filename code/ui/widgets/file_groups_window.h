#pragma once
// The file-groups window: sets of files as a two-level tree, one row per
// group and its files below it (file types, duplicate sets, possible
// duplicates). Files are opened, shown, inspected and deleted from it; a
// deletion is asked for, runs on its own thread, and the tree then keeps
// exactly what was not deleted. Possible duplicates are checked on disk
// before anything is deleted, and the last current copy of a set stays.

#include "scan/duplicate_match.h"
#include "ui/file_groups.h"
#include "ui/widgets/result_tree_view.h"
#include "ui/widgets/result_window.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

class QLabel;

namespace bh {

class TFileGroupsModel;
class TIndexedFile;

class TfrmFilesGroups : public TResultWindow {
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

    // The title for the number of groups shown; set now and again whenever
    // a deletion takes groups away. None: the title stays as it is.
    void SetGroupsTitle(std::function<std::string(size_t shownGroups)> title);

    void DropRowsLeftTree(const TTreeDepartureCheck& check) override;
    void FileTreeViewHeaderClick(int column) override;
    void DeleteSelected(bool allowUndo) override;

    // For the tests.
    TResultTreeView* GetTreeView() const { return fTree; }
    TFileGroupsModel* GetModel() const { return fModel; }
    QWidget* GetCandidateNotice() const { return fPnlCandidateNotice; }
    bool GetPossibleCandidates() const { return fPossibleCandidates; }

protected:
    bool DescribeFileRow(const QModelIndex& index, std::string& path, bool& safe) const override;
    bool IsFolderRow(const QModelIndex&) const override { return false; }
    void ApplyWindowTheme() override;

private:
    void FormCreate();
    void UpdateGroupsTitle();
    // Takes out the rows that went from the groups (as they were before),
    // with the groups they changed; the title follows.
    void RemoveRows(const std::vector<std::vector<uint32_t>>& groups,
                    const std::vector<TChangedFileGroup>& changed, const std::unordered_set<uint32_t>& gone);

    TFileGroupsModel* fModel = nullptr;
    TResultTreeView* fTree = nullptr;
    QWidget* fPnlCandidateNotice = nullptr;
    QLabel* fLblCandidateNotice = nullptr;

    std::function<std::string(size_t shownGroups)> fGroupsTitle;
    int32_t fGroupsGeneration = 0;
    bool fPossibleCandidates = false;
};

} // namespace bh
