#include "ui/widgets/file_groups_window.h"

#include "fileops/permanent_delete.h"
#include "foundation/file_operation.h"
#include "platform/file_system.h"
#include "ui/theme_state.h"
#include "ui/widgets/file_groups_model.h"
#include "ui/widgets/file_op_progress_dialog.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/shell_context_menu.h"
#include "ui/widgets/theme_application.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <unordered_set>

namespace bh {

namespace {

constexpr uint32_t kCancelledResult = 0x800704C7;
constexpr int kGroupsExpandedAtMost = 5;

} // namespace

// The state of one deletion, shared by the key handler, the operation's
// worker and its completion. The worker writes only Changed, DeletedRows and
// ReconciliationPrepared; the completion reads them after it.
struct TfrmFilesGroups::TDeletion {
    int32_t Generation = 0;
    bool AllowUndo = true;
    bool PossibleCandidates = false;
    std::vector<TListDeletionItem> Items;
    std::vector<TGroupDeletionFile> Files; // beside Items
    TFileListRowsPtr Snapshot;
    // The files of the groups the deletion touches, by group index.
    std::vector<std::vector<uint32_t>> GroupsSnapshot;
    std::function<void(const std::vector<std::string>&)> Tally;
    std::vector<TChangedFileGroup> Changed;
    std::unordered_set<uint32_t> DeletedRows;
    bool ReconciliationPrepared = false;
};

TfrmFilesGroups::TfrmFilesGroups(QWidget* owner, TResultWindowServices services)
    : QWidget(owner, Qt::Window), fServices(std::move(services)) {
    fServices.FillDefaults();
    FormCreate();
}

TfrmFilesGroups::~TfrmFilesGroups() {
    fDestroying = true;
}

void TfrmFilesGroups::FormCreate() {
    setWindowTitle(QStringLiteral("File Groups"));
    resize(846, 530);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlCandidateNotice = new QWidget(this);
    pnlCandidateNotice->setAutoFillBackground(true);
    pnlCandidateNotice->setFixedHeight(52);
    auto* noticeLayout = new QVBoxLayout(pnlCandidateNotice);
    noticeLayout->setContentsMargins(8, 4, 8, 4);
    lblCandidateNotice = new QLabel(
        QStringLiteral("Possible duplicates have the same complete filename and logical size. Contents were "
                       "not compared. Review each set before deleting anything."),
        pnlCandidateNotice);
    lblCandidateNotice->setWordWrap(true);
    noticeLayout->addWidget(lblCandidateNotice);
    pnlCandidateNotice->hide();
    layout->addWidget(pnlCandidateNotice);

    fModel = new TFileGroupsModel(this);
    FileTreeView = new TResultTreeView(this);
    FileTreeView->setModel(fModel);
    FileTreeView->setRootIsDecorated(true);
    FileTreeView->SetOneLevelSelection(true);
    for (int32_t column = 0; column < kFileGroupColumnCount; ++column)
        FileTreeView->header()->resizeSection(column, GetFileGroupColumn(column).Width);
    FileTreeView->OnHeaderClick = [this](int column) { FileTreeViewHeaderClick(column); };
    FileTreeView->OnKeyDown = [this](QKeyEvent* event) { FileTreeViewKeyDown(event); };
    FileTreeView->OnNodeDblClick = [this](const QModelIndex& index) {
        if (!fModel->IsGroupRow(index))
            OpenFileRow(index, false);
    };
    FileTreeView->OnAddToSelection = [this](const QModelIndex& index) { FileTreeViewAddToSelection(index); };
    FileTreeView->OnContextPopup = [this](const QPoint& position, bool fromMouse) {
        FileTreeViewContextPopup(position, fromMouse);
    };
    layout->addWidget(FileTreeView, 1);

    menuFileTreeView = new QMenu(this);
    QAction* openInFileManager = menuFileTreeView->addAction(QStringLiteral("Open in File Manager"));
    connect(openInFileManager, &QAction::triggered, this, [this] { mnuOpenInWindowsExplorerClick(); });
    ApplyTheme();
}

bool TfrmFilesGroups::event(QEvent* event) {
    if (IsThemeChangeEvent(event)) {
        const bool handled = QWidget::event(event);
        RefreshThemeMode();
        ApplyTheme();
        return handled;
    }
    return QWidget::event(event);
}

void TfrmFilesGroups::ApplyTheme() {
    if (fApplyingTheme)
        return;
    fApplyingTheme = true;
    const TThemePalette palette = GetThemePalette();
    SetWidgetBackground(this, ToQColor(palette.WindowColor));
    SetWidgetColors(pnlCandidateNotice, palette.HeaderColor, palette.TextColor);
    SetWidgetTextColor(lblCandidateNotice, ToQColor(palette.TextColor));
    SetTreeFontColor(FileTreeView, this, palette.TextColor);
    FileTreeView->ApplyTheme();
    ApplyExplorerTheme(this);
    fApplyingTheme = false;
}

// ---- Groups -----------------------------------------------------------------------------

void TfrmFilesGroups::ShowFileGroups(TDuplicateMatches match,
                                     const std::vector<std::vector<TIndexedFile*>>& duplicates) {
    std::vector<TIndexedFile*> files;
    std::vector<size_t> sizes;
    sizes.reserve(duplicates.size());
    for (const std::vector<TIndexedFile*>& set : duplicates) {
        files.insert(files.end(), set.begin(), set.end());
        sizes.push_back(set.size());
    }
    ShowFileGroups(match, TFileGroupsData::FromSizes(TFileListRows::FromEntries(files), sizes), false, -1);
}

void TfrmFilesGroups::ShowFileGroups(TDuplicateMatches match, TFileGroupsData groups, bool possibleCandidates,
                                     int32_t initialGroupIndex) {
    ++fGroupsGeneration;
    fSelectedNode = QPersistentModelIndex();
    fCurrentNode = QPersistentModelIndex();
    const size_t count = groups.Groups.size();
    fPossibleCandidates = possibleCandidates;
    pnlCandidateNotice->setVisible(possibleCandidates);
    fModel->SetGroups(std::move(groups), match);
    FileTreeView->SetSortIndicator(-1, true);
    if (initialGroupIndex >= 0 && static_cast<size_t>(initialGroupIndex) < count) {
        const QModelIndex group = fModel->IndexOfGroup(static_cast<uint32_t>(initialGroupIndex));
        FileTreeView->expand(group);
        FileTreeView->SelectOnly(group);
    } else if (count > 0 && count <= kGroupsExpandedAtMost) {
        FileTreeView->expand(fModel->index(0, 0));
    }
    show();
    raise();
}

std::string TfrmFilesGroups::FullPathOf(const QModelIndex& fileIndex) const {
    return fModel->GetRows()->FullPath(fModel->RowIdOf(fileIndex));
}

bool TfrmFilesGroups::IsFileRowSafe(const QModelIndex& fileIndex) const {
    return fModel->GetRows()->Row(fModel->RowIdOf(fileIndex)).Win32ActionsSafe();
}

// ---- Sorting, selection, opening and the context menu ------------------------------------------

void TfrmFilesGroups::FileTreeViewHeaderClick(int column) {
    if (column < 0 || column >= kFileGroupColumnCount)
        return;
    const bool ascending = column == fModel->GetSortColumn() ? !fModel->GetSortAscending()
                                                             : GetFileGroupColumn(column).AscendingFirst;
    fModel->Sort(column, ascending);
    FileTreeView->SetSortIndicator(column, ascending);
    if (fSelectedNode.isValid())
        FileTreeView->scrollTo(fSelectedNode);
}

void TfrmFilesGroups::FileTreeViewAddToSelection(const QModelIndex& index) {
    fSelectedNode = index;
    if (!fModel->IsGroupRow(index) && OnSelectFile && IsFileRowSafe(index))
        OnSelectFile(this, FullPathOf(index));
}

void TfrmFilesGroups::OpenFileRow(const QModelIndex& index, bool properties) {
    if (!index.isValid() || fModel->IsGroupRow(index) ||
        !EnsureWin32ActionsSafe(IsFileRowSafe(index), WindowHandleOf(this)))
        return;
    const std::string path = FullPathOf(index);
    if (!properties) {
        fServices.OpenFile(path);
        return;
    }
    try {
        fServices.ShowProperties(path);
    } catch (...) {
    }
}

void TfrmFilesGroups::FileTreeViewKeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        event->accept();
        DeleteSelected(!(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && fSelectedNode.isValid() && !fModel->IsGroupRow(fSelectedNode)) {
        event->accept();
        OpenFileRow(fSelectedNode, (event->modifiers() & Qt::AltModifier) != 0);
    }
}

void TfrmFilesGroups::FileTreeViewContextPopup(const QPoint& viewportPosition, bool fromMouse) {
    const QModelIndex at = fromMouse ? FileTreeView->indexAt(viewportPosition) : FileTreeView->currentIndex();
    fCurrentNode = at.siblingAtColumn(0);
    if (!fCurrentNode.isValid())
        return;
    if (!FileTreeView->selectionModel()->isRowSelected(fCurrentNode.row(), fCurrentNode.parent()))
        FileTreeView->SelectOnly(fCurrentNode);
    std::vector<std::string> paths;
    for (const QModelIndex& row : FileTreeView->SelectedRowsInOrder()) {
        if (fModel->IsGroupRow(row))
            continue;
        if (!EnsureWin32ActionsSafe(IsFileRowSafe(row), WindowHandleOf(this)))
            return;
        paths.push_back(FullPathOf(row));
    }
    if (paths.empty())
        return;
    const QPoint at2 = fromMouse ? viewportPosition : FileTreeView->visualRect(fCurrentNode).center();
    ShowShellContextMenu(paths, FileTreeView->viewport()->mapToGlobal(at2), FileTreeView, menuFileTreeView);
}

void TfrmFilesGroups::mnuOpenInWindowsExplorerClick() {
    if (!fCurrentNode.isValid() || fModel->IsGroupRow(fCurrentNode) ||
        !EnsureWin32ActionsSafe(IsFileRowSafe(fCurrentNode), WindowHandleOf(this)))
        return;
    fServices.ShowInFileManager(FullPathOf(fCurrentNode));
}

// ---- Deleting -------------------------------------------------------------------------------

void TfrmFilesGroups::DeleteSelected(bool allowUndo) {
    if (fDeleteOperationPending)
        return;
    auto deletion = std::make_shared<TDeletion>();
    deletion->Generation = fGroupsGeneration;
    deletion->AllowUndo = allowUndo;
    deletion->PossibleCandidates = fPossibleCandidates;
    const TFileListRowsPtr rows = fModel->GetRows();
    for (const QModelIndex& index : FileTreeView->SelectedRowsInOrder())
        if (!fModel->IsGroupRow(index)) {
            // The group comes from the row's group node, whatever the order of the groups.
            const uint32_t rowId = fModel->RowIdOf(index);
            deletion->Files.push_back({fModel->GroupOf(index), rowId, rows->FullPath(rowId)});
        }
    if (deletion->Files.empty())
        return;
    const TWindowHandle handle = WindowHandleOf(this);
    std::vector<std::vector<uint32_t>> touched(fModel->GetGroupCount());
    for (const TGroupDeletionFile& file : deletion->Files)
        if (touched[file.Group].empty())
            touched[file.Group] = fModel->FilesOf(file.Group);
    if (fPossibleCandidates) {
        const TPossibleDuplicateVerdict verdict =
            CheckPossibleDuplicateDeletion(*rows, touched, deletion->Files, GetFileSizeFromPath);
        if (!verdict.Allowed) {
            if (!verdict.Caption.empty())
                ShowMessageBoxFromAnyThread({.Owner = handle,
                                             .Caption = verdict.Caption,
                                             .Text = verdict.Text,
                                             .Icon = mbiInformation});
            return;
        }
    }
    for (const TGroupDeletionFile& file : deletion->Files) {
        const TFileData& row = rows->Row(file.Row);
        if (!EnsureWin32ActionsSafe(row.Win32ActionsSafe(), handle))
            return;
        deletion->Items.push_back({file.Path, false, rows->PotentialReclaimableSize(file.Row)});
    }
    // The question counts as a running file operation: the main window does not close meanwhile.
    fDeleteOperationPending = true;
    BeginFileOperation();
    QPointer<TfrmFilesGroups> self(this);
    auto sourceReplaced = [this] { return fServices.IsSourceCurrent && !fServices.IsSourceCurrent(); };
    if (sourceReplaced()) {
        ShowMessageBoxFromAnyThread(ReplacedScanBox(handle));
        EndFileOperation();
        if (self)
            EndDeletion();
        return;
    }
    const TDialogResult answer =
        ShowMessageBoxFromAnyThread(ListDeletionQuestion(deletion->Items.size(), allowUndo, handle));
    if (!self) {
        EndFileOperation();
        return;
    }
    bool proceed =
        answer == idYes && !fDestroying && !fClosePending && deletion->Generation == fGroupsGeneration;
    if (proceed && sourceReplaced()) {
        ShowMessageBoxFromAnyThread(ReplacedScanBox(handle));
        proceed = false;
    }
    // Every file must still be a row of its group.
    for (size_t i = 0; proceed && i < deletion->Files.size(); ++i) {
        const std::vector<uint32_t>& files = fModel->FilesOf(deletion->Files[i].Group);
        proceed = std::find(files.begin(), files.end(), deletion->Files[i].Row) != files.end();
    }
    if (!proceed) {
        EndFileOperation();
        EndDeletion();
        return;
    }
    deletion->Snapshot = rows;
    for (const TGroupDeletionFile& file : deletion->Files)
        touched[file.Group] = fModel->FilesOf(file.Group);
    deletion->GroupsSnapshot = std::move(touched);
    std::shared_ptr<TFileOpProgressDialog> progress;
    try {
        if (!allowUndo) {
            if (fServices.BeginSpaceSavingsTally)
                deletion->Tally = fServices.BeginSpaceSavingsTally(deletion->Items);
            progress = TFileOpProgressDialog::Create(this);
            TProgressDialog* dialog = progress->GetProgressDialog();
            dialog->SetTitle("Deleting files...");
            dialog->SetLine1("Preparing to delete files...", false);
            dialog->SetTextCancel("Cancelling deletion...");
            dialog->SetModal(true);
            dialog->Execute(this);
        }
        setEnabled(false);
        TDeleteFilesRequest request = MakeListDeletionRequest(deletion->Items, allowUndo, handle);
        request.Progress = progress;
        request.OnWorkerComplete = [deletion](const TFileOperationResult& result) {
            const std::unordered_set<std::string> deleted(result.DeletedFiles.begin(),
                                                          result.DeletedFiles.end());
            deletion->Changed =
                ReconcileGroupDeletion(*deletion->Snapshot, deletion->GroupsSnapshot, deletion->Files,
                                       deleted, deletion->PossibleCandidates);
            for (const TGroupDeletionFile& file : deletion->Files)
                if (deleted.count(file.Path))
                    deletion->DeletedRows.insert(file.Row);
            deletion->ReconciliationPrepared = true;
        };
        request.OnComplete = [self, deletion, handle](const TFileOperationResult& result) {
            const bool permanent = !deletion->AllowUndo;
            if (permanent && result.HResult < 0 && static_cast<uint32_t>(result.HResult) != kCancelledResult)
                ShowMessageBoxFromAnyThread({.Owner = self ? handle : 0,
                                             .Caption = "Delete files",
                                             .Text = FormatDeleteFailureMessage(result),
                                             .Icon = mbiError});
            if (permanent && deletion->Tally)
                deletion->Tally(result.DeletedFiles);
            if (self)
                self->CompleteDeletion(deletion);
        };
        DeleteFilesAsync(std::move(request));
    } catch (...) {
        if (progress)
            progress->Stop();
        EndFileOperation();
        EndDeletion();
        throw;
    }
    // The operation holds its own count now.
    EndFileOperation();
}

void TfrmFilesGroups::CompleteDeletion(const std::shared_ptr<TDeletion>& deletion) {
    if (!fDestroying && deletion->ReconciliationPrepared && deletion->Generation == fGroupsGeneration) {
        fSelectedNode = QPersistentModelIndex();
        fCurrentNode = QPersistentModelIndex();
        for (const TChangedFileGroup& change : deletion->Changed) {
            std::vector<uint32_t> deletedRows;
            for (uint32_t row : deletion->GroupsSnapshot[change.Group])
                if (deletion->DeletedRows.count(row))
                    deletedRows.push_back(row);
            fModel->ApplyChangedGroup(change, deletedRows);
        }
    }
    EndDeletion();
}

void TfrmFilesGroups::EndDeletion() {
    fDeleteOperationPending = false;
    if (fDestroying)
        return;
    setEnabled(true);
    if (fClosePending) {
        fClosePending = false;
        close();
    }
}

void TfrmFilesGroups::closeEvent(QCloseEvent* event) {
    if (fDeleteOperationPending) {
        fClosePending = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace bh
