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

    pnlFilter = new QWidget(this);
    pnlFilter->setAutoFillBackground(true);
    auto* filterLayout = new QVBoxLayout(pnlFilter);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->setSpacing(0);

    pnlSearch = new QWidget(pnlFilter);
    pnlSearch->setAutoFillBackground(true);
    auto* searchLayout = new QGridLayout(pnlSearch);
    searchLayout->setContentsMargins(8, 4, 8, 4);
    lblFileMask = new QLabel(QStringLiteral("File mask"), pnlSearch);
    lblFindText = new QLabel(QStringLiteral("Find text"), pnlSearch);
    for (QLabel* label : {lblFileMask, lblFindText}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFixedWidth(114);
    }
    edtFileMask = new QLineEdit(pnlSearch);
    edtFindText = new QLineEdit(pnlSearch);
    btnSearch = new QToolButton(pnlSearch);
    btnSearch->setText(QStringLiteral("Search"));
    btnSearch->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    btnSearch->setIconSize(QSize(24, 24));
    btnSearch->setFixedSize(64, 51);
    btnSearch->setAutoRaise(true);
    connect(btnSearch, &QToolButton::clicked, this, [this] { btnSearchClick(); });
    auto* bvlSearch = new QFrame(pnlSearch);
    bvlSearch->setFrameShape(QFrame::HLine);
    bvlSearch->setFrameShadow(QFrame::Sunken);
    searchLayout->addWidget(lblFileMask, 0, 0);
    searchLayout->addWidget(edtFileMask, 0, 1);
    searchLayout->addWidget(lblFindText, 1, 0);
    searchLayout->addWidget(edtFindText, 1, 1);
    searchLayout->addWidget(btnSearch, 0, 2, 2, 1);
    searchLayout->addWidget(bvlSearch, 2, 0, 1, 3);
    pnlSearch->hide();

    GridPanel1 = new QWidget(pnlFilter);
    GridPanel1->setAutoFillBackground(true);
    auto* gridLayout = new QGridLayout(GridPanel1);
    gridLayout->setContentsMargins(8, 4, 8, 4);
    Label1 = new QLabel(QStringLiteral("Include filter"), GridPanel1);
    Label2 = new QLabel(QStringLiteral("Exclude filter"), GridPanel1);
    for (QLabel* label : {Label1, Label2}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFixedWidth(114);
    }
    edtInclude = new QLineEdit(QStringLiteral("*.*"), GridPanel1);
    edtExclude = new QLineEdit(GridPanel1);
    gridLayout->addWidget(Label1, 0, 0);
    gridLayout->addWidget(edtInclude, 0, 1);
    gridLayout->addWidget(Label2, 1, 0);
    gridLayout->addWidget(edtExclude, 1, 1);
    for (QLineEdit* edit : {edtInclude, edtExclude, edtFileMask, edtFindText})
        edit->installEventFilter(this);

    filterLayout->addWidget(pnlSearch);
    filterLayout->addWidget(GridPanel1);
    layout->addWidget(pnlFilter);

    fModel = new TFileListModel(this);
    fList = new TResultListView(this);
    CreateResultView(fList, fModel);
    for (int32_t column = 0; column < kFileListColumnCount; ++column)
        fList->header()->resizeSection(column, GetFileListColumn(column).Width);
    layout->addWidget(FileTreeView, 1);

    FilterTimer = new QTimer(this);
    FilterTimer->setSingleShot(true);
    FilterTimer->setInterval(kFilterDelayMs);
    connect(FilterTimer, &QTimer::timeout, this, [this] {
        FilterTimer->stop();
        ApplyFilter();
    });
    ApplyTheme();
}

void TfrmVirtualFileList::ApplyWindowTheme() {
    const TThemePalette palette = GetThemePalette();
    for (QWidget* surface : {static_cast<QWidget*>(this), pnlFilter, GridPanel1, pnlSearch})
        SetWidgetBackground(surface, ToQColor(palette.WindowColor));
    for (QLabel* label : {Label1, Label2, lblFileMask, lblFindText})
        SetWidgetTextColor(label, ToQColor(palette.TextColor));
    for (QLineEdit* edit : {edtInclude, edtExclude, edtFileMask, edtFindText})
        ApplyControlColors(edit);
    SetWidgetColors(btnSearch, palette.WindowColor, palette.TextColor);
}

// ---- Rows ---------------------------------------------------------------------------

void TfrmVirtualFileList::ShowFiles(std::span<TIndexedFile* const> files) {
    ShowFiles(TFileListRows::FromEntries(files));
}

void TfrmVirtualFileList::ShowFiles(TFileListRowsPtr rows) {
    ++fFilesGeneration;
    fSelectedNode = QPersistentModelIndex();
    fCurrentNode = QPersistentModelIndex();
    fModel->SetRows(std::move(rows),
                    MakeFileNameFilter(edtInclude->text().toStdString(), edtExclude->text().toStdString()));
    fView->SetSortIndicator(-1, true);
    show();
    raise();
}

bool TfrmVirtualFileList::DescribeFileRow(const QModelIndex& index, std::string& path, bool& safe) const {
    if (!index.isValid())
        return false;
    const uint32_t rowId = fModel->RowIdOf(index);
    path = fModel->GetRows()->FullPath(rowId);
    safe = fModel->GetRows()->Row(rowId).Win32ActionsSafe();
    return true;
}

// ---- Search panel -------------------------------------------------------------------

void TfrmVirtualFileList::ConfigureSearch(const std::string& fileMask, const std::string& findText,
                                          const std::string& searchFolder, const QIcon& searchIcon) {
    edtFileMask->setText(FromUtf8(fileMask));
    edtFindText->setText(FromUtf8(findText));
    fSearchFolder = searchFolder;
    if (!searchIcon.isNull())
        btnSearch->setIcon(searchIcon);
    pnlSearch->show();
}

void TfrmVirtualFileList::SetSearchEnabled(bool value) {
    pnlSearch->setEnabled(value);
}

void TfrmVirtualFileList::btnSearchClick() {
    if (OnSearch)
        OnSearch(this, edtFileMask->text().toStdString(), edtFindText->text().toStdString(), fSearchFolder);
}

// ---- Filters --------------------------------------------------------------------------

bool TfrmVirtualFileList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == edtFileMask || watched == edtFindText) {
        if (!IsEnterKey(key))
            return false;
        btnSearchClick();
        return true;
    }
    if (watched == edtInclude || watched == edtExclude) {
        FilterTimer->stop();
        if (IsEnterKey(key)) {
            ApplyFilter();
            return true;
        }
        FilterTimer->start();
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmVirtualFileList::ApplyFilter() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    fModel->SetFilter(MakeFileNameFilter(edtInclude->text().toStdString(), edtExclude->text().toStdString()));
    QGuiApplication::restoreOverrideCursor();
}

// ---- Sorting --------------------------------------------------------------------------

void TfrmVirtualFileList::FileTreeViewHeaderClick(int column) {
    if (column < 0 || column >= kFileListColumnCount)
        return;
    const bool ascending = column == fModel->GetSortColumn() ? !fModel->GetSortAscending()
                                                             : GetFileListColumn(column).AscendingFirst;
    fModel->Sort(column, ascending);
    fView->SetSortIndicator(column, ascending);
    if (fSelectedNode.isValid())
        FileTreeView->scrollTo(fSelectedNode, QAbstractItemView::PositionAtCenter);
}

// ---- Deleting -------------------------------------------------------------------------

void TfrmVirtualFileList::DeleteSelected(bool allowUndo) {
    if (fDeletion.IsPending())
        return;
    const std::vector<QModelIndex> rows = fView->SelectedRowsInOrder();
    if (rows.empty())
        return;
    const TFileListRowsPtr list = fModel->GetRows();
    const int32_t generation = fFilesGeneration;
    auto rowIds = std::make_shared<std::vector<uint32_t>>();
    auto deleted = std::make_shared<std::vector<uint32_t>>();
    TResultDeletionPlan plan;
    plan.AllowUndo = allowUndo;
    for (const QModelIndex& index : rows) {
        const uint32_t rowId = fModel->RowIdOf(index);
        if (!EnsureWin32ActionsSafe(list->Row(rowId).Win32ActionsSafe(), WindowHandleOf(this)))
            return;
        plan.Items.push_back(
            {list->FullPath(rowId), list->Row(rowId).IsFolder(), list->PotentialReclaimableSize(rowId)});
        rowIds->push_back(rowId);
    }
    // The list is the one of the question, and holds every row.
    plan.IsStillCurrent = [this, generation, rowIds] {
        return generation == fFilesGeneration &&
               std::all_of(rowIds->begin(), rowIds->end(),
                           [this](uint32_t id) { return fModel->ContainsRowId(id); });
    };
    plan.Reconcile = [paths = plan.Items, rowIds, deleted](const std::unordered_set<std::string>& gone) {
        for (size_t i = 0; i < paths.size(); ++i)
            if (gone.count(paths[i].Path))
                deleted->push_back((*rowIds)[i]);
    };
    plan.Apply = [this, deleted] {
        fSelectedNode = QPersistentModelIndex();
        fCurrentNode = QPersistentModelIndex();
        fModel->RemoveRowIds(*deleted);
    };
    fDeletion.Start(std::move(plan));
}

} // namespace bh
