/*
 * Shows file groups in a tree window, sorts them on header clicks and removes rows that were
 * deleted or have left the tree. ShowFileGroups installs a set of groups in the model and raises a
 * generation number, by which a deletion begun earlier can tell that its groups are gone.
 * DeleteSelected takes snapshots of the selected files and their groups and hands them to
 * fDeletion as a plan of callbacks. Both ways of losing rows go through ReconcileGroupDeletion and
 * end in RemoveRows, which updates the model and the title.
 */
#include "ui/widgets/file_groups_window.h"

#include "foundation/file_operation.h"
#include "platform/file_system.h"
#include "ui/theme_state.h"
#include "ui/widgets/file_groups_model.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace bh {

namespace {

constexpr int kGroupsExpandedAtMost = 5;
// A group is opened for the user only while its rows are laid out at once:
// one type of every file of a drive would hold the window up for seconds.
constexpr size_t kFilesOfAnOpenedGroupAtMost = 65536;

} // namespace

TfrmFilesGroups::TfrmFilesGroups(QWidget* owner, TResultWindowServices services)
    : TResultWindow(owner, std::move(services)) {
    FormCreate();
}

TfrmFilesGroups::~TfrmFilesGroups() = default;

void TfrmFilesGroups::FormCreate() {
    setWindowTitle(QStringLiteral("File Groups"));
    resize(846, 530);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    fPnlCandidateNotice = new QWidget(this);
    fPnlCandidateNotice->setAutoFillBackground(true);
    fPnlCandidateNotice->setFixedHeight(52);
    auto* noticeLayout = new QVBoxLayout(fPnlCandidateNotice);
    noticeLayout->setContentsMargins(8, 4, 8, 4);
    fLblCandidateNotice = new QLabel(
        QStringLiteral("Possible duplicates have the same complete filename and logical size. Contents were "
                       "not compared. Review each set before deleting anything."),
        fPnlCandidateNotice);
    fLblCandidateNotice->setWordWrap(true);
    noticeLayout->addWidget(fLblCandidateNotice);
    // Stays hidden until ShowFileGroups is told that the groups are only possible duplicates.
    fPnlCandidateNotice->hide();
    layout->addWidget(fPnlCandidateNotice);

    fModel = new TFileGroupsModel(this);
    fTree = new TResultTreeView(this);
    CreateResultView(fTree, fModel);
    fTree->setRootIsDecorated(true);
    fTree->SetOneLevelSelection(true);
    for (int32_t column = 0; column < kFileGroupColumnCount; ++column)
        fTree->header()->resizeSection(column, GetFileGroupColumn(column).Width);
    layout->addWidget(fFileTreeView, 1);

    ApplyTheme();
}

// Uses the notice panel and its label, so FormCreate has to create both before the theme is
// applied.
void TfrmFilesGroups::ApplyWindowTheme() {
    const TThemePalette palette = GetThemePalette();
    SetWidgetBackground(this, ToQColor(palette.WindowColor));
    SetWidgetColors(fPnlCandidateNotice, palette.HeaderColor, palette.TextColor);
    SetWidgetTextColor(fLblCandidateNotice, ToQColor(palette.TextColor));
}

// ---- Groups -----------------------------------------------------------------------------

void TfrmFilesGroups::SetGroupsTitle(std::function<std::string(size_t shownGroups)> title) {
    // The function is kept and called again after each new set of groups and each removal, so
    // whatever it refers to must stay alive as long as the window holds it.
    fGroupsTitle = std::move(title);
    UpdateGroupsTitle();
}

void TfrmFilesGroups::UpdateGroupsTitle() {
    // Without a title function the caption set in FormCreate remains.
    if (fGroupsTitle)
        setWindowTitle(QString::fromStdString(fGroupsTitle(fModel->GetShownGroupCount())));
}

void TfrmFilesGroups::ShowFileGroups(TDuplicateMatches match,
                                     const std::vector<std::vector<TIndexedFile*>>& duplicates) {
    ShowFileGroups(match, TFileGroupsData::FromEntries(duplicates), false, -1);
}

void TfrmFilesGroups::ShowFileGroups(TDuplicateMatches match, TFileGroupsData groups, bool possibleCandidates,
                                     int32_t initialGroupIndex) {
    // Outdates any deletion still waiting: its plan compares this number with the one it was made
    // with.
    ++fGroupsGeneration;
    fSelectedNode = QPersistentModelIndex();
    fCurrentNode = QPersistentModelIndex();
    // Read before the groups are moved into the model, after which the vector can no longer be
    // relied on.
    const size_t count = groups.Groups.size();
    fPossibleCandidates = possibleCandidates;
    fPnlCandidateNotice->setVisible(possibleCandidates);
    fModel->SetGroups(std::move(groups), match);
    UpdateGroupsTitle();
    // File types come largest allocation first, and say so.
    if (match == TDuplicateMatches{dmExtension}) {
        fModel->MarkOrderedBy(fgcAllocatedSize, false);
        fView->SetSortIndicator(fgcAllocatedSize, false);
    } else {
        // Column -1 matches the model, which has no sort column after SetGroups.
        fView->SetSortIndicator(-1, true);
    }
    // The value is a group index, not a row. A negative or too large one falls through to the
    // branch below, which opens the first group if there are one to five groups and it has at most
    // 65536 files.
    if (initialGroupIndex >= 0 && static_cast<size_t>(initialGroupIndex) < count) {
        const QModelIndex group = fModel->IndexOfGroup(static_cast<uint32_t>(initialGroupIndex));
        fTree->expand(group);
        fTree->SelectOnly(group);
    } else if (count > 0 && count <= kGroupsExpandedAtMost &&
               static_cast<size_t>(fModel->rowCount(fModel->index(0, 0))) <= kFilesOfAnOpenedGroupAtMost) {
        fTree->expand(fModel->index(0, 0));
    }
    show();
    raise();
}

// On false, path and safe are left as they were, so the caller must look at the result first.
bool TfrmFilesGroups::DescribeFileRow(const QModelIndex& index, std::string& path, bool& safe) const {
    if (!index.isValid() || fModel->IsGroupRow(index))
        return false;
    const uint32_t rowId = fModel->RowIdOf(index);
    path = fModel->GetRows()->FullPath(rowId);
    safe = fModel->GetRows()->Row(rowId).Win32ActionsSafe();
    return true;
}

// ---- Sorting ------------------------------------------

void TfrmFilesGroups::FileTreeViewHeaderClick(int column) {
    // A second click on the same column turns the order round; another column starts in its own
    // preferred direction. If size is sorted descending, clicking it again gives ascending.
    if (column < 0 || column >= kFileGroupColumnCount)
        return;
    const bool ascending = column == fModel->GetSortColumn() ? !fModel->GetSortAscending()
                                                             : GetFileGroupColumn(column).AscendingFirst;
    fModel->Sort(column, ascending);
    fView->SetSortIndicator(column, ascending);
    // The selected node is a persistent index that the model moved during the sort, so it already
    // points at the row's new place.
    if (fSelectedNode.isValid())
        fFileTreeView->scrollTo(fSelectedNode);
}

// ---- Rows that went ---------------------------------------------------------------------------

void TfrmFilesGroups::RemoveRows(const std::vector<std::vector<uint32_t>>& groups,
                                 const std::vector<TChangedFileGroup>& changed,
                                 const std::unordered_set<uint32_t>& gone) {
    // The groups are a snapshot by installed index, taken before any row went, and only the
    // changed ones are searched. A row of a changed group that is not in gone stays.
    TakeOutRows([&] {
        for (const TChangedFileGroup& change : changed) {
            std::vector<uint32_t> rows;
            for (uint32_t row : groups[change.Group])
                if (gone.count(row))
                    rows.push_back(row);
            fModel->ApplyChangedGroup(change, rows);
        }
    });
    // Comes after the removal because the title is given the number of groups still shown.
    UpdateGroupsTitle();
}

void TfrmFilesGroups::DropRowsLeftTree(const TTreeDepartureCheck& check) {
    const TFileListRowsPtr rows = fModel->GetRows();
    if (!rows)
        return;
    const std::vector<std::vector<uint32_t>> groups = fModel->CurrentGroups();
    // Maps each row id to its group; UINT32_MAX marks a row that no group shows. One pass here
    // saves a search through all groups for every row.
    std::vector<uint32_t> groupOf(rows->Count(), UINT32_MAX);
    for (uint32_t group = 0; group < groups.size(); ++group)
        for (uint32_t row : groups[group])
            groupOf[row] = group;
    // The filter limits the result to rows that still stand in a group, so every lookup in groupOf
    // below finds a real index.
    const std::vector<uint32_t> goneRows =
        RowsLeftTree(*rows, check, [&groupOf](uint32_t rowId) { return groupOf[rowId] != UINT32_MAX; });
    if (goneRows.empty())
        return;
    // They go as a deletion of them would take them.
    std::vector<TGroupDeletionFile> files;
    std::unordered_set<std::string> paths;
    for (uint32_t row : goneRows) {
        // Each path goes into the set exactly as stored in the file entry, as if a deletion had
        // reported it done.
        files.push_back({groupOf[row], row, rows->FullPath(row)});
        paths.insert(files.back().Path);
    }
    RemoveRows(groups, ReconcileGroupDeletion(*rows, groups, files, paths, fPossibleCandidates),
               {goneRows.begin(), goneRows.end()});
}

// ---- Deleting -------------------------------------------------------------------------------

void TfrmFilesGroups::DeleteSelected(bool allowUndo) {
    // One deletion at a time: a further request is dropped, not queued.
    if (fDeletion.IsPending())
        return;
    const TFileListRowsPtr rows = fModel->GetRows();
    // The files and the groups they belong to, by the group each row's group node holds.
    auto files = std::make_shared<std::vector<TGroupDeletionFile>>();
    // Group rows are skipped, so selecting nothing but a group deletes nothing.
    for (const QModelIndex& index : fView->SelectedRowsInOrder())
        if (!fModel->IsGroupRow(index)) {
            const uint32_t rowId = fModel->RowIdOf(index);
            files->push_back({fModel->GroupOf(index), rowId, rows->FullPath(rowId)});
        }
    if (files->empty())
        return;
    const TWindowHandle handle = WindowHandleOf(this);
    // The files of the groups the deletion touches, as they are now.
    auto groups = std::make_shared<std::vector<std::vector<uint32_t>>>(fModel->GetGroupCount());
    // The outer vector has a slot for every installed group so that indexes match, but only the
    // touched groups are copied, each once. Deleting two files of group 3 fills slot 3 and leaves
    // the others empty.
    for (const TGroupDeletionFile& file : *files)
        if ((*groups)[file.Group].empty())
            (*groups)[file.Group] = fModel->FilesOf(file.Group);
    TResultDeletionPlan plan;
    plan.AllowUndo = allowUndo;
    // Captures the shared snapshots and not the window, so it reads no widget or model. It looks
    // at file sizes afresh, and a refusal shows a message only if the verdict has a caption.
    if (fPossibleCandidates)
        plan.MayGoOn = [rows, groups, files, handle] {
            const TPossibleDuplicateVerdict verdict =
                CheckPossibleDuplicateDeletion(*rows, *groups, *files, GetFileSizeFromPath);
            if (!verdict.Allowed && !verdict.Caption.empty())
                ShowMessageBoxFromAnyThread({.Owner = handle,
                                             .Caption = verdict.Caption,
                                             .Text = verdict.Text,
                                             .Icon = mbiInformation});
            return verdict.Allowed;
        };
    // One row that fails the check ends the whole request before anything has started, so no part
    // of the selection is deleted.
    for (const TGroupDeletionFile& file : *files) {
        if (!EnsureWin32ActionsSafe(rows->Row(file.Row).Win32ActionsSafe(), handle))
            return;
        plan.Items.push_back({file.Path, false, rows->PotentialReclaimableSize(file.Row)});
    }
    const int32_t generation = fGroupsGeneration;
    // The groups are the ones of the question, and every file is still a row of its group.
    plan.IsStillCurrent = [this, generation, files] {
        // The generation is compared first: with other groups installed, the old group indexes
        // could name different groups or lie out of range in FilesOf.
        return generation == fGroupsGeneration &&
               std::all_of(files->begin(), files->end(), [this](const auto& file) {
                   const std::vector<uint32_t>& group = fModel->FilesOf(file.Group);
                   return std::find(group.begin(), group.end(), file.Row) != group.end();
               });
    };
    auto changed = std::make_shared<std::vector<TChangedFileGroup>>();
    auto deletedRows = std::make_shared<std::unordered_set<uint32_t>>();
    // The flag is copied because ShowFileGroups may change it before this runs. The results go
    // into shared containers for Apply to read.
    plan.Reconcile = [rows, groups, files, changed, deletedRows,
                      possible = fPossibleCandidates](const std::unordered_set<std::string>& deleted) {
        *changed = ReconcileGroupDeletion(*rows, *groups, *files, deleted, possible);
        // Only paths reported as deleted become row ids; a file that could not be deleted keeps
        // its row.
        for (const TGroupDeletionFile& file : *files)
            if (deleted.count(file.Path))
                deletedRows->insert(file.Row);
    };
    // Must run after Reconcile, since until then both shared containers are empty. It captures the
    // window because it changes the model and the title.
    plan.Apply = [this, groups, changed, deletedRows] { RemoveRows(*groups, *changed, *deletedRows); };
    fDeletion.Start(std::move(plan));
}

} // namespace bh
