/*
 * Shows the scheduled scans in a tree and adds, edits, removes or starts them. The tree's rows and
 * fItems share one order: PopulateList sorts fItems and rebuilds the rows from it, so a row number
 * is also an index into fItems, and the selection must be read before fItems changes. fItems is
 * filled on the UI thread by LoadSchedules, or by a timer whose worker thread lists the tasks and
 * queues the answer to ApplyRefreshed. Changes carry a context with the list as it stood and a
 * callback to reload it.
 */
#include "schedule/widgets/scheduled_scans_window.h"

#include "foundation/diagnostic_log.h"
#include "foundation/display_time.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "schedule/widgets/schedule_icons.h"
#include "schedule/widgets/scheduled_scan_properties_dialog.h"
#include "ui/theme_state.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/list_view_theme.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace bh {

namespace {

// The pause between two background listings. A tick that finds the last one still running does
// nothing, so slow listings do not pile up.
constexpr int kRefreshIntervalMs = 5000;
// Must match the header labels, the widths and the texts of RowTexts: PopulateList indexes those
// texts up to this count, so a shorter row would be read past its end.
constexpr int kColumnCount = 7;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// A change the user sees in a row or its order.
bool SameItem(const TScheduledScanTaskInfo& a, const TScheduledScanTaskInfo& b) {
    // A field that RowTexts or UpdateActionButtons reads has to be compared here too. One left out
    // would keep its old look through the timed refreshes, as ApplyRefreshed drops a list it takes
    // for unchanged.
    return a.TaskName == b.TaskName && a.State == b.State && a.LastRunTime == b.LastRunTime &&
           a.NextRunTime == b.NextRunTime && a.LastResult == b.LastResult && a.MissedRuns == b.MissedRuns &&
           a.FailureReason == b.FailureReason && a.Definition == b.Definition;
}

// The same schedules with the same values, in whatever order.
bool SameItems(const std::vector<TScheduledScanTaskInfo>& a, const std::vector<TScheduledScanTaskInfo>& b) {
    // With equal sizes and unique task names, finding each item of one list in the other is
    // enough: {x, y} against {y, x} is the same, {x, y} against {x, z} fails at y.
    if (a.size() != b.size())
        return false;
    // The keys are views into the names held by b, so b must stay unchanged while the map is in
    // use. Looking up by name matters because fItems stands in the user's sort order, which a
    // fresh listing need not follow.
    std::unordered_map<std::string_view, const TScheduledScanTaskInfo*> byName;
    for (const TScheduledScanTaskInfo& item : b)
        byName.emplace(item.TaskName, &item);
    return std::all_of(a.begin(), a.end(), [&](const TScheduledScanTaskInfo& item) {
        const auto it = byName.find(item.TaskName);
        return it != byName.end() && SameItem(item, *it->second);
    });
}

// Gives a sign rather than a difference: 0.25 cast to int would be 0 and two distinct times would
// count as equal. SortItems can also negate the result for a descending order.
int CompareNumbers(double a, double b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

// Blocks until the window is closed. The window lives on the stack, so its destructor has joined
// the refresh thread by the time the caller gets the result.
int TfrmScheduledScans::Execute(QWidget* aOwner, const std::string& initialPath,
                                const std::string& pendingScheduleData, std::function<void()> onViewScans,
                                TScheduledScansServices services) {
    TfrmScheduledScans window(aOwner, initialPath, pendingScheduleData, std::move(onViewScans),
                              std::move(services));
    return window.exec();
}

// Lists nothing yet: the first listing waits for showEvent, so that a slow one does not delay the
// window's appearance.
TfrmScheduledScans::TfrmScheduledScans(QWidget* aOwner, const std::string& initialPath,
                                       const std::string& pendingScheduleData,
                                       std::function<void()> onViewScans, TScheduledScansServices services)
    : TThemedForm(aOwner), fInitialPath(initialPath), fPendingScheduleData(pendingScheduleData),
      fOnViewScans(std::move(onViewScans)), fServices(std::move(services)) {
    setWindowTitle(QStringLiteral("Scheduled Scans"));
    CreateControls();
    // Has to follow CreateControls, which makes this action, and makes it enabled.
    tbbViewScans->setEnabled(static_cast<bool>(fOnViewScans));
    resize(1070, 420);
}

// The worker posts its answer to this window through a plain pointer, so the thread must end while
// the window still exists. The timer stops first; the join then waits for a listing under way to
// finish, and Qt discards an answer still queued for a destroyed object.
TfrmScheduledScans::~TfrmScheduledScans() {
    refreshTimer->stop();
    if (fRefresh.joinable())
        fRefresh.join();
}

// Builds the window from top to bottom in layout order. Nothing is listed and the timer is not
// started here; FormShow does both.
void TfrmScheduledScans::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    lblDescription =
        new QLabel(QStringLiteral("Brenhavel schedules are stored as systemd user timers and can run "
                                  "while no user is logged on. Results appear with your other saved "
                                  "scans."),
                   this);
    lblDescription->setWordWrap(true);
    layout->addWidget(lblDescription);

    pnlNoManager = new QFrame(this);
    pnlNoManager->setFrameShape(QFrame::StyledPanel);
    auto* notice = new QVBoxLayout(pnlNoManager);
    lblNoManager = new QLabel(
        QStringLiteral("No systemd user manager is running for your account (as in many containers and in "
                       "ssh or X-forwarded sessions), so the timers cannot start these schedules. They can "
                       "still be added, edited and removed here, and their timers work once a user manager "
                       "runs. To run a schedule now, use its command line:"),
        pnlNoManager);
    lblNoManager->setWordWrap(true);
    notice->addWidget(lblNoManager);
    auto* commandLine = new QHBoxLayout;
    edtCommandLine = new QLineEdit(pnlNoManager);
    edtCommandLine->setReadOnly(true);
    commandLine->addWidget(edtCommandLine, 1);
    btnCopyCommandLine = new QPushButton(QStringLiteral("Copy"), pnlNoManager);
    connect(btnCopyCommandLine, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(edtCommandLine->text()); });
    commandLine->addWidget(btnCopyCommandLine);
    notice->addLayout(commandLine);
    // Hidden until UpdateNoManagerNotice finds a schedule whose timer is unavailable.
    pnlNoManager->setVisible(false);
    layout->addWidget(pnlNoManager);

    toolbarActions = new TBrenhavelToolBar(QStringLiteral("Schedule actions"), this);
    toolbarActions->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbarActions->setIconSize(QSize(16, 16));
    toolbarActions->setMovable(false);
    // The slot's lambda copies the member pointer, since it outlives this helper and its
    // parameters. Edit, Remove and Run now start disabled because no row is selected yet; from
    // then on UpdateActionButtons decides.
    auto add = [this](const char* caption, void (TfrmScheduledScans::*command)(), bool enabled) {
        QAction* action = toolbarActions->addAction(QString::fromUtf8(caption));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
        return action;
    };
    tbbAdd = add("Add", &TfrmScheduledScans::btnAddClick, true);
    tbbEdit = add("Edit", &TfrmScheduledScans::btnEditClick, false);
    tbbRemove = add("Remove", &TfrmScheduledScans::btnRemoveClick, false);
    toolbarActions->addSeparator();
    tbbRunNow = add("Run now", &TfrmScheduledScans::btnRunNowClick, false);
    toolbarActions->addSeparator();
    tbbRefresh = add("Refresh", &TfrmScheduledScans::btnRefreshClick, true);
    toolbarActions->addSeparator();
    tbbViewScans = add("View scans", &TfrmScheduledScans::btnViewScansClick, true);
    layout->addWidget(toolbarActions);

    listSchedules = new QTreeWidget(this);
    listSchedules->setColumnCount(kColumnCount);
    // The order is repeated in the widths below and in RowTexts, and SortItems counts on it as
    // well: columns 3 and 4, the next and the last run, are sorted as times and not as texts.
    listSchedules->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Folder"),
                                    QStringLiteral("Schedule"), QStringLiteral("Next run"),
                                    QStringLiteral("Last run"), QStringLiteral("Last result"),
                                    QStringLiteral("Status")});
    const int widths[kColumnCount] = {140, 150, 160, 110, 110, 180, 180};
    for (int column = 0; column < kColumnCount; ++column)
        listSchedules->setColumnWidth(column, widths[column]);
    listSchedules->setRootIsDecorated(false);
    listSchedules->setUniformRowHeights(true);
    listSchedules->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listSchedules->setSelectionBehavior(QAbstractItemView::SelectRows);
    listSchedules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The header reports clicks, but the tree's own sorting stays off. Rows moved by Qt would no
    // longer match fItems by index, and Edit or Remove would then act on another schedule than the
    // one selected.
    listSchedules->header()->setSectionsClickable(true);
    listSchedules->header()->setSortIndicatorShown(true);
    listSchedules->header()->setSectionsMovable(false);
    connect(listSchedules->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { listSchedulesColumnClick(column); });
    connect(listSchedules, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActionButtons(); });
    connect(listSchedules, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click with a modifier key can leave several rows selected, and there is then no
        // single schedule to edit.
        if (listSchedules->selectedItems().size() == 1)
            btnEditClick();
    });
    layout->addWidget(listSchedules, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);

    // FormShow starts it after the first listing, so no tick comes before that.
    refreshTimer = new QTimer(this);
    refreshTimer->setInterval(kRefreshIntervalMs);
    connect(refreshTimer, &QTimer::timeout, this, [this] { RefreshInBackground(); });
}

// A window can be shown more than once, for example after being hidden; fShown keeps the first
// listing and the pending schedule to the first time.
void TfrmScheduledScans::showEvent(QShowEvent* event) {
    TThemedForm::showEvent(event);
    if (!fShown) {
        fShown = true;
        // After the window is on screen, as the form's OnShow would.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

// The listing comes first because MakeChangeContext takes fItems as the known state: a pending
// schedule saved before it would be checked against an empty list.
void TfrmScheduledScans::FormShow() {
    LoadSchedules(true, true);
    refreshTimer->start();
    if (fPendingScheduleData.empty())
        return;
    TScheduledScanDefinition definition;
    const std::string data = fPendingScheduleData;
    if (!ReceivePendingSchedule(data, WindowHandleOf(this), definition))
        return;
    // Dropped before the save, so a failed save does not leave it behind as still pending.
    fPendingScheduleData.clear();
    if (SaveSchedule(definition, MakeChangeContext()))
        LoadSchedules(true, true);
}

// Captures the list at the moment of the call, so call it just before the change it is for. The
// reload callback holds a QPointer and does nothing if it is called after the window is gone.
TScheduleChangeContext TfrmScheduledScans::MakeChangeContext() {
    TScheduleChangeContext context;
    context.Owner = WindowHandleOf(this);
    context.Listed = fItems;
    QPointer<TfrmScheduledScans> self(this);
    context.Reload = [self] {
        if (self)
            self->LoadSchedules(true, true);
    };
    return context;
}

// Lists on the UI thread and so blocks it, unlike RefreshInBackground. A nested call returns at
// once. When the listing throws, fItems and the rows stay as they were, because fItems is assigned
// after the listing has returned.
void TfrmScheduledScans::LoadSchedules(bool showErrors, bool waitCursor) {
    if (fLoadingSchedules)
        return;
    fLoadingSchedules = true;
    if (waitCursor)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // Read while the rows still match the old fItems; the ids then find the same schedules in the
    // new list, wherever they are sorted.
    const std::vector<std::string> selected = GetSelectedScheduleIds();
    std::string error;
    try {
        fItems = ListScheduledScanTasks();
        PopulateList(selected);
    } catch (const std::exception& e) {
        // Its words on screen, with what only the log takes (a command's exit code).
        LogDiagnostic("ScheduledScans", DescribeException(std::current_exception()));
        error = e.what();
    }
    // Put back before the message below, which would otherwise appear under a wait cursor. Each
    // override needs its restore, as Qt keeps them on a stack.
    if (waitCursor)
        QApplication::restoreOverrideCursor();
    if (!error.empty() && showErrors)
        ShowScheduleMessage(WindowHandleOf(this), mbiError,
                            "Could not read Brenhavel schedules from the systemd user timers.\r\n\r\n" +
                                error);
    // Cleared after the message, so that a timer tick or a finished refresh arriving while it is
    // up does not change the list.
    fLoadingSchedules = false;
}

// Lists on a worker thread so that the window stays responsive. fRefreshRunning is set here and
// cleared in the queued answer, both on the UI thread, so it needs no lock.
void TfrmScheduledScans::RefreshInBackground() {
    if (fRefreshRunning || fLoadingSchedules)
        return;
    // The flag is down, so the previous worker has already posted its answer and is at its end;
    // the join hardly waits.
    if (fRefresh.joinable())
        fRefresh.join();
    fRefreshRunning = true;
    QPointer<TfrmScheduledScans> self(this);
    // The plain pointer serves as the target of the post and is valid because the destructor joins
    // this thread. The QPointer is tested later, on the UI thread.
    fRefresh = std::jthread([self, window = this] {
        std::vector<TScheduledScanTaskInfo> items;
        bool listed = false;
        try {
            items = ListScheduledScanTasks();
            listed = true;
        } catch (...) {
            // The timer never shows errors; the next tick tries again.
            LogDiagnostic("ScheduledScans", DescribeException(std::current_exception()));
        }
        // Posted after a failure too: without an answer fRefreshRunning would stay set and no
        // later tick would list again. The queued connection runs the lambda on the window's
        // thread, where the tree may be touched.
        QMetaObject::invokeMethod(
            window,
            [self, listed, items = std::move(items)]() mutable {
                if (!self)
                    return;
                self->fRefreshRunning = false;
                if (listed)
                    self->ApplyRefreshed(std::move(items));
            },
            Qt::QueuedConnection);
    });
}

// An answer that arrives during LoadSchedules is dropped in favour of that listing. An unchanged
// list is dropped too, since a rebuild would needlessly replace the rows under the user's hands
// every few seconds.
void TfrmScheduledScans::ApplyRefreshed(std::vector<TScheduledScanTaskInfo> items) {
    if (fLoadingSchedules || SameItems(items, fItems))
        return;
    const std::vector<std::string> selected = GetSelectedScheduleIds();
    fItems = std::move(items);
    PopulateList(selected);
}

// Gives one text for each column, in column order; both the rows and the text sorting of SortItems
// use them, so what is sorted is what is shown.
std::vector<std::string> TfrmScheduledScans::RowTexts(const TScheduledScanTaskInfo& item) {
    std::string next;
    // A known next run wins over the disabled state. Without one, either the definition or the
    // task's state is enough for "Disabled"; an enabled schedule with a time of 0 gets "No future
    // runs".
    if (item.NextRunTime > 0)
        next = FormatShortDateTime(item.NextRunTime);
    else if (!item.Definition.Enabled || IsTaskDisabled(item.State))
        next = "Disabled";
    else
        next = "No future runs";
    const std::string last =
        HasTaskRun(item.LastResult, item.LastRunTime) ? FormatShortDateTime(item.LastRunTime) : "Not yet";
    return {item.Definition.Name,
            ToDisplayName(item.Definition.ScanPath),
            DescribeSchedule(item.Definition),
            next,
            last,
            GetLastResultText(item.LastResult, item.LastRunTime),
            GetTaskStatusText(item)};
}

// Sorts light entries that point into items and moves the items once at the end. The sort text is
// made before sorting because RowTexts formats a whole row, too much work to repeat in each
// comparison. sortColumn must be a valid column, as it indexes those texts.
void TfrmScheduledScans::SortItems(std::vector<TScheduledScanTaskInfo>& items, int32_t sortColumn,
                                   bool sortAscending) {
    // The texts of the column, made once an item.
    struct TKeyed {
        std::string Text;
        // Points into the caller's vector, which must therefore not grow or shrink until the items
        // are moved out.
        TScheduledScanTaskInfo* Item;
    };
    std::vector<TKeyed> keyed;
    keyed.reserve(items.size());
    for (TScheduledScanTaskInfo& item : items)
        keyed.push_back(
            {sortColumn == 3 || sortColumn == 4 ? std::string() : RowTexts(item)[sortColumn], &item});
    std::sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
        int result = 0;
        switch (sortColumn) {
        // Times are compared as numbers, since their formatted texts need not sort by date. Items
        // without a time, at 0, come first when ascending.
        case 3:
            result = CompareNumbers(a.Item->NextRunTime, b.Item->NextRunTime);
            break;
        case 4:
            result = CompareNumbers(a.Item->LastRunTime, b.Item->LastRunTime);
            break;
        default:
            result = CompareText(a.Text, b.Text);
            break;
        }
        if (!sortAscending)
            result = -result;
        // Comes after the sign was flipped, so ties are in ascending name order in both
        // directions. Two schedules A and B that have not run, both at 0, sorted descending by
        // last run: the result is 0, negated still 0, then the names put A before B.
        if (result == 0 && sortColumn != 0)
            result = CompareText(a.Item->Definition.Name, b.Item->Definition.Name);
        return result < 0;
    });
    std::vector<TScheduledScanTaskInfo> sorted;
    sorted.reserve(items.size());
    // Leaves the old vector with moved-from items, which is harmless as it is replaced as a whole
    // on the next line.
    for (TKeyed& entry : keyed)
        sorted.push_back(std::move(*entry.Item));
    items = std::move(sorted);
}

// Sorts fItems before making the rows, which is what keeps row and index equal. An id in
// selectedIds whose schedule no longer exists matches no row and is simply forgotten.
void TfrmScheduledScans::PopulateList(const std::vector<std::string>& selectedIds) {
    SortItems(fItems, fSortColumn, fSortAscending);
    // Clearing and selecting would otherwise emit itemSelectionChanged for a half-built list, and
    // UpdateActionButtons would run while the rows do not yet match fItems. It is called once at
    // the end instead.
    const QSignalBlocker blocker(listSchedules);
    listSchedules->setUpdatesEnabled(false);
    listSchedules->clear();
    QTreeWidgetItem* focused = nullptr;
    for (const TScheduledScanTaskInfo& item : fItems) {
        // Made with the tree as its parent, the row is appended to it and owned by it; clear()
        // deletes it.
        auto* row = new QTreeWidgetItem(listSchedules);
        const std::vector<std::string> texts = RowTexts(item);
        // A text cut by its column is whole in the tooltip.
        for (int column = 0; column < kColumnCount; ++column) {
            row->setText(column, Q(texts[column]));
            row->setToolTip(column, Q(texts[column]));
        }
        const bool selected = std::any_of(selectedIds.begin(), selectedIds.end(), [&](const std::string& id) {
            return SameTextAscii(id, item.Definition.Id);
        });
        if (selected) {
            row->setSelected(true);
            if (!focused)
                focused = row;
        }
    }
    // Gives the keyboard a place to go on from after the rebuild. NoUpdate leaves the selection
    // alone; a plain setCurrentItem could reduce several selected rows to this one.
    if (focused)
        listSchedules->setCurrentItem(focused, 0, QItemSelectionModel::NoUpdate);
    listSchedules->setUpdatesEnabled(true);
    UpdateSortIndicators();
    UpdateActionButtons();
}

// Prefers the selected schedule, else takes the first affected one in list order. With rows 1 and
// 2 unavailable and row 0 not, selecting row 2 shows the command of row 2, while selecting row 0
// or nothing shows that of row 1.
void TfrmScheduledScans::UpdateNoManagerNotice() {
    const TScheduledScanTaskInfo* shown = nullptr;
    const int single = GetSingleSelectedIndex();
    if (single >= 0 && fItems[static_cast<size_t>(single)].State == tsTimerUnavailable)
        shown = &fItems[static_cast<size_t>(single)];
    for (const TScheduledScanTaskInfo& item : fItems)
        if (!shown && item.State == tsTimerUnavailable)
            shown = &item;
    pnlNoManager->setVisible(shown != nullptr);
    const QString line = shown ? Q(BuildScheduledScanCommandLine(shown->Definition)) : QString();
    // Setting the same text again would drop what the user has marked in the field each time the
    // list is rebuilt. The cursor goes to the start so that a long command shows its beginning.
    if (edtCommandLine->text() != line) {
        edtCommandLine->setText(line);
        edtCommandLine->setCursorPosition(0);
    }
}

// Sets the arrow from the fields that SortItems was given, so the header agrees with the order of
// the rows.
void TfrmScheduledScans::UpdateSortIndicators() {
    listSchedules->header()->setSortIndicator(fSortColumn,
                                              fSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    listSchedules->header()->viewport()->update();
}

// Valid as long as the rows were built from the present fItems. The second bound keeps the index
// inside fItems should the two counts differ.
std::vector<std::string> TfrmScheduledScans::GetSelectedScheduleIds() const {
    std::vector<std::string> ids;
    for (int row = 0; row < listSchedules->topLevelItemCount() && row < static_cast<int>(fItems.size());
         ++row)
        if (listSchedules->topLevelItem(row)->isSelected())
            ids.push_back(fItems[static_cast<size_t>(row)].Definition.Id);
    return ids;
}

// Returns -1 for no selection, for several rows and for a row without an item. With rows 1 and 3
// selected, index becomes 1 and the second hit ends the search with -1.
int TfrmScheduledScans::GetSingleSelectedIndex() const {
    int index = -1;
    for (int row = 0; row < listSchedules->topLevelItemCount(); ++row)
        if (listSchedules->topLevelItem(row)->isSelected()) {
            if (index >= 0)
                return -1;
            index = row;
        }
    return index < static_cast<int>(fItems.size()) ? index : -1;
}

void TfrmScheduledScans::UpdateActionButtons() {
    const int selected = static_cast<int>(listSchedules->selectedItems().size());
    const int single = GetSingleSelectedIndex();
    tbbEdit->setEnabled(selected == 1 && single >= 0);
    tbbRemove->setEnabled(selected >= 1);
    bool canRun = false;
    // Edit being enabled implies that single is a valid index, so the item can be read without
    // another check.
    if (tbbEdit->isEnabled()) {
        const TScheduledScanTaskInfo& item = fItems[static_cast<size_t>(single)];
        // A scan that is already active is not started twice, and an unknown state gives no ground
        // to start one. Where the timer is unavailable, the panel with the command line takes the
        // place of this button.
        canRun = item.Definition.Enabled && !IsTaskDisabled(item.State) && !IsTaskActive(item.State) &&
                 item.State != tsUnknown && item.State != tsTimerUnavailable;
    }
    tbbRunNow->setEnabled(canRun);
    UpdateNoManagerNotice();
}

// Leaves out the schedule being edited, which would otherwise be warned of sharing a folder with
// itself, and schedules that name no folder.
std::vector<std::string> TfrmScheduledScans::GetOtherOutputDirectories(const std::string& exceptId) const {
    std::vector<std::string> folders;
    for (const TScheduledScanTaskInfo& item : fItems)
        if (!SameTextAscii(item.Definition.Id, exceptId) && !item.Definition.OutputDirectory.empty())
            folders.push_back(item.Definition.OutputDirectory);
    return folders;
}

// Without the exception an edited schedule would find its own unchanged name already taken.
std::vector<std::string> TfrmScheduledScans::GetOtherScheduleNames(const std::string& exceptId) const {
    std::vector<std::string> names;
    for (const TScheduledScanTaskInfo& item : fItems)
        if (!SameTextAscii(item.Definition.Id, exceptId))
            names.push_back(item.Definition.Name);
    return names;
}

// The save runs inside the dialog, before it closes, so callers have nothing left to save and just
// reload the list when this returns true.
bool TfrmScheduledScans::EditAndSaveSchedule(TScheduledScanDefinition& schedule,
                                             const std::vector<std::string>& folders,
                                             const std::vector<std::string>& names, bool autoName) {
    // The list as the dialog opened on: a retry after a failed save checks
    // against it again, so a change made elsewhere meanwhile is never overwritten.
    const TScheduleChangeContext context = MakeChangeContext();
    // Holds the context by reference, which works because the dialog is modal and ends before this
    // method returns. An EditSchedule service must not keep the function for later.
    const auto save = [&context](TScheduledScanDefinition& schedule) {
        return SaveSchedule(schedule, context);
    };
    if (fServices.EditSchedule)
        return fServices.EditSchedule(this, schedule, folders, names, autoName, save);
    TScheduledScanPropertiesServices services;
    services.Save = save;
    return TfrmScheduledScanProperties::Execute(this, schedule, folders, names, autoName, services);
}

void TfrmScheduledScans::btnAddClick() {
    TScheduledScanDefinition schedule = TScheduledScanDefinition::CreateDefault(fInitialPath);
    if (EditAndSaveSchedule(schedule, GetOtherOutputDirectories(""), GetOtherScheduleNames(""), true)) {
        // The initial path serves one added schedule. A cancelled dialog skips this, so the next
        // Add proposes the path again.
        fInitialPath.clear();
        LoadSchedules(true, true);
    }
}

void TfrmScheduledScans::btnEditClick() {
    const int index = GetSingleSelectedIndex();
    if (index < 0)
        return;
    // A copy, so that a cancelled edit leaves the list untouched and a background refresh that
    // replaces fItems while the dialog is open does not pull the schedule from under it.
    TScheduledScanDefinition schedule = fItems[static_cast<size_t>(index)].Definition;
    if (EditAndSaveSchedule(schedule, GetOtherOutputDirectories(schedule.Id),
                            GetOtherScheduleNames(schedule.Id), false))
        LoadSchedules(true, true);
}

// Collects copies of the items and not their indexes, which would be wrong if the list were
// refreshed before the removal is done. The list is not reloaded here; the context carries the
// callback for that.
void TfrmScheduledScans::btnRemoveClick() {
    std::vector<TScheduledScanTaskInfo> selected;
    for (int row = 0; row < listSchedules->topLevelItemCount() && row < static_cast<int>(fItems.size());
         ++row)
        if (listSchedules->topLevelItem(row)->isSelected())
            selected.push_back(fItems[static_cast<size_t>(row)]);
    RemoveSchedules(selected, MakeChangeContext());
}

void TfrmScheduledScans::btnRunNowClick() {
    const int index = GetSingleSelectedIndex();
    if (index < 0)
        return;
    try {
        RunScheduledScanTask(fItems[static_cast<size_t>(index)].Definition.Id);
    } catch (const std::exception& e) {
        LogDiagnostic("ScheduledScans", DescribeException(std::current_exception()));
        ShowScheduleMessage(WindowHandleOf(this), mbiError,
                            std::string("Could not start the scheduled scan.\r\n\r\n") + e.what());
        return;
    }
    // Reloaded before the message, so the list behind it already reflects the start. The failure
    // path above returns without a reload.
    LoadSchedules(true, false);
    ShowScheduleMessage(
        WindowHandleOf(this), mbiInformation,
        "The scheduled scan was started. This list will refresh automatically as its state changes.");
}

void TfrmScheduledScans::btnRefreshClick() {
    LoadSchedules(true, true);
}

void TfrmScheduledScans::btnViewScansClick() {
    if (fOnViewScans)
        fOnViewScans();
}

// A second click on the same column reverses it, another column starts ascending. From the name
// column, a click on column 3 puts the earliest next run on top and another click the latest.
void TfrmScheduledScans::listSchedulesColumnClick(int column) {
    if (column == fSortColumn) {
        fSortAscending = !fSortAscending;
    } else {
        fSortColumn = column;
        fSortAscending = true;
    }
    // The selected ids are read before PopulateList starts, while the rows still match the old
    // order.
    PopulateList(GetSelectedScheduleIds());
}

// Runs the base class first so that the colours set here are the ones that last. It uses the
// controls, so CreateControls must have run.
void TfrmScheduledScans::ApplyTheme() {
    TThemedForm::ApplyTheme();
    const TThemePalette palette = GetThemePalette();
    SetWidgetColors(toolbarActions, palette.WindowColor, palette.TextColor);
    // Qt fills a child widget with its palette's background only when this is on.
    toolbarActions->setAutoFillBackground(true);
    ApplyListViewTheme(listSchedules);
    tbbAdd->setIcon(LoadScheduleIcon(TScheduleIcon::siAdd));
    tbbEdit->setIcon(LoadScheduleIcon(TScheduleIcon::siEdit));
    tbbRemove->setIcon(LoadScheduleIcon(TScheduleIcon::siRemove));
    tbbRunNow->setIcon(LoadScheduleIcon(TScheduleIcon::siRunNow));
    tbbRefresh->setIcon(LoadScheduleIcon(TScheduleIcon::siRefresh));
    tbbViewScans->setIcon(LoadScheduleIcon(TScheduleIcon::siViewScans));
}

} // namespace bh
