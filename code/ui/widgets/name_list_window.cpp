/*
 * Shows one window with one tree view for three uses: scan errors, a file review and a deletion
 * review, with the current one kept in fUse. Each Show call resets the model and its rows; review
 * rows are then sorted and selected. Code that changes the selection sets fUpdatingSelection
 * around it, so that SelectionChanged adjusts the totals in fSelection for the user's changes
 * alone. Sorting the deletion review, looking at the disk and moving to the Trash end in messages
 * or callbacks that check whether the window still exists, and closing waits while a sort or a
 * move is pending.
 */
#include "ui/widgets/name_list_window.h"

#include "fileops/delete_files_async.h"
#include "foundation/diagnostic_log.h"
#include "foundation/display_time.h"
#include "foundation/file_operation.h"
#include "foundation/shell_actions.h"
#include "foundation/size_format.h"
#include "platform/desktop_shell.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/text.h"
#include "scan/indexed_folder.h"
#include "ui/delete_confirmation.h"
#include "ui/scan_error_text.h"
#include "ui/widgets/deletion_run.h"
#include "ui/widgets/error_details_dialog.h"
#include "ui/widgets/name_list_model.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/shell_context_menu.h"
#include "ui/widgets/theme_helpers.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cassert>
#include <unordered_set>

namespace bh {

namespace {

// Private messages of the window.
constexpr uint32_t kMsgRefreshSelection = 0x8000 + 1;
// Posted once for a burst of selection changes; see QueueSelectionUpdate.
constexpr uint32_t kMsgSelectionChanged = 0x8000 + 2;
// Its WParam carries the generation of the sort, by which CompleteReviewSort tells an outdated
// answer.
constexpr uint32_t kMsgSortFinished = 0x8000 + 3;

constexpr const char* kMoveTitle = "Move files to Trash";
// Indexed by the review column constants, so both must keep the same order. UpdateSortIndicators
// builds a caption from here each time, which keeps arrows from piling up.
const char* const kReviewCaptions[kReviewColumnCount] = {"Name", "Folder", "Allocated", "Modified"};

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString DisplayText(const std::string& name) {
    return FromUtf8(ToDisplayName(name));
}

// Merges (first, last) row intervals that overlap or touch.
std::vector<std::pair<int, int>> MergeIntervals(std::vector<std::pair<int, int>> intervals) {
    // Once sorted by first row, an interval can join only the last merged one. From (5, 7), (0,
    // 2), (3, 4) the order becomes (0, 2), (3, 4), (5, 7); 3 touches 2 and 5 touches 4, which
    // leaves (0, 7).
    std::sort(intervals.begin(), intervals.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& interval : intervals) {
        // The larger end wins because an interval may lie inside the one before: (0, 9) followed
        // by (2, 3) stays (0, 9).
        if (!merged.empty() && interval.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, interval.second);
        else
            merged.push_back(interval);
    }
    return merged;
}

// Turns a Qt selection into sorted row intervals without overlap. A selection can hold several
// ranges over the same rows, and merging them keeps a row from being counted or priced twice.
std::vector<std::pair<int, int>> IntervalsOf(const QItemSelection& selection, int rowCount) {
    std::vector<std::pair<int, int>> intervals;
    for (const QItemSelectionRange& range : selection) {
        // Clamping to the current rows lets callers index their row data by the result. With 10
        // rows a range (8, 12) becomes (8, 9), and (11, 12) is dropped.
        int first = std::max(range.top(), 0);
        int last = std::min(range.bottom(), rowCount - 1);
        if (first <= last)
            intervals.emplace_back(first, last);
    }
    return MergeIntervals(std::move(intervals));
}

// The intervals of sorted, distinct rows.
std::vector<std::pair<int, int>> IntervalsOfRows(const std::vector<int32_t>& rows) {
    std::vector<std::pair<int, int>> intervals;
    for (int32_t row : rows) {
        // Rows 1, 2, 3, 7 become (1, 3) and (7, 7).
        if (!intervals.empty() && row == intervals.back().second + 1)
            intervals.back().second = row;
        else
            intervals.emplace_back(row, row);
    }
    return intervals;
}

} // namespace

// Fills just the functions the caller left empty, so one service can be replaced and the others
// kept. After this the four can be called without a test; AfterVerification gets no default and is
// tested where it is used.
void TNameListServices::FillDefaults() {
    if (!ShowErrorDetails)
        ShowErrorDetails = [](QWidget* owner, const std::string& caption, const std::string& summary,
                              const std::string& details) {
            // The qualifier is needed: inside this member function the plain name finds the member
            // being assigned, not the free function.
            bh::ShowErrorDetails(owner, caption, summary, details);
        };
    if (!ShowContextMenu)
        ShowContextMenu = [](const std::vector<std::string>& paths, bool oneFile, const QPoint& position,
                             QWidget* owner, QMenu* popupMenu, const TShellMenuDeletion& deletion) {
            ShowShellContextMenu(paths, oneFile, position, owner, popupMenu, deletion);
        };
    if (!ShowInFileManager)
        ShowInFileManager = ShowInFileManagerUnawaited;
    if (!FileIcon)
        FileIcon = [](const std::string&) {
            return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        };
}

TdlgNameList::TdlgNameList(QWidget* owner, TNameListServices services)
    : TThemedForm(owner,
                  Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      fServices(std::move(services)), fSelf(std::make_shared<TdlgNameList*>(this)),
      fMessages([this](const TMessage& message) { HandleMessage(message); }) {
    // Comes before the controls, because RowIcon calls FileIcon without testing it as soon as a
    // review row is painted.
    fServices.FillDefaults();
    CreateControls();
}

TdlgNameList::~TdlgNameList() {
    // Set first, since HandleMessage and the callbacks of running work test it before they touch
    // the window.
    fDestroying = true;
    // The view still asks for rows while the base classes take the window down.
    fModel->SetCellText(nullptr);
    fModel->SetRowIcon(nullptr);
    fFileListView->viewport()->removeEventFilter(this);
    fFileListView->removeEventFilter(this);
    // Work still running keeps its context; it finds the window gone.
    if (fSortContext)
        fSortContext->Cancel();
    // Callbacks hold this pointer weakly, so a lock() after this point yields null and they leave
    // the window alone.
    fSelf.reset();
}

// Builds one set of controls for all three uses. The cell and icon functions look at fUse on each
// call, so changing from one list to another needs no new connections, just other rows and another
// model reset.
void TdlgNameList::CreateControls() {
    setWindowTitle(QStringLiteral("Files"));
    resize(704, 376);
    setModal(false);

    fModel = new TNameListModel(this);
    fModel->SetCellText([this](int row, int column) {
        return fUse == TNameListUse::nuErrorList ? ErrorCellText(row, column) : ReviewCellText(row, column);
    });
    // An error may be longer than its column: the whole of it shows as its tooltip.
    fModel->SetCellToolTip([this](int row, int column) {
        return fUse == TNameListUse::nuErrorList ? ErrorCellText(row, column) : QString();
    });
    fModel->SetRowIcon([this](int row) { return RowIcon(row); });

    fFileListView = new QTreeView(this);
    fFileListView->setObjectName(QStringLiteral("FileListView"));
    fFileListView->setModel(fModel);
    fFileListView->setRootIsDecorated(false);
    fFileListView->setItemsExpandable(false);
    // Lets the view measure one row and take that height for the others, which matters in long
    // lists.
    fFileListView->setUniformRowHeights(true);
    fFileListView->setAllColumnsShowFocus(true);
    fFileListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    fFileListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Eliding in the middle keeps both the start and the end of a long path readable.
    fFileListView->setTextElideMode(Qt::ElideMiddle);
    fFileListView->header()->setSectionsClickable(true);
    // The sort arrow is part of the caption text that UpdateSortIndicators sets, so the header's
    // own indicator stays off.
    fFileListView->header()->setSortIndicatorShown(false);
    fFileListView->header()->setStretchLastSection(false);
    // Right clicks arrive at the viewport, keys and focus changes at the view itself, hence a
    // filter on both.
    fFileListView->viewport()->installEventFilter(this);
    fFileListView->installEventFilter(this);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(fFileListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                SelectionChanged(selected, deselected);
            });
    connect(fFileListView, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { RowDoubleClicked(index.row()); });
    connect(fFileListView->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { ColumnClick(section); });

    fPnlReviewActions = new QWidget(this);
    fPnlReviewActions->setObjectName(QStringLiteral("pnlReviewActions"));
    fPnlReviewActions->setFixedHeight(48);
    auto* panelLayout = new QHBoxLayout(fPnlReviewActions);
    panelLayout->setContentsMargins(8, 8, 8, 8);
    panelLayout->setSpacing(8);
    fLblSelectionSummary = new QLabel(QStringLiteral("0 files selected"), fPnlReviewActions);
    fLblSelectionSummary->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fBtnSelectAll = new QPushButton(QStringLiteral("Select all"), fPnlReviewActions);
    fBtnSelectAll->setFixedSize(74, 32);
    fBtnClearSelection = new QPushButton(QStringLiteral("Select none"), fPnlReviewActions);
    fBtnClearSelection->setFixedSize(80, 32);
    fBtnDeleteSelected = new QPushButton(QStringLiteral("Move selected to Trash..."), fPnlReviewActions);
    fBtnDeleteSelected->setFixedSize(200, 32);
    // Push buttons in a dialog are auto-default, and Enter in the list would press one of them.
    for (QPushButton* button : {fBtnSelectAll, fBtnClearSelection, fBtnDeleteSelected})
        button->setAutoDefault(false);
    panelLayout->addWidget(fLblSelectionSummary, 1);
    panelLayout->addWidget(fBtnSelectAll);
    panelLayout->addWidget(fBtnClearSelection);
    panelLayout->addWidget(fBtnDeleteSelected);
    fPnlReviewActions->hide();
    connect(fBtnSelectAll, &QPushButton::clicked, this, [this] { SetAllSelected(true); });
    connect(fBtnClearSelection, &QPushButton::clicked, this, [this] { SetAllSelected(false); });
    connect(fBtnDeleteSelected, &QPushButton::clicked, this, [this] { btnDeleteSelectedClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fFileListView, 1);
    layout->addWidget(fPnlReviewActions);

    fMenuFileTreeView = new QMenu(this);
    QAction* open = fMenuFileTreeView->addAction(QStringLiteral("Open in File Manager"));
    open->setObjectName(QStringLiteral("mnuOpenInWindowsExplorer"));
    connect(open, &QAction::triggered, this, [this] { OpenInFileManagerClick(); });
    // Shown only for a single row the host's repository removal takes.
    fMoveRepositoryAction = fMenuFileTreeView->addAction(QStringLiteral("Move repository to Trash..."));
    fMoveRepositoryAction->setObjectName(QStringLiteral("mnuMoveRepositoryToTrash"));
    fMoveRepositoryAction->setVisible(false);
    connect(fMoveRepositoryAction, &QAction::triggered, this, [this] { MoveRepositoryToTrashClick(); });

    // Subtracting the centre of the window's own rectangle gives its top left corner. On an area
    // of 1920 by 1080 at the origin, (959, 539) less (351, 187) puts it at (608, 352). Without a
    // screen the window system places it.
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TdlgNameList::ApplyTheme() {
    TThemedForm::ApplyTheme();
    for (QPushButton* button : {fBtnSelectAll, fBtnClearSelection, fBtnDeleteSelected})
        ApplyButtonTheme(button);
}

// ---- The error list ----

void TdlgNameList::ShowErrorList(const std::vector<TScanError>& files,
                                 const std::vector<TApplicationErrorInfo>& applicationErrors) {
    // The window keeps a copy, because the rows refer to application errors by index and
    // RowDoubleClicked reads their details later.
    fApplicationErrors = applicationErrors;
    fUse = TNameListUse::nuErrorList;
    fPnlReviewActions->hide();
    // Until the model is reset, its row count and fErrorRows disagree. The flag keeps selection
    // signals in that time from reporting a path to the host.
    fUpdatingSelection = true;
    fFileListView->setSelectionMode(QAbstractItemView::SingleSelection);
    fErrorRows.clear();
    fReviewFileData.clear();
    std::vector<TScanError> sorted = files;
    std::sort(sorted.begin(), sorted.end(), [](const TScanError& a, const TScanError& b) {
        return CompareTextAscii(a.FileName, b.FileName) < 0;
    });
    // Scan errors come first, sorted by path, with -1 as their ApplicationError; application
    // errors follow in the order given and carry their index. Two scan errors and one application
    // error thus give -1, -1, 0. A marked row yields no path, so it is neither reported to the
    // host nor given a context menu.
    for (const TScanError& error : sorted)
        fErrorRows.push_back(
            {error.FileName,
             error.MessageText.empty() ? FormatScanErrorText(error.ErrorCode) : error.MessageText,
             !error.Win32ActionsSafe, -1});
    for (size_t i = 0; i < fApplicationErrors.size(); ++i)
        fErrorRows.push_back(
            {fApplicationErrors[i].Caption, fApplicationErrors[i].Summary, false, static_cast<int32_t>(i)});
    fModel->Reset({QStringLiteral("Path"), QStringLiteral("Error")}, static_cast<int>(fErrorRows.size()));
    fUpdatingSelection = false;
    // Set before ApplyColumnWidths, which reads this width and gives the path column what is left.
    fFileListView->header()->resizeSection(1, 240);
    const size_t errors = files.size() + fApplicationErrors.size();
    setWindowTitle(errors == 1 ? QStringLiteral("1 error") : QStringLiteral("%1 errors").arg(errors));
    fFileListView->setToolTip(fApplicationErrors.empty()
                                  ? QString()
                                  : QStringLiteral("Double-click a cleanup error to view full details."));
    ApplyColumnWidths();
    show();
}

// ---- Review lists ----

void TdlgNameList::BeginReviewList(const std::string& windowCaption, TNameListUse use) {
    // Brings the window to an empty review with its columns in place: former rows, sums, selection
    // and invalidation go. The caller then fills in its rows and ends with FinishReviewList, which
    // sets the row count, selects and shows.
    assert(use != TNameListUse::nuErrorList && "a review list is one of the two reviews");
    fUse = use;
    // The button panel belongs to the deletion review. The flag is also what makes
    // InvalidateReview act, so a file review is not closed by a new scan.
    fAllowDelete = use == TNameListUse::nuDeletionReview;
    fPnlReviewActions->setVisible(fAllowDelete);
    fUpdatingSelection = true;
    fFileListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWindowTitle(FromUtf8(windowCaption));
    fErrorRows.clear();
    fReviewFileData.clear();
    // A new vector instead of clearing the old one: the context of a sort or a move shares the old
    // one and may still read it.
    fDownloadReviewFiles = std::make_shared<std::vector<TDownloadReviewFile>>();
    fReviewFileIndexes.clear();
    fReviewAllocatedPrefix.Clear();
    fReviewTotalAllocatedSize = 0;
    fSelection = {};
    fReviewInvalidated = false;
    fFileListView->setToolTip(QString());
    QStringList captions;
    for (const char* caption : kReviewCaptions)
        captions << QString::fromLatin1(caption);
    // The header has no sections to size until the model has its columns, so the widths follow the
    // reset.
    fModel->Reset(captions, 0);
    fFileListView->header()->resizeSection(rcFolder, 240);
    fFileListView->header()->resizeSection(rcAllocated, 100);
    fFileListView->header()->resizeSection(rcModified, 130);
    ApplyColumnWidths();
    fUpdatingSelection = false;
}

// Copies what a row shows out of each entry, so the list keeps no pointers into the scanned tree
// once this returns. The modified values run parallel to files; a null entry gives no row but
// still uses up its position there.
void TdlgNameList::ShowFileList(const std::vector<const TIndexedFile*>& files,
                                const std::vector<int64_t>& modifiedValues, const std::string& windowCaption,
                                TReviewInitialSelection initialSelection) {
    BeginReviewList(windowCaption, TNameListUse::nuFileReview);
    fReviewFileData.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const TIndexedFile* entry = files[i];
        if (!entry)
            continue;
        TReviewFileValue value;
        value.Path = entry->GetFullPath();
        value.Name = std::string(entry->GetName());
        value.Folder = ExtractFileDir(value.Path);
        value.IsFolder = entry->IsFolder();
        value.AllocatedSize =
            value.IsFolder ? entry->AsFolder()->GetTotalAllocatedFolderSize() : entry->GetAllocatedSize();
        // A value of zero or less, or none at that position, falls back on the entry's last write
        // time. Three files with the values {0, 500} show their own time, 500, and their own time.
        value.Modified = i < modifiedValues.size() && modifiedValues[i] > 0
                             ? modifiedValues[i]
                             : static_cast<int64_t>(FileTimeTicks(entry->GetLastWriteTime()));
        fReviewTotalAllocatedSize += value.AllocatedSize;
        fReviewFileData.push_back(std::move(value));
    }
    FinishReviewList(initialSelection);
}

// Takes over the files and the order of the rows, where fileIndexes maps a row to a file. The
// total is used as it stands when all rows are selected, so it has to match the files listed.
void TdlgNameList::ShowFileList(std::vector<TDownloadReviewFile> files, std::vector<int32_t> fileIndexes,
                                int64_t totalAllocatedSize, const std::string& windowCaption) {
    BeginReviewList(windowCaption, TNameListUse::nuDeletionReview);
    *fDownloadReviewFiles = std::move(files);
    fReviewFileIndexes = std::move(fileIndexes);
    fReviewTotalAllocatedSize = totalAllocatedSize;
    FinishReviewList(risAll);
    // This first pass is called with sortIndexes false: it brings the running sums that price a
    // selection, and the view is not reset after it. The header already shows oldest first, so
    // fileIndexes has to arrive in that order.
    SortReviewFiles(rcModified, true, false);
}

void TdlgNameList::FinishReviewList(TReviewInitialSelection initialSelection) {
    const bool isDeletionReview = fUse == TNameListUse::nuDeletionReview;
    // SetRowCount resets the model and with it the selection; the totals are set further down,
    // with the initial selection.
    fUpdatingSelection = true;
    fModel->SetRowCount(isDeletionReview ? static_cast<int>(fReviewFileIndexes.size())
                                         : static_cast<int>(fReviewFileData.size()));
    fUpdatingSelection = false;
    // Only the arrow is set here for the deletion review; ShowFileList starts its background pass
    // after this returns.
    if (isDeletionReview) {
        fSortColumn = rcModified;
        fSortAscending = true;
        UpdateSortIndicators();
    } else if (initialSelection == risLargest) {
        SortReviewFiles(rcAllocated, false, true);
    } else {
        SortReviewFiles(rcModified, true, true);
    }
    // The choice goes by row position, so it must follow the sort: by date ascending the newest is
    // the last row and the oldest row 0, by size descending the largest is row 0. An empty list
    // passes -1 for the newest, which clears the selection.
    switch (initialSelection) {
    case risNewest:
        SelectSingleItem(GetRowCount() - 1);
        break;
    case risOldest:
    case risLargest:
        SelectSingleItem(0);
        break;
    case risAll:
        SetAllSelected(true);
        break;
    }
    show();
}

int TdlgNameList::GetRowCount() const {
    return fModel->rowCount();
}

// Gives a copy of a review row, or false with value untouched for the error list and for rows out
// of range. The deletion review goes from row to file index to file: with the indexes {4, 0, 2},
// row 1 shows file 0. Both steps are checked, because the view may ask while rows are being
// exchanged.
bool TdlgNameList::TryGetReviewFile(int row, TReviewFileValue& value) const {
    if (fUse == TNameListUse::nuErrorList || row < 0)
        return false;
    if (fUse == TNameListUse::nuDeletionReview) {
        if (static_cast<size_t>(row) >= fReviewFileIndexes.size())
            return false;
        const int32_t index = fReviewFileIndexes[static_cast<size_t>(row)];
        if (index < 0 || static_cast<size_t>(index) >= fDownloadReviewFiles->size())
            return false;
        const TDownloadReviewFile& file = (*fDownloadReviewFiles)[static_cast<size_t>(index)];
        value = {file.Path, file.Name, file.Folder, file.AllocatedSize, file.Modified, -2, false};
        return true;
    }
    if (static_cast<size_t>(row) >= fReviewFileData.size())
        return false;
    value = fReviewFileData[static_cast<size_t>(row)];
    return true;
}

// The same lookup as TryGetReviewFile without copying the strings, since IntervalsAllocatedSize
// may call it for many rows. A row out of range counts as 0.
int64_t TdlgNameList::RowAllocatedSize(int row) const {
    if (fUse == TNameListUse::nuDeletionReview) {
        if (row < 0 || static_cast<size_t>(row) >= fReviewFileIndexes.size())
            return 0;
        const int32_t index = fReviewFileIndexes[static_cast<size_t>(row)];
        return index >= 0 && static_cast<size_t>(index) < fDownloadReviewFiles->size()
                   ? (*fDownloadReviewFiles)[static_cast<size_t>(index)].AllocatedSize
                   : 0;
    }
    return row >= 0 && static_cast<size_t>(row) < fReviewFileData.size()
               ? fReviewFileData[static_cast<size_t>(row)].AllocatedSize
               : 0;
}

QString TdlgNameList::ErrorCellText(int row, int column) const {
    if (row < 0 || static_cast<size_t>(row) >= fErrorRows.size())
        return QString();
    const TErrorRow& item = fErrorRows[static_cast<size_t>(row)];
    return column == 0 ? DisplayText(item.Text) : FromUtf8(item.Error);
}

QString TdlgNameList::ReviewCellText(int row, int column) const {
    TReviewFileValue value;
    if (!TryGetReviewFile(row, value))
        return {};
    switch (column) {
    case rcName:
        return DisplayText(value.Name);
    case rcFolder:
        return DisplayText(value.Folder);
    case rcAllocated:
        return FromUtf8(FormatByteSize(value.AllocatedSize));
    default:
        return FromUtf8(FormatFileTimeForDisplay(FileTimeFromTicks(static_cast<uint64_t>(value.Modified))));
    }
}

// Asks the model instead of the rows, so the result is the text the view displays.
std::string TdlgNameList::CellText(int row, int column) const {
    return fModel->data(fModel->index(row, column), Qt::DisplayRole).toString().toStdString();
}

// In the error list a scan error gets the folder icon and an application error none. Review rows
// ask for an icon by path when the view paints them, so a long list does not fetch them in
// advance.
QIcon TdlgNameList::RowIcon(int row) {
    if (fUse == TNameListUse::nuErrorList) {
        if (row >= 0 && static_cast<size_t>(row) < fErrorRows.size() &&
            fErrorRows[static_cast<size_t>(row)].ApplicationError < 0)
            return style()->standardIcon(QStyle::SP_DirIcon);
        return {};
    }
    TReviewFileValue value;
    if (!TryGetReviewFile(row, value))
        return {};
    return value.IsFolder ? style()->standardIcon(QStyle::SP_DirIcon) : fServices.FileIcon(value.Path);
}

// Sets all captions and relies on SetCaption to pass over the unchanged ones. Going from Modified
// to Name touches two: one loses its arrow, the other gains it.
void TdlgNameList::UpdateSortIndicators() {
    if (fUse == TNameListUse::nuErrorList)
        return;
    for (int column = 0; column < kReviewColumnCount; ++column) {
        QString caption = QString::fromLatin1(kReviewCaptions[column]);
        if (column == fSortColumn)
            caption += fSortAscending ? QStringLiteral(" \u25B2") : QStringLiteral(" \u25BC");
        fModel->SetCaption(column, caption);
    }
}

void TdlgNameList::ColumnClick(int column) {
    if (fUse == TNameListUse::nuErrorList || column < 0 || column >= kReviewColumnCount)
        return;
    // A second click on the sorted column turns the order round; a different column begins in its
    // own usual direction.
    const bool ascending = column == fSortColumn ? !fSortAscending : ReviewColumnStartsAscending(column);
    SortReviewFiles(column, ascending, true);
}

// Sorts the file review on the spot. For the deletion review it hands a copy of the row order to
// the thread pool and locks the list; CompleteReviewSort takes the result in when kMsgSortFinished
// arrives. With sortIndexes false the row order is not to be changed.
void TdlgNameList::SortReviewFiles(int32_t column, bool ascending, bool sortIndexes) {
    if (fUse == TNameListUse::nuErrorList)
        return;
    if (fUse != TNameListUse::nuDeletionReview) {
        // The file review list sorts at once; the same rows stay selected.
        fSortColumn = column;
        fSortAscending = ascending;
        // Row numbers change in the sort, so the selection is remembered by path and looked up
        // again afterwards. The rows read here are limited by the model's row count, which
        // therefore has to match fReviewFileData before the sort; FinishReviewList sees to that.
        std::unordered_set<std::string> selected;
        for (const auto& [first, last] : SelectedRowIntervals())
            for (int row = first; row <= last; ++row)
                selected.insert(fReviewFileData[static_cast<size_t>(row)].Path);
        std::sort(fReviewFileData.begin(), fReviewFileData.end(),
                  [column, ascending](const TReviewFileValue& a, const TReviewFileValue& b) {
                      return CompareReviewRows(a, b, column, ascending) < 0;
                  });
        std::vector<int32_t> rows;
        for (size_t row = 0; row < fReviewFileData.size(); ++row)
            if (selected.count(fReviewFileData[row].Path))
                rows.push_back(static_cast<int32_t>(row));
        fUpdatingSelection = true;
        // The count is the same, but the reset makes the view ask for its rows again. It also
        // drops the selection, which the next line restores; fSelection needs no change, as the
        // same files are selected.
        fModel->SetRowCount(static_cast<int>(fReviewFileData.size()));
        SelectRowIntervals(IntervalsOfRows(rows));
        fUpdatingSelection = false;
        UpdateSortIndicators();
        return;
    }
    // A request during a running sort is dropped before the column and direction are touched, so
    // these go on describing the running one.
    if (fSortPending)
        return;
    fSortColumn = column;
    fSortAscending = ascending;
    ++fSortGeneration;
    auto context = std::make_shared<TReviewSortContext>();
    // The file vector is shared, since a sort rearranges indexes and not files. The indexes are
    // copied, so the view can go on painting from fReviewFileIndexes meanwhile.
    context->Files = fDownloadReviewFiles;
    context->Indexes = fReviewFileIndexes;
    context->SortIndexes = sortIndexes;
    context->CaptureIdentity = !sortIndexes;
    const int rows = GetRowCount();
    // Whether all rows are selected comes from the selection itself, not from the running count.
    std::vector<std::pair<int, int>> intervals = SelectedRowIntervals();
    // Everything is selected when the merged intervals are a single one from the first to the last
    // row, (0, 9) for 10 rows. No list of indexes is then needed to restore it. The first pass
    // counts as all selected, as ShowFileList has just made it so.
    context->AllSelected =
        !sortIndexes || (rows > 0 && intervals.size() == 1 && intervals[0] == std::make_pair(0, rows - 1));
    if (!context->AllSelected)
        context->SelectedIndexes = GetSelectedFileIndexes();
    context->Column = column;
    context->Ascending = ascending;
    context->Generation = fSortGeneration;
    // Carries a reference to the message receiver and not the window, and posts, so that the
    // result is taken in on the UI thread.
    context->OnFinished = [receiver = fMessages.GetRef()](int32_t generation) {
        GetUiThread()->PostMessage(receiver, {kMsgSortFinished, static_cast<uint64_t>(generation), 0});
    };
    fSortContext = context;
    fSortPending = true;
    // Rows and selection must stay as the context captured them until the sort ends.
    fFileListView->setEnabled(false);
    fPnlReviewActions->setEnabled(false);
    fLblSelectionSummary->setText(sortIndexes ? QStringLiteral("Sorting files...")
                                              : QStringLiteral("Preparing files..."));
    // Registered before the start, because EndReviewSort releases it however the sort ends. If the
    // task cannot be started, the catch below runs that same ending, or the list would stay
    // disabled and closing would wait for good.
    context->RegisterPendingOperation();
    try {
        fSortTask = TThreadPool::Default().Run([context] { context->Execute(); });
    } catch (...) {
        EndReviewSort();
        throw;
    }
}

// Undoes what SortReviewFiles locked, for a finished, failed or cancelled sort alike. The button
// panel stays disabled if the review was invalidated in the meantime, and the summary replaces the
// text about sorting.
void TdlgNameList::EndReviewSort() {
    fSortPending = false;
    fFileListView->setEnabled(true);
    fPnlReviewActions->setEnabled(!fReviewInvalidated);
    if (fSortContext)
        fSortContext->ReleasePendingOperation();
    fSortContext = nullptr;
    fSortTask = nullptr;
    UpdateSelectionSummary();
}

void TdlgNameList::CompleteReviewSort(int32_t generation) {
    // This copy keeps the context alive: EndReviewSort clears fSortContext, but the error message
    // is read after it. A message whose generation is not that of the current sort is ignored.
    TReviewSortContextPtr context = fSortContext;
    if (!fSortPending || !context || context->Generation < 0 || generation != context->Generation)
        return;
    // After an error or a cancellation the old order and the old sums stay, and they still belong
    // together.
    if (context->ErrorMessage.empty() && !context->WasCancelled) {
        fReviewFileIndexes = context->Indexes;
        fReviewAllocatedPrefix = TAllocatedPrefix(context->AllocatedPrefix);
        // After the first pass rows and selection are as they were, so taking over the sums is
        // enough.
        if (context->SortIndexes) {
            fUpdatingSelection = true;
            fModel->SetRowCount(static_cast<int>(fReviewFileIndexes.size()));
            if (context->AllSelected) {
                SelectRowIntervals({{0, GetRowCount() - 1}});
            } else {
                // Marks the selected files by index, then walks the new order once. With files 4
                // and 2 selected and the new order {2, 0, 4}, rows 0 and 2 are selected. This
                // keeps the work in proportion to the rows, however many are selected.
                std::vector<char> selected(fDownloadReviewFiles->size(), 0);
                for (int32_t index : context->SelectedIndexes)
                    selected[static_cast<size_t>(index)] = 1;
                std::vector<int32_t> rows;
                for (size_t row = 0; row < fReviewFileIndexes.size(); ++row)
                    if (selected[static_cast<size_t>(fReviewFileIndexes[row])])
                        rows.push_back(static_cast<int32_t>(row));
                SelectRowIntervals(IntervalsOfRows(rows));
            }
            fUpdatingSelection = false;
            UpdateSortIndicators();
        }
    }
    // Ended before any message box, so the window is not left disabled behind it.
    EndReviewSort();
    if (!context->ErrorMessage.empty()) {
        ShowOwnedMessageBox(this, fReviewSubject,
                            "Could not sort the review list.\r\n\r\n" + context->ErrorMessage, mbiWarning);
        // After a failed first pass there are no sums that fit the rows and no selection could be
        // priced, so the review closes. A later sort that fails leaves the sums of the former
        // order, which fit, and the review stays open.
        if (!fReviewAllocatedPrefix.FitsRows(fReviewFileIndexes.size())) {
            close();
            return;
        }
    }
    // Carries out a close that DeferClose put off during the sort.
    if (fClosePending) {
        fClosePending = false;
        close();
    }
}

// ---- Selection ----

std::vector<std::pair<int, int>> TdlgNameList::SelectedRowIntervals() const {
    return IntervalsOf(fFileListView->selectionModel()->selection(), GetRowCount());
}

// Lists the paths in row order. In the error list application errors and marked rows give none, so
// the result can be empty although a row is selected.
std::vector<std::string> TdlgNameList::SelectedPaths() const {
    std::vector<std::string> paths;
    for (const auto& [first, last] : SelectedRowIntervals())
        for (int row = first; row <= last; ++row) {
            if (fUse != TNameListUse::nuErrorList) {
                TReviewFileValue value;
                if (TryGetReviewFile(row, value))
                    paths.push_back(value.Path);
            } else {
                const TErrorRow& item = fErrorRows[static_cast<size_t>(row)];
                if (item.ApplicationError < 0 && !item.Marked)
                    paths.push_back(item.Text);
            }
        }
    return paths;
}

// Gives positions in fDownloadReviewFiles and not row numbers. These stay valid through a sort or
// a removal, because both change the index list and leave the files where they are.
std::vector<int32_t> TdlgNameList::GetSelectedFileIndexes() const {
    std::vector<int32_t> indexes;
    if (fUse != TNameListUse::nuDeletionReview)
        return indexes;
    for (const auto& [first, last] : SelectedRowIntervals())
        for (int row = first; row <= last; ++row) {
            if (static_cast<size_t>(row) >= fReviewFileIndexes.size())
                continue;
            const int32_t index = fReviewFileIndexes[static_cast<size_t>(row)];
            if (index >= 0 && static_cast<size_t>(index) < fDownloadReviewFiles->size())
                indexes.push_back(index);
        }
    return indexes;
}

// With running sums that fit the rows an interval costs one lookup, whatever its length: sizes 10,
// 20, 30 have the sums 0, 10, 30, 60, so rows 1 to 2 take 60 - 10 = 50. Otherwise the rows are
// added one by one, as in the file review.
int64_t TdlgNameList::IntervalsAllocatedSize(const std::vector<std::pair<int, int>>& intervals) const {
    int64_t size = 0;
    const bool prefix = (fUse == TNameListUse::nuDeletionReview) &&
                        fReviewAllocatedPrefix.FitsRows(static_cast<size_t>(GetRowCount()));
    for (const auto& [first, last] : intervals) {
        if (prefix) {
            size += fReviewAllocatedPrefix.RangeSize(static_cast<size_t>(first), static_cast<size_t>(last));
            continue;
        }
        for (int row = first; row <= last; ++row)
            size += RowAllocatedSize(row);
    }
    return size;
}

// Replaces the view's selection by whole rows and leaves fSelection to the caller. It restores the
// former state of the flag instead of clearing it, so it can be called where the flag is already
// set. An interval such as (0, -1), which an empty list produces, is skipped.
void TdlgNameList::SelectRowIntervals(const std::vector<std::pair<int, int>>& intervals) {
    const bool updating = fUpdatingSelection;
    fUpdatingSelection = true;
    QItemSelection selection;
    const int lastColumn = std::max(fModel->columnCount() - 1, 0);
    for (const auto& [first, last] : intervals)
        if (first <= last && first >= 0)
            selection.select(fModel->index(first, 0), fModel->index(last, lastColumn));
    // One call for all intervals, so the view handles one change even if many separate rows are
    // selected.
    fFileListView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    fUpdatingSelection = updating;
}

// Adjusts the totals by what was added and removed, so the cost follows the change and not the
// size of the whole selection. In the error list it reports the picked path to the host instead.
void TdlgNameList::SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (fUpdatingSelection)
        return;
    if (fUse == TNameListUse::nuErrorList) {
        // The error list is single-select: an unmarked scan-error row is picked.
        const QModelIndexList rows = fFileListView->selectionModel()->selectedRows();
        if (rows.size() != 1 || !fOnSelectFile)
            return;
        const size_t row = static_cast<size_t>(rows.front().row());
        if (row < fErrorRows.size() && fErrorRows[row].ApplicationError < 0 && !fErrorRows[row].Marked)
            fOnSelectFile(fErrorRows[row].Text);
        return;
    }
    const int rows = GetRowCount();
    // In the deletion review a range is priced by the running sums only.
    if (fUse == TNameListUse::nuDeletionReview && !fReviewAllocatedPrefix.FitsRows(static_cast<size_t>(rows)))
        return;
    // With 3 files selected, adding rows 5 to 9 adds 9 - 5 + 1 = 5 and their size, which makes 8.
    for (const auto& [first, last] : IntervalsOf(selected, rows))
        fSelection.Add(last - first + 1, IntervalsAllocatedSize({{first, last}}));
    for (const auto& [first, last] : IntervalsOf(deselected, rows))
        fSelection.Subtract(last - first + 1, IntervalsAllocatedSize({{first, last}}));
    QueueSelectionUpdate();
}

// Several changes before the message is handled share one update. The flag takes the result of the
// posting, so if that fails the next change tries again.
void TdlgNameList::QueueSelectionUpdate() {
    if (fSelectionUpdatePosted)
        return;
    fSelectionUpdatePosted = GetUiThread()->PostMessage(fMessages.GetRef(), {kMsgSelectionChanged, 0, 0});
}

void TdlgNameList::SelectionUpdated() {
    // Cleared before the host is called, so a selection change made from within that call can post
    // its own update.
    fSelectionUpdatePosted = false;
    UpdateSelectionSummary();
    if (fSelection.Count != 1 || !fOnSelectFile)
        return;
    std::vector<std::pair<int, int>> intervals = SelectedRowIntervals();
    TReviewFileValue value;
    if (!intervals.empty() && TryGetReviewFile(intervals.front().first, value))
        fOnSelectFile(value.Path);
}

// Sets the totals itself, as the flag holds SelectionChanged back. Selecting all takes the known
// total size and need not add up the rows.
void TdlgNameList::SetAllSelected(bool selected) {
    const int rows = GetRowCount();
    fUpdatingSelection = true;
    if (selected && rows > 0) {
        SelectRowIntervals({{0, rows - 1}});
        // NoUpdate moves the current row for the keyboard and leaves the selection as it is.
        fFileListView->selectionModel()->setCurrentIndex(fModel->index(0, 0), QItemSelectionModel::NoUpdate);
    } else {
        fFileListView->selectionModel()->clearSelection();
    }
    fUpdatingSelection = false;
    if (selected)
        fSelection = {rows, fReviewTotalAllocatedSize};
    else
        fSelection = {};
    UpdateSelectionSummary();
}

void TdlgNameList::SelectSingleItem(int row) {
    // Covers -1, which FinishReviewList passes for the newest file of an empty list.
    if (row < 0 || row >= GetRowCount()) {
        SetAllSelected(false);
        return;
    }
    fUpdatingSelection = true;
    SelectRowIntervals({{row, row}});
    const QModelIndex index = fModel->index(row, 0);
    fFileListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    fFileListView->scrollTo(index, QAbstractItemView::EnsureVisible);
    fUpdatingSelection = false;
    TReviewFileValue value;
    fSelection = TryGetReviewFile(row, value) ? TReviewSelectionTotals{1, value.AllocatedSize}
                                              : TReviewSelectionTotals{};
    // Called directly and not posted, so the summary and the host know the file before this
    // returns.
    SelectionUpdated();
}

// The state of the delete button is decided here, so whoever changes the totals, fAllowDelete or
// fDeleteOperationPending has to call this afterwards. The notice of an invalidated review takes
// precedence over the totals.
void TdlgNameList::UpdateSelectionSummary() {
    if (fUse == TNameListUse::nuErrorList)
        return;
    if (fReviewInvalidated) {
        fLblSelectionSummary->setText(FromUtf8("This review is no longer current. Close it and reopen " +
                                               fReviewSubject + " review after the scan finishes."));
        fBtnDeleteSelected->setEnabled(false);
        return;
    }
    fLblSelectionSummary->setText(FromUtf8(FormatCount(fSelection.Count) + " of " +
                                           FormatCount(GetRowCount()) + " selected (" +
                                           FormatByteSize(fSelection.AllocatedSize) + ")"));
    fBtnDeleteSelected->setEnabled(fAllowDelete && fSelection.Count >= 1 && !fDeleteOperationPending);
}

// Called for focus and activation changes, which often come together; the flag turns them into one
// repaint.
void TdlgNameList::QueueSelectionRefresh() {
    if (fUse == TNameListUse::nuErrorList || fSelectionRefreshPosted)
        return;
    fSelectionRefreshPosted = GetUiThread()->PostMessage(fMessages.GetRef(), {kMsgRefreshSelection, 0, 0});
}

void TdlgNameList::RefreshSelectionDisplay() {
    fSelectionRefreshPosted = false;
    fModel->RefreshRows();
    fFileListView->viewport()->repaint();
}

void TdlgNameList::HandleMessage(const TMessage& message) {
    // A message posted earlier can still arrive while the window is being taken down.
    if (fDestroying)
        return;
    if (message.Msg == kMsgRefreshSelection)
        RefreshSelectionDisplay();
    else if (message.Msg == kMsgSelectionChanged)
        SelectionUpdated();
    else if (message.Msg == kMsgSortFinished)
        CompleteReviewSort(static_cast<int32_t>(message.WParam));
}

// ---- Mouse and menu ----

void TdlgNameList::RowDoubleClicked(int row) {
    // Details exist for application errors alone. A scan error row holds -1 and ends at the next
    // test.
    if (fUse != TNameListUse::nuErrorList || row < 0 || static_cast<size_t>(row) >= fErrorRows.size())
        return;
    const int32_t error = fErrorRows[static_cast<size_t>(row)].ApplicationError;
    if (error < 0 || static_cast<size_t>(error) >= fApplicationErrors.size())
        return;
    const TApplicationErrorInfo& info = fApplicationErrors[static_cast<size_t>(error)];
    fServices.ShowErrorDetails(this, info.Caption, info.Summary, info.Details);
}

// A right click on a selected row acts on the whole selection, on another row it selects that one
// first. The paths of a review then go through the disk check, and the menu opens from its
// callback with those still there.
void TdlgNameList::RowRightClicked(int row, const QPoint& globalPosition) {
    if (row < 0 || row >= GetRowCount())
        return;
    if (fUse == TNameListUse::nuErrorList) {
        const TErrorRow& item = fErrorRows[static_cast<size_t>(row)];
        if (item.ApplicationError >= 0 || item.Marked)
            return;
    }
    if (!fFileListView->selectionModel()->isRowSelected(row, {})) {
        fUpdatingSelection = true;
        SelectRowIntervals({{row, row}});
        fFileListView->selectionModel()->setCurrentIndex(fModel->index(row, 0),
                                                         QItemSelectionModel::NoUpdate);
        fUpdatingSelection = false;
        if (fUse != TNameListUse::nuErrorList) {
            // The flag held SelectionChanged back, so the totals are set by hand.
            fSelection = {1, RowAllocatedSize(row)};
            UpdateSelectionSummary();
        }
    }
    std::vector<std::string> paths = SelectedPaths();
    if (paths.empty())
        return;
    // The error list names folders as a scan could not read them: nothing to look at.
    if (fUse == TNameListUse::nuErrorList) {
        ShowContextMenu(globalPosition, paths);
        return;
    }
    fDiskWait.KeepOnDisk(fReviewCommands.CheckOnDisk, paths,
                         [this, globalPosition](const std::vector<std::string>& kept) {
                             ShowContextMenu(globalPosition, kept);
                         });
}

// Reads the selection again, because it may have changed since the paths were sent to the disk
// check. What counts is both selected now and in kept: with a, b, c selected and a, c kept, the
// menu gets a and c in row order.
void TdlgNameList::ShowContextMenu(const QPoint& globalPosition, const std::vector<std::string>& kept) {
    if (kept.empty())
        return;
    std::vector<std::string> paths = kept;
    bool oneFile = false;
    if (fUse != TNameListUse::nuErrorList) {
        // The rows of the others leave the selection (and the list, once the
        // tree read their folders again).
        const std::unordered_set<std::string> onDisk(kept.begin(), kept.end());
        std::vector<int32_t> rows;
        paths.clear();
        for (const auto& [first, last] : SelectedRowIntervals())
            for (int row = first; row <= last; ++row)
                if (TReviewFileValue value; TryGetReviewFile(row, value) && onDisk.contains(value.Path)) {
                    rows.push_back(row);
                    paths.push_back(value.Path);
                    // Holds the answer for the last row taken, which is why the call below uses it
                    // only together with a single path.
                    oneFile = !value.IsFolder;
                }
        if (paths.empty())
            return;
        if (paths.size() != SelectedPaths().size()) {
            fUpdatingSelection = true;
            SelectRowIntervals(IntervalsOfRows(rows));
            fUpdatingSelection = false;
            UpdateSelectionSummary();
        }
    }
    // Only the file review list acts on its rows: the error list names
    // folders of a scan, the deletion review has its own button.
    const bool acts = fUse == TNameListUse::nuFileReview;
    const TReviewListCommands& commands = fReviewCommands;
    // The action is one object shared by all menus, so its visibility is set anew each time. The
    // question to the host stands last, after the tests that both functions are set and that there
    // is exactly one path.
    fMoveRepositoryAction->setVisible(acts && paths.size() == 1 && commands.OffersRepositoryRemoval &&
                                      commands.MoveRepositoryToTrash &&
                                      commands.OffersRepositoryRemoval(paths.front()));
    TShellMenuDeletion deletion;
    if (acts && commands.MoveToTrash)
        deletion.MoveToTrash = [this] { MoveSelectedToTrashClick(); };
    if (acts && commands.DeletePermanently)
        deletion.DeletePermanently = [this] { DeleteSelectedPermanentlyClick(); };
    fServices.ShowContextMenu(paths, oneFile && paths.size() == 1, globalPosition, fFileListView,
                              fMenuFileTreeView, deletion);
}

// Reached from the menu and from the Delete key, so it checks the use, the command and the
// selection itself. The callback has its own copy of the paths: a selection changed during the
// disk check does not change what goes.
void TdlgNameList::MoveSelectedToTrashClick() {
    std::vector<std::string> paths = SelectedPaths();
    if (fUse != TNameListUse::nuFileReview || !fReviewCommands.MoveToTrash || paths.empty())
        return;
    fDiskWait.WhenOnDisk(fReviewCommands.CheckOnDisk, paths,
                         [this, paths] { fReviewCommands.MoveToTrash(paths, DropGoneRowsWhenEnded()); });
}

// The counterpart for Shift+Delete and the menu, with the same checks and the same copied paths.
void TdlgNameList::DeleteSelectedPermanentlyClick() {
    std::vector<std::string> paths = SelectedPaths();
    if (fUse != TNameListUse::nuFileReview || !fReviewCommands.DeletePermanently || paths.empty())
        return;
    fDiskWait.WhenOnDisk(fReviewCommands.CheckOnDisk, paths, [this, paths] {
        fReviewCommands.DeletePermanently(paths, DropGoneRowsWhenEnded());
    });
}

void TdlgNameList::MoveRepositoryToTrashClick() {
    std::vector<std::string> paths = SelectedPaths();
    const TReviewListCommands& commands = fReviewCommands;
    // The host is asked again, as its answer may have changed while the menu was open.
    if (fUse != TNameListUse::nuFileReview || paths.size() != 1 || !commands.OffersRepositoryRemoval ||
        !commands.MoveRepositoryToTrash || !commands.OffersRepositoryRemoval(paths.front()))
        return;
    fDiskWait.WhenOnDisk(commands.CheckOnDisk, paths, [this, path = paths.front()] {
        fReviewCommands.MoveRepositoryToTrash(path, DropGoneRowsWhenEnded());
    });
}

// A command may end long after the window has closed. The callback holds fSelf weakly and does
// nothing if the window is gone or going.
TReviewListCommands::TEnded TdlgNameList::DropGoneRowsWhenEnded() {
    std::weak_ptr<TdlgNameList*> self = fSelf;
    return [self] {
        if (auto window = self.lock(); window && !(*window)->fDestroying)
            (*window)->DropGoneRows();
    };
}

void TdlgNameList::DropGoneRows() {
    if (fUse != TNameListUse::nuFileReview)
        return;
    // The disk says what went, whatever the command reported; a row that
    // cannot be checked stays. The disk is asked off the UI thread, a mount
    // at a time, so that one that does not answer holds up only its rows.
    std::vector<std::string> paths;
    for (const TReviewFileValue& row : fReviewFileData)
        paths.push_back(row.Path);
    // Gives one mount point per path. Duplicates are taken out after sorting, since unique removes
    // neighbours only, so each mount is looked at once.
    std::vector<std::string> mounts = MountPointsHoldingResolvedPaths(paths);
    std::sort(mounts.begin(), mounts.end());
    mounts.erase(std::unique(mounts.begin(), mounts.end()), mounts.end());
    for (const std::string& mount : mounts) {
        // An entry in the map means a look at that mount is running. It may already have passed a
        // path that has gone since, so the entry is set to true and the look is repeated when it
        // ends.
        if (auto pending = fGoneRowLooksPending.find(mount); pending != fGoneRowLooksPending.end())
            pending->second = true;
        else
            LookForGoneRows(mount);
    }
}

// Works from the rows present now, not from a list handed in, so a repeated look leaves out what
// the former one removed.
void TdlgNameList::LookForGoneRows(const std::string& mount) {
    std::vector<std::string> paths;
    for (const TReviewFileValue& row : fReviewFileData)
        paths.push_back(row.Path);
    const std::vector<std::string> mounts = MountPointsHoldingResolvedPaths(paths);
    std::vector<std::string> onMount;
    // Relies on the mount points coming back in the order of the paths.
    for (size_t i = 0; i < paths.size(); ++i)
        if (mounts[i] == mount)
            onMount.push_back(paths[i]);
    if (onMount.empty())
        return;
    // Set only when there is something to look at, because the entry is taken out by the end of
    // the look started below.
    fGoneRowLooksPending[mount] = false;
    // The first function works on its own copy of the paths and does not touch the window; the
    // second takes the rows out.
    fGoneRowLooks.Start(
        [onMount] {
            std::vector<std::string> gone;
            for (const std::string& path : onMount)
                if (IsEntryGone(path))
                    gone.push_back(path);
            return gone;
        },
        [this, mount](const std::vector<std::string>& gone) {
            // The request for another look is read before the entry is erased, since the
            // repetition further down sets a new one. If the rows of this mount are all gone by
            // then, that call returns at once.
            const bool again = fGoneRowLooksPending[mount];
            fGoneRowLooksPending.erase(mount);
            if (fDestroying)
                return;
            if (!gone.empty()) {
                const std::unordered_set<std::string> goneSet(gone.begin(), gone.end());
                TakeOutReviewRows(
                    [&goneSet](const TReviewFileValue& row) { return goneSet.count(row.Path) > 0; });
            }
            if (again)
                LookForGoneRows(mount);
        },
        {.Device = mount, .Key = {}});
}

void TdlgNameList::DropRowsLeftTree(const TTreeDepartureCheck& check) {
    if (fDestroying)
        return;
    // The row's folder is tested first, and HasLeft is asked only for rows whose folder passes.
    if (fUse == TNameListUse::nuFileReview)
        TakeOutReviewRows([&check](const TReviewFileValue& row) {
            return check.MayHaveLeft(row.Folder) && check.HasLeft(row.Path, row.IsFolder);
        });
    else if (fUse == TNameListUse::nuDeletionReview)
        TakeOutDeletionReviewRows(check);
}

// Removes the rows the predicate names, counts the totals afresh and restores the selection by
// path. If a, b, c lose a while b and c are selected, rows 0 and 1 are selected afterwards. The
// selected paths are collected before the removal, while row numbers still match the view.
void TdlgNameList::TakeOutReviewRows(const std::function<bool(const TReviewFileValue& row)>& gone) {
    std::unordered_set<std::string> selected;
    for (const auto& [first, last] : SelectedRowIntervals())
        for (int row = first; row <= last; ++row)
            selected.insert(fReviewFileData[static_cast<size_t>(row)].Path);
    const size_t before = fReviewFileData.size();
    std::erase_if(fReviewFileData, gone);
    // Nothing went, so the view is spared a reset that would lose its current row.
    if (fReviewFileData.size() == before)
        return;
    // The rows that stay keep their selection.
    std::vector<int32_t> rows;
    fSelection = {};
    fReviewTotalAllocatedSize = 0;
    for (size_t row = 0; row < fReviewFileData.size(); ++row) {
        const TReviewFileValue& value = fReviewFileData[row];
        fReviewTotalAllocatedSize += value.AllocatedSize;
        if (selected.count(value.Path)) {
            rows.push_back(static_cast<int32_t>(row));
            fSelection.Add(1, value.AllocatedSize);
        }
    }
    fUpdatingSelection = true;
    // Dropped while the model still counts the old rows; the reset and the new selection follow.
    // In between, cells beyond the shortened data come out empty.
    fFileListView->selectionModel()->clearSelection();
    fModel->SetRowCount(static_cast<int>(fReviewFileData.size()));
    SelectRowIntervals(IntervalsOfRows(rows));
    fUpdatingSelection = false;
    UpdateSelectionSummary();
    // A review without rows has nothing left to act on.
    if (fReviewFileData.empty())
        close();
}

// Takes rows out of the index list and leaves the files in place, so file indexes keep their
// meaning. The selection is therefore marked by file index and carried over to the new row
// numbers.
void TdlgNameList::TakeOutDeletionReviewRows(const TTreeDepartureCheck& check) {
    // A sort or a move works on the rows as they were: its end takes them in.
    if (fSortPending || fDeleteOperationPending || fReviewInvalidated)
        return;
    const std::vector<TDownloadReviewFile>& files = *fDownloadReviewFiles;
    std::vector<bool> selected(files.size());
    for (int32_t index : GetSelectedFileIndexes())
        selected[static_cast<size_t>(index)] = true;
    std::vector<int32_t> remaining;
    for (int32_t index : fReviewFileIndexes) {
        const TDownloadReviewFile& file = files[static_cast<size_t>(index)];
        if (!check.MayHaveLeft(file.Folder) || !check.HasLeft(file.Path, false))
            remaining.push_back(index);
    }
    if (remaining.size() == fReviewFileIndexes.size())
        return;
    // Running sums start with 0 and have one entry more than there are rows. Sizes 10, 20, 30 give
    // 0, 10, 30, 60, where row 1 lies between 10 and 30 and the last entry is the total.
    std::vector<int64_t> sums{0};
    std::vector<int32_t> rows;
    fSelection = {};
    for (size_t row = 0; row < remaining.size(); ++row) {
        const TDownloadReviewFile& file = files[static_cast<size_t>(remaining[row])];
        sums.push_back(sums.back() + file.AllocatedSize);
        if (selected[static_cast<size_t>(remaining[row])]) {
            rows.push_back(static_cast<int32_t>(row));
            fSelection.Add(1, file.AllocatedSize);
        }
    }
    fReviewFileIndexes = std::move(remaining);
    // Read before the next line moves the sums away.
    fReviewTotalAllocatedSize = sums.back();
    fReviewAllocatedPrefix = TAllocatedPrefix(std::move(sums));
    fUpdatingSelection = true;
    fFileListView->selectionModel()->clearSelection();
    fModel->SetRowCount(static_cast<int>(fReviewFileIndexes.size()));
    SelectRowIntervals(IntervalsOfRows(rows));
    fUpdatingSelection = false;
    UpdateSelectionSummary();
    if (fReviewFileIndexes.empty())
        close();
}

void TdlgNameList::OpenInFileManagerClick() {
    // Of several selected rows the first is shown. The error list goes straight to the file
    // manager, a review looks at the disk first.
    std::vector<std::string> paths = SelectedPaths();
    if (paths.empty())
        return;
    if (fUse == TNameListUse::nuErrorList) {
        fServices.ShowInFileManager(paths.front());
        return;
    }
    fDiskWait.WhenOnDisk(fReviewCommands.CheckOnDisk, {paths.front()},
                         [this, path = paths.front()] { fServices.ShowInFileManager(path); });
}

bool TdlgNameList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fFileListView->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QModelIndex index = fFileListView->indexAt(mouse->position().toPoint());
            if (index.isValid())
                RowRightClicked(index.row(), mouse->globalPosition().toPoint());
            // Keeps the press from the view, which would otherwise change the selection by its own
            // rules after RowRightClicked has settled it.
            return true;
        }
    } else if (watched == fFileListView && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
               fUse == TNameListUse::nuFileReview) {
        // The keys the menu shows beside its deletions.
        if (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier)
            DeleteSelectedPermanentlyClick();
        else
            MoveSelectedToTrashClick();
        return true;
    } else if (watched == fFileListView->viewport() && event->type() == QEvent::Resize) {
        // The viewport also changes its width when the vertical scroll bar comes or goes, without
        // any resize of the window.
        ApplyColumnWidths();
    } else if (watched == fFileListView &&
               (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        QueueSelectionRefresh();
    }
    return TThemedForm::eventFilter(watched, event);
}

void TdlgNameList::changeEvent(QEvent* event) {
    TThemedForm::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        QueueSelectionRefresh();
}

// ---- Layout ----

void TdlgNameList::resizeEvent(QResizeEvent* event) {
    TThemedForm::resizeEvent(event);
    ApplyColumnWidths();
}

// Shares out the width left by the columns of fixed size. With 704 pixels, a scroll bar of 14 and
// columns of 100 and 130, 460 remain: 276 for the name and 184 for the folder. In a narrow window
// the minimum widths apply and the columns may be wider than the view. Room for the scroll bar is
// set aside even while it is hidden.
void TdlgNameList::ApplyColumnWidths() {
    QHeaderView* header = fFileListView->header();
    const int scrollBar = fFileListView->verticalScrollBar()->sizeHint().width();
    // Before the first layout the viewport may have no width yet; the view's own serves instead.
    const int client =
        fFileListView->viewport()->width() > 0 ? fFileListView->viewport()->width() : fFileListView->width();
    if (fUse != TNameListUse::nuErrorList && fModel->columnCount() == kReviewColumnCount) {
        const int available =
            client - (header->sectionSize(rcAllocated) + header->sectionSize(rcModified) + scrollBar);
        const int name = std::max(available * 3 / 5, 260);
        header->resizeSection(rcName, name);
        header->resizeSection(rcFolder, std::max(available - name, 180));
    } else if (fModel->columnCount() > 1) {
        int others = 0;
        for (int column = 1; column < fModel->columnCount(); ++column)
            others += header->sectionSize(column);
        // In the error list the path takes the rest: 704 - 240 - 14 = 450 pixels, and at least 60.
        header->resizeSection(0, std::max(client - others - scrollBar, 60));
    }
    fFileListView->viewport()->update();
}

// ---- Closing and invalidation ----

bool TdlgNameList::DeferClose() {
    // Tells whether a close has to wait, and remembers it in fClosePending. A sort is cancelled to
    // end sooner, and CompleteReviewSort then closes the window; a move runs on to its end, and
    // EndDeleteOperation closes it.
    if (fSortPending) {
        if (fSortContext)
            fSortContext->Cancel();
        fClosePending = true;
        return true;
    }
    if (fDeleteOperationPending) {
        fClosePending = true;
        return true;
    }
    return false;
}

void TdlgNameList::closeEvent(QCloseEvent* event) {
    if (DeferClose()) {
        event->ignore();
        return;
    }
    // The dialog's own close handling calls reject(). The flag lets that call through to the base
    // class, where reject would otherwise call close() again.
    fClosing = true;
    TThemedForm::closeEvent(event);
    fClosing = false;
}

// Escape closes the window as its close button does, with the same deferral.
void TdlgNameList::reject() {
    if (fClosing) {
        TThemedForm::reject();
        return;
    }
    if (!DeferClose())
        close();
}

// Ends a deletion review whose scan is no longer the current one; the same generation changes
// nothing. Clearing fAllowDelete also makes a second call return at once. A sort or move under way
// is told before close(), which may be deferred, and until then the summary explains why the
// buttons are off.
void TdlgNameList::InvalidateReview(int32_t currentScanGeneration) {
    if (!fAllowDelete || currentScanGeneration == fReviewScanGeneration)
        return;
    fAllowDelete = false;
    fReviewInvalidated = true;
    if (fDeleteContext)
        fDeleteContext->Invalidate();
    if (fSortContext)
        fSortContext->Cancel();
    fPnlReviewActions->setEnabled(false);
    fBtnDeleteSelected->setEnabled(false);
    UpdateSelectionSummary();
    close();
}

// ---- Moving the selection to the Trash ----

bool TdlgNameList::HostStillCurrent() {
    // Without a host function there is nothing to ask, and the review counts as current.
    if (!fOnCanDeleteFiles || fOnCanDeleteFiles())
        return true;
    ShowOwnedMessageBox(
        this, fReviewSubject + " review",
        "This " + fReviewSubject +
            " review is no longer current because the scan or its configuration has changed or "
            "is being refreshed.\r\n\r\nClose it and open " +
            fReviewSubject + " review again before moving files.",
        mbiInformation);
    close();
    return false;
}

// Asks the user, then starts a run that verifies the files and moves them. It ends in
// CompleteDeleteFiles or, if abandoned, directly in EndDeleteOperation. In between
// fDeleteOperationPending blocks a second move and puts off closing.
void TdlgNameList::btnDeleteSelectedClick() {
    if (!fAllowDelete || fDeleteOperationPending || fSortPending)
        return;
    if (!HostStillCurrent())
        return;
    const int rows = GetRowCount();
    const std::vector<std::pair<int, int>> intervals = SelectedRowIntervals();
    // With everything selected selectedIndexes stays empty, and InitiallyAllSelected tells the
    // context so. This spares a second list as long as the review.
    const bool allSelected = rows > 0 && intervals.size() == 1 && intervals[0] == std::make_pair(0, rows - 1);
    std::vector<int32_t> selectedIndexes;
    int64_t count = rows;
    if (!allSelected) {
        selectedIndexes = GetSelectedFileIndexes();
        count = static_cast<int64_t>(selectedIndexes.size());
    }
    if (count == 0)
        return;
    // The question names what goes, as every deletion's does.
    std::vector<std::string> named;
    for (int32_t index : allSelected ? fReviewFileIndexes : selectedIndexes)
        named.push_back((*fDownloadReviewFiles)[static_cast<size_t>(index)].Path);
    std::string question = "Move " + FormatCountOf(count, "selected file", "selected files") + " (" +
                           FormatByteSize(IntervalsAllocatedSize(intervals)) + ") to the Trash?\r\n\r\n" +
                           (count == 1 ? "Selected item:\r\n" : "Selected items:\r\n") +
                           FormatDeleteSelectionList(named) +
                           "\r\n\r\nYou can restore them from the Trash until it is emptied.";
    if (!fDeleteWarning.empty())
        question += "\r\n\r\n" + fDeleteWarning;
    if (ShowOwnedMessageBox(this, kMoveTitle, question, mbiWarning, mbbYesNo) != idYes)
        return;
    // Asked a second time, since the scan may have changed while the question was open.
    if (!HostStillCurrent())
        return;

    fDeleteOperationPending = true;
    fLblSelectionSummary->setText(QStringLiteral("Verifying selected files..."));
    auto context = std::make_shared<TReviewReconcileContext>();
    // The context gets the shared files and a copy of the row order, so it does not need the
    // window while the run is under way.
    context->Files = fDownloadReviewFiles;
    context->Indexes = fReviewFileIndexes;
    context->SelectedFileIndexes = std::move(selectedIndexes);
    context->InitiallyAllSelected = allSelected;
    fDeleteContext = context;
    // Released by EndDeleteOperation, or by the callbacks below when the window no longer exists.
    context->RegisterValidationLifetime();
    std::weak_ptr<TdlgNameList*> self = fSelf;
    TDeletionRun run;
    run.Operation.AllowUndo = true;
    // One file that fails does not hold up the others; CompleteDeleteFiles reports how many were
    // moved.
    run.Operation.ContinueOnError = true;
    // Each file is checked once more as the move reaches it: one put in its
    // place after the verification stays where it is.
    run.Operation.VerifyItem = [context](const TFileOperationItem& item) {
        return context->VerifyItemAtMove(item);
    };
    // Works out the remaining rows and sums from the files deleted, so ApplyReconciliation has
    // only to take them over.
    run.Operation.OnWorkerComplete = [context](const TFileOperationResult& result) {
        context->PrepareReconciliation(result.DeletedFiles);
    };
    // Off the UI thread: every selected file is still what the review listed.
    run.Verify = [context, afterVerification = fServices.AfterVerification](TDeleteFilesRequest& operation,
                                                                            std::string& failure) {
        if (!context->ValidateSelectedFiles()) {
            failure = context->ValidationError;
            return false;
        }
        if (afterVerification)
            afterVerification();
        // Comes after the verification, so a review invalidated while the files were being checked
        // still stops before the first move. Only then are the file names handed to the operation.
        if (!context->TryBeginDelete()) {
            failure = kReviewScanChangedText;
            return false;
        }
        operation.FileNames = context->RequestedFiles;
        return true;
    };
    run.VerificationCaption = kMoveTitle;
    run.OnComplete = [self, context](const TFileOperationResult& result) {
        if (auto window = self.lock(); window && !(*window)->fDestroying)
            (*window)->CompleteDeleteFiles(context, result);
        else
            context->ReleaseValidationLifetime();
    };
    run.OnAbandoned = [self, context] {
        if (auto window = self.lock(); window && !(*window)->fDestroying)
            (*window)->EndDeleteOperation();
        context->ReleaseValidationLifetime();
    };
    StartDeletionRun(this, std::move(run));
}

void TdlgNameList::CompleteDeleteFiles(const TReviewReconcileContextPtr& context,
                                       const TFileOperationResult& result) {
    // Brings the list up to date first, then reports a partial result, then lets the host refresh
    // its scan. The operation stays pending until the host calls back, or ends at once if nothing
    // was moved or no host listens.
    const size_t moved = result.DeletedFiles.size();
    if (moved > 0) {
        if (!context->ReconcileError.empty()) {
            // The rows no longer match the disk and cannot be corrected, so the window is set to
            // close when the operation ends.
            fClosePending = true;
            ShowOwnedMessageBox(this, kMoveTitle,
                                "The files were moved, but the review list could not be updated.\r\n\r\n" +
                                    context->ReconcileError,
                                mbiWarning);
        } else {
            ApplyReconciliation(*context);
        }
    }
    UpdateSelectionSummary();
    // Five files requested and three moved give "3 of 5 selected files were moved to the Trash."
    if (moved < context->RequestedFiles.size())
        ShowOwnedMessageBox(this, kMoveTitle,
                            FormatCount(static_cast<int64_t>(moved)) + " of " +
                                FormatCountOf(static_cast<int64_t>(context->RequestedFiles.size()),
                                              "selected file was", "selected files were") +
                                " moved to the Trash.",
                            mbiWarning);
    if (moved == 0 || !fOnFilesDeleted) {
        EndDeleteOperation();
        return;
    }
    setEnabled(false);
    fLblSelectionSummary->setText(QStringLiteral("Refreshing the scan..."));
    std::weak_ptr<TdlgNameList*> self = fSelf;
    // The host may call back at once, later, more than once, or throw after calling back. The
    // shared flag lets the operation end a single time in all these cases.
    auto reconciled = std::make_shared<bool>(false);
    try {
        fOnFilesDeleted(result.DeletedFiles, [self, reconciled] {
            if (*reconciled)
                return;
            *reconciled = true;
            if (auto window = self.lock(); window && !(*window)->fDestroying)
                (*window)->EndDeleteOperation();
        });
    } catch (...) {
        if (!*reconciled) {
            *reconciled = true;
            EndDeleteOperation();
        }
        throw;
    }
}

// Takes over the rows, sums and totals the context has prepared. The model is emptied before the
// index list is exchanged, so that the selection and the view do not refer to rows of the old
// list.
void TdlgNameList::ApplyReconciliation(const TReviewReconcileContext& context) {
    fUpdatingSelection = true;
    fFileListView->selectionModel()->clearSelection();
    fModel->SetRowCount(0);
    fReviewFileIndexes = context.RemainingIndexes;
    fReviewAllocatedPrefix = TAllocatedPrefix(context.AllocatedPrefix);
    fReviewTotalAllocatedSize = context.TotalAllocatedSize;
    fSelection = {context.SelectedCount, context.SelectedAllocatedSize};
    const int rows = static_cast<int>(fReviewFileIndexes.size());
    fModel->SetRowCount(rows);
    if (context.SelectAllByDefault) {
        std::vector<std::pair<int, int>> intervals;
        int next = 0;
        // Here the exceptions are the rows not selected, in ascending order, and the gaps between
        // them become intervals. With 6 rows and the exceptions 2 and 3 this gives (0, 1) and (4,
        // 5).
        for (int32_t exception : context.SelectionExceptions) {
            if (exception > next)
                intervals.emplace_back(next, exception - 1);
            next = exception + 1;
        }
        if (next < rows)
            intervals.emplace_back(next, rows - 1);
        SelectRowIntervals(intervals);
    } else {
        // Otherwise the exceptions are the selected rows themselves.
        SelectRowIntervals(IntervalsOfRows(context.SelectionExceptions));
    }
    fUpdatingSelection = false;
}

// The common end of a move, whether it completed, was abandoned or the host threw. The context is
// released before the test for destruction, so that happens in either case. The window is enabled
// again, as CompleteDeleteFiles disables it for the refresh, and it closes if no rows are left or
// a close was put off.
void TdlgNameList::EndDeleteOperation() {
    fDeleteOperationPending = false;
    if (fDeleteContext)
        fDeleteContext->ReleaseValidationLifetime();
    fDeleteContext = nullptr;
    if (fDestroying)
        return;
    setEnabled(true);
    UpdateSelectionSummary();
    if (GetRowCount() == 0) {
        close();
    } else if (fClosePending) {
        fClosePending = false;
        close();
    }
}

} // namespace bh
