/*
 * Builds a window with a filter panel, an optional search panel and the file list, and ties them
 * to the list model. ShowFiles installs rows under the filter now in the edits; from then on keys
 * in those edits, header clicks and removals change the list through the model. Deletion is handed
 * over as a plan of callbacks: whether the list still stands, which rows went, and their removal.
 * The generation counter that ShowFiles raises lets such a plan tell a newer list from its own.
 */
#include "ui/widgets/file_list_window.h"

#include "foundation/file_operation.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "ui/file_list_columns.h"
#include "ui/theme_state.h"
#include "ui/widgets/file_list_model.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace bh {

namespace {

// Counted from the last key press, so fast typing causes one filter run and not one for each
// letter.
constexpr int kFilterDelayMs = 200;

bool IsEnterKey(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TfrmVirtualFileList::TfrmVirtualFileList(QWidget* owner, TResultWindowServices services)
    : TResultWindow(owner, std::move(services)) {
    FormCreate();
}

TfrmVirtualFileList::~TfrmVirtualFileList() = default;

void TfrmVirtualFileList::FormCreate() {
    setWindowTitle(QStringLiteral("Files"));
    resize(832, 530);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    fPnlFilter = new QWidget(this);
    fPnlFilter->setAutoFillBackground(true);
    auto* filterLayout = new QVBoxLayout(fPnlFilter);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->setSpacing(0);

    fPnlSearch = new QWidget(fPnlFilter);
    fPnlSearch->setAutoFillBackground(true);
    auto* searchLayout = new QGridLayout(fPnlSearch);
    searchLayout->setContentsMargins(8, 4, 8, 4);
    fLblFileMask = new QLabel(QStringLiteral("File mask"), fPnlSearch);
    fLblFindText = new QLabel(QStringLiteral("Find text"), fPnlSearch);
    for (QLabel* label : {fLblFileMask, fLblFindText}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The same width and margins as in the filter panel below, so the edits of both panels
        // line up.
        label->setFixedWidth(114);
    }
    fEdtFileMask = new QLineEdit(fPnlSearch);
    fEdtFindText = new QLineEdit(fPnlSearch);
    fBtnSearch = new QToolButton(fPnlSearch);
    fBtnSearch->setText(QStringLiteral("Search"));
    fBtnSearch->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    fBtnSearch->setIconSize(QSize(24, 24));
    fBtnSearch->setFixedSize(64, 51);
    fBtnSearch->setAutoRaise(true);
    connect(fBtnSearch, &QToolButton::clicked, this, [this] { btnSearchClick(); });
    auto* bvlSearch = new QFrame(fPnlSearch);
    bvlSearch->setFrameShape(QFrame::HLine);
    bvlSearch->setFrameShadow(QFrame::Sunken);
    searchLayout->addWidget(fLblFileMask, 0, 0);
    searchLayout->addWidget(fEdtFileMask, 0, 1);
    searchLayout->addWidget(fLblFindText, 1, 0);
    searchLayout->addWidget(fEdtFindText, 1, 1);
    searchLayout->addWidget(fBtnSearch, 0, 2, 2, 1);
    searchLayout->addWidget(bvlSearch, 2, 0, 1, 3);
    fPnlSearch->hide();

    fGridPanel1 = new QWidget(fPnlFilter);
    fGridPanel1->setAutoFillBackground(true);
    auto* gridLayout = new QGridLayout(fGridPanel1);
    gridLayout->setContentsMargins(8, 4, 8, 4);
    fLabel1 = new QLabel(QStringLiteral("Include filter"), fGridPanel1);
    fLabel2 = new QLabel(QStringLiteral("Exclude filter"), fGridPanel1);
    for (QLabel* label : {fLabel1, fLabel2}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFixedWidth(114);
    }
    fEdtInclude = new QLineEdit(QStringLiteral("*.*"), fGridPanel1);
    fEdtExclude = new QLineEdit(fGridPanel1);
    gridLayout->addWidget(fLabel1, 0, 0);
    gridLayout->addWidget(fEdtInclude, 0, 1);
    gridLayout->addWidget(fLabel2, 1, 0);
    gridLayout->addWidget(fEdtExclude, 1, 1);
    for (QLineEdit* edit : {fEdtInclude, fEdtExclude, fEdtFileMask, fEdtFindText})
        edit->installEventFilter(this);

    filterLayout->addWidget(fPnlSearch);
    filterLayout->addWidget(fGridPanel1);
    layout->addWidget(fPnlFilter);

    fModel = new TFileListModel(this);
    fList = new TResultListView(this);
    CreateResultView(fList, fModel);
    for (int32_t column = 0; column < kFileListColumnCount; ++column)
        fList->header()->resizeSection(column, GetFileListColumn(column).Width);
    layout->addWidget(fFileTreeView, 1);

    fFilterTimer = new QTimer(this);
    fFilterTimer->setSingleShot(true);
    fFilterTimer->setInterval(kFilterDelayMs);
    connect(fFilterTimer, &QTimer::timeout, this, [this] {
        fFilterTimer->stop();
        ApplyFilter();
    });
    // Last, since ApplyWindowTheme goes through the panels, labels and edits made above.
    ApplyTheme();
}

void TfrmVirtualFileList::ApplyWindowTheme() {
    const TThemePalette palette = GetThemePalette();
    for (QWidget* surface : {static_cast<QWidget*>(this), fPnlFilter, fGridPanel1, fPnlSearch})
        SetWidgetBackground(surface, ToQColor(palette.WindowColor));
    for (QLabel* label : {fLabel1, fLabel2, fLblFileMask, fLblFindText})
        SetWidgetTextColor(label, ToQColor(palette.TextColor));
    for (QLineEdit* edit : {fEdtInclude, fEdtExclude, fEdtFileMask, fEdtFindText})
        ApplyControlColors(edit);
    SetWidgetColors(fBtnSearch, palette.WindowColor, palette.TextColor);
}

// ---- Rows ---------------------------------------------------------------------------

void TfrmVirtualFileList::ShowFiles(std::span<TIndexedFile* const> files) {
    ShowFiles(TFileListRows::FromEntries(files));
}

void TfrmVirtualFileList::ShowFiles(TFileListRowsPtr rows) {
    // A deletion asked for on the old list finds another number here and so is no longer current.
    ++fFilesGeneration;
    fSelectedNode = QPersistentModelIndex();
    fCurrentNode = QPersistentModelIndex();
    fModel->SetRows(std::move(rows),
                    MakeFileNameFilter(fEdtInclude->text().toStdString(), fEdtExclude->text().toStdString()));
    fView->SetSortIndicator(-1, true);
    show();
    raise();
}

void TfrmVirtualFileList::SetListTitle(std::function<std::string(size_t listed)> title) {
    fListTitle = std::move(title);
    // The title is made from the rows in the model at this call and again after removals;
    // ShowFiles does not renew it, so for a new list call this after it.
    UpdateListTitle();
}

void TfrmVirtualFileList::UpdateListTitle() {
    // The count includes rows the filter hides, so typing in the filter leaves the title as it is.
    // Without a function the title stays.
    if (fListTitle)
        setWindowTitle(FromUtf8(fListTitle(fModel->GetListCount())));
}

void TfrmVirtualFileList::RemoveRows(const std::vector<uint32_t>& rowIds) {
    TakeOutRows([&] { fModel->RemoveRowIds(rowIds); });
    UpdateListTitle();
}

void TfrmVirtualFileList::DropRowsLeftTree(const TTreeDepartureCheck& check) {
    // Holds on to the rows while they are checked, and does nothing when the model has none.
    if (const TFileListRowsPtr rows = fModel->GetRows())
        if (const std::vector<uint32_t> gone =
                RowsLeftTree(*rows, check, [this](uint32_t rowId) { return fModel->ContainsRowId(rowId); });
            !gone.empty())
            RemoveRows(gone);
}

bool TfrmVirtualFileList::DescribeFileRow(const QModelIndex& index, std::string& path, bool& safe) const {
    // path and safe keep their values when the index is invalid, so the caller has to look at the
    // result first.
    if (!index.isValid())
        return false;
    const uint32_t rowId = fModel->RowIdOf(index);
    path = fModel->GetRows()->FullPath(rowId);
    safe = fModel->GetRows()->Row(rowId).Win32ActionsSafe();
    return true;
}

bool TfrmVirtualFileList::IsFolderRow(const QModelIndex& index) const {
    return fModel->GetRows()->Row(fModel->RowIdOf(index)).IsFolder();
}

// ---- Search panel -------------------------------------------------------------------

void TfrmVirtualFileList::ConfigureSearch(const std::string& fileMask, const std::string& findText,
                                          const std::string& searchFolder, const QIcon& searchIcon) {
    fEdtFileMask->setText(FromUtf8(fileMask));
    fEdtFindText->setText(FromUtf8(findText));
    // Handed back to OnSearch with the texts of the edits when a search starts.
    fSearchFolder = searchFolder;
    if (!searchIcon.isNull())
        fBtnSearch->setIcon(searchIcon);
    fPnlSearch->show();
}

void TfrmVirtualFileList::SetSearchEnabled(bool value) {
    fPnlSearch->setEnabled(value);
}

void TfrmVirtualFileList::btnSearchClick() {
    if (OnSearch)
        OnSearch(this, fEdtFileMask->text().toStdString(), fEdtFindText->text().toStdString(), fSearchFolder);
}

// ---- Filters --------------------------------------------------------------------------

bool TfrmVirtualFileList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == fEdtFileMask || watched == fEdtFindText) {
        // False lets the edit handle the key itself; true, as for Enter, ends its way here.
        if (!IsEnterKey(key))
            return false;
        btnSearchClick();
        return true;
    }
    if (watched == fEdtInclude || watched == fEdtExclude) {
        // Any key press here, arrows included, restarts the wait: with keys at 0 and 150 ms the
        // filter runs at about 350 ms. Enter applies it now, and as the timer is stopped there is
        // no second run.
        fFilterTimer->stop();
        if (IsEnterKey(key)) {
            ApplyFilter();
            return true;
        }
        // The edit has not taken in this key yet; the text is read when the timer fires, so the
        // key is in it by then.
        fFilterTimer->start();
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmVirtualFileList::ApplyFilter() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    fModel->SetFilter(
        MakeFileNameFilter(fEdtInclude->text().toStdString(), fEdtExclude->text().toStdString()));
    QGuiApplication::restoreOverrideCursor();
}

// ---- Sorting --------------------------------------------------------------------------

void TfrmVirtualFileList::FileTreeViewHeaderClick(int column) {
    if (column < 0 || column >= kFileListColumnCount)
        return;
    // A click on the sorted column turns its direction round, and another column starts with its
    // own first direction. Before the first sort GetSortColumn is -1, so no column counts as
    // sorted. For a column whose AscendingFirst is false, two clicks give descending, then
    // ascending.
    const bool ascending = column == fModel->GetSortColumn() ? !fModel->GetSortAscending()
                                                             : GetFileListColumn(column).AscendingFirst;
    fModel->Sort(column, ascending);
    fView->SetSortIndicator(column, ascending);
    // A persistent index, it has moved with its row during the sort, so this brings the same row
    // into view.
    if (fSelectedNode.isValid())
        fFileTreeView->scrollTo(fSelectedNode, QAbstractItemView::PositionAtCenter);
}

// ---- Deleting -------------------------------------------------------------------------

void TfrmVirtualFileList::DeleteSelected(bool allowUndo) {
    // One deletion at a time: a second request while one is pending is dropped.
    if (fDeletion.IsPending())
        return;
    const std::vector<QModelIndex> rows = fView->SelectedRowsInOrder();
    if (rows.empty())
        return;
    const TFileListRowsPtr list = fModel->GetRows();
    const int32_t generation = fFilesGeneration;
    // Shared between the callbacks below, which are kept in the plan: Reconcile fills deleted and
    // Apply reads it, while rowIds stays as it was when the deletion was asked for.
    auto rowIds = std::make_shared<std::vector<uint32_t>>();
    auto deleted = std::make_shared<std::vector<uint32_t>>();
    TResultDeletionPlan plan;
    plan.AllowUndo = allowUndo;
    for (const QModelIndex& index : rows) {
        const uint32_t rowId = fModel->RowIdOf(index);
        // One row that does not pass calls off the whole deletion; nothing has been started yet,
        // as the plan is still local.
        if (!EnsureWin32ActionsSafe(list->Row(rowId).Win32ActionsSafe(), WindowHandleOf(this)))
            return;
        // Items and rowIds grow together, so place i in both is the same file; Reconcile relies on
        // it.
        plan.Items.push_back(
            {list->FullPath(rowId), list->Row(rowId).IsFolder(), list->PotentialReclaimableSize(rowId)});
        rowIds->push_back(rowId);
    }
    // The list is the one of the question, and holds every row.
    plan.IsStillCurrent = [this, generation, rowIds] {
        // The generation is compared first, since the same ids may well exist in a newer list,
        // where they name other files.
        return generation == fFilesGeneration &&
               std::all_of(rowIds->begin(), rowIds->end(),
                           [this](uint32_t id) { return fModel->ContainsRowId(id); });
    };
    // Works on its own copy of the items, as the plan is moved away below. With row ids 4, 9 and 2
    // selected and the paths of the first and third gone, deleted becomes 4, 2, and row 9 stays in
    // the list.
    plan.Reconcile = [paths = plan.Items, rowIds, deleted](const std::unordered_set<std::string>& gone) {
        for (size_t i = 0; i < paths.size(); ++i)
            if (gone.count(paths[i].Path))
                deleted->push_back((*rowIds)[i]);
    };
    plan.Apply = [this, deleted] { RemoveRows(*deleted); };
    fDeletion.Start(std::move(plan));
}

} // namespace bh
