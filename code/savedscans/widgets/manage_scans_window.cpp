/*
 * Shows the saved scans of one folder in a dialog, where they can be opened, renamed, inspected
 * and deleted. Work on the folder runs while the window stays responsive: fListReads reads the
 * list, and fFolderCommands runs one command at a time, whose work returns an answer for the
 * window to call. fEntries is the shared state behind the list. Rows hold indexes into it, so
 * PopulateScans must follow whenever it is sorted or replaced. Values that outlive a command's
 * start are copied, and entries are found again by file name.
 */
#include "savedscans/widgets/manage_scans_window.h"

#include "foundation/display_time.h"
#include "foundation/size_format.h"
#include "foundation/user_interaction.h"
#include "platform/desktop_shell.h"
#include "platform/file_system.h"
#include "platform/mount_path_walk.h"
#include "platform/text.h"
#include "savedscans/save_scan_proposal.h"
#include "savedscans/scan_origin.h"
#include "savedscans/scheduled_scan_lock.h"
#include "savedscans/widgets/saved_scan_properties_window.h"
#include "savedscans/widgets/saved_scans_icons.h"
#include "ui/delete_confirmation.h"
#include "ui/theme_state.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/list_view_theme.h"
#include "ui/widgets/qt_user_interaction.h"
#include "ui/widgets/theme_application.h"
#include "ui/widgets/theme_colors.h"
#include "ui/widgets/theme_helpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cassert>
#include <memory>

namespace bh {

namespace {

constexpr const char* kWindowCaption = "Manage Saved Scans";
constexpr const char* kDeleteCaption = "Delete Saved Scans";
// The role under which a row keeps its index into fEntries.
constexpr int kEntryRole = Qt::UserRole;

// The length comes from the string, so a zero byte inside it does not cut the text.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A name on one line: invalid bytes as U+FFFD, control characters as their
// visible symbols (U+2400 block).
QString ShowableText(const std::string& text) {
    QString shown = FromUtf8(ToDisplayUtf8(text));
    for (QChar& c : shown) {
        // A line feed, 0x0A, becomes U+240A. Delete, 0x7F, lies outside this range and has its own
        // symbol, so it is handled apart.
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            c = QChar(0x2421);
    }
    return shown;
}

} // namespace

// Only services left empty are filled, so those given by the caller stay in use. Later code calls
// both without testing them.
void TManageScansServices::FillDefaults() {
    // The bh:: is needed: inside this method the bare name would find the member and not the free
    // function.
    if (!ShowInFileManager)
        ShowInFileManager = [](const std::string& fileName) { return bh::ShowInFileManager(fileName); };
    if (!ShowProperties)
        ShowProperties = [](QWidget* owner, const TScanArtifactDetails& details,
                            const std::string& baseScanDescription) {
            TfrmSavedScanProperties::Execute(owner, details, baseScanDescription);
        };
}

// ---- TScanListView ----

void TScanListView::CommitEdit() {
    // Ends an edit as if the user had confirmed it. commitData writes the text into the item,
    // which raises itemChanged and so starts the rename through ListItemChanged before the editor
    // closes.
    if (!IsEditing())
        return;
    for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>()) {
        // A closed editor can remain as a hidden child until it is deleted, so only a visible one
        // counts.
        if (!editor->isVisible())
            continue;
        commitData(editor);
        // NoHint keeps the view from opening an editor on a neighbouring item.
        closeEditor(editor, QAbstractItemDelegate::NoHint);
        return;
    }
}

void TScanListView::keyPressEvent(QKeyEvent* event) {
    // While a caption is edited, F2 goes on to the base class, as it does when no handler is set.
    if (!IsEditing() && event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier && OnRenameKey) {
        OnRenameKey();
        return;
    }
    // Key_Return is the main key and Key_Enter the one on the keypad. The modifiers are compared
    // exactly, so on platforms that report the keypad as a modifier its Enter does not match.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::AltModifier && OnPropertiesKey) {
        OnPropertiesKey();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// ---- TfrmManageScans ----

TfrmManageScans::TfrmManageScans(QWidget* aOwner, const std::string& scanFolder,
                                 TManageScansServices services)
    : QDialog(aOwner), fServices(std::move(services)), fScanFolder(scanFolder) {
    // Comes first so that a command finds its services set whenever it runs.
    fServices.FillDefaults();
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    CreateControls();
    resize(860, 470);
    // Needs the controls, so it must follow CreateControls.
    ApplyTheme();
}

TfrmManageScans::~TfrmManageScans() {
    // A name still edited commits as the list goes, after this window's own
    // part: the list's signals must find nothing of it.
    listScans->disconnect(this);
    listScans->header()->disconnect(this);
}

void TfrmManageScans::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    toolbarScans = new TBrenhavelToolBar(QStringLiteral("Saved scan actions"), this);
    toolbarScans->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbarScans->setIconSize(QSize(16, 16));
    toolbarScans->setMovable(false);
    // Buttons start disabled, and UpdateActions enables them once there are rows to act on. The
    // command is a member pointer, so one helper serves them all.
    auto add = [this](const char* caption, void (TfrmManageScans::*command)()) {
        QAction* action = toolbarScans->addAction(QString::fromUtf8(caption));
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
        return action;
    };
    tbbOpen = add("Open", &TfrmManageScans::OpenSelected);
    tbbShowInExplorer = add("Show in File Manager", &TfrmManageScans::ShowInFileManager);
    tbbRename = add("Rename", &TfrmManageScans::StartRename);
    tbbProperties = add("Properties", &TfrmManageScans::ShowProperties);
    tbbDelete = add("Delete", &TfrmManageScans::DeleteSelected);
    toolbarScans->addSeparator();
    tbbDeleteAll = add("Delete All", &TfrmManageScans::DeleteAll);
    for (QAction* action : toolbarScans->actions())
        if (QWidget* button = toolbarScans->widgetForAction(action))
            button->setMinimumHeight(30);
    layout->addWidget(toolbarScans);

    listScans = new TScanListView(this);
    listScans->setColumnCount(5);
    listScans->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Created"),
                                QStringLiteral("Scanned location"), QStringLiteral("Type"),
                                QStringLiteral("Size")});
    listScans->headerItem()->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
    const int widths[] = {250, 145, 220, 85, 95};
    for (int column = 0; column < 5; ++column)
        listScans->setColumnWidth(column, widths[column]);
    listScans->setRootIsDecorated(false);
    listScans->setUniformRowHeights(true);
    listScans->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listScans->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view never starts an edit by itself. Edits begin in StartRename, which first checks that
    // the selected scan may be renamed.
    listScans->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listScans->setContextMenuPolicy(Qt::CustomContextMenu);
    listScans->header()->setSectionsClickable(true);
    listScans->header()->setSortIndicatorShown(true);
    listScans->header()->setSectionsMovable(false);
    listScans->OnRenameKey = [this] { StartRename(); };
    listScans->OnPropertiesKey = [this] { ShowProperties(); };
    connect(listScans->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ColumnClick(column); });
    // Filling the list changes the selection row by row. Those signals are passed over, and
    // PopulateScans updates the actions once at its end.
    connect(listScans, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!fPopulating)
            UpdateActions();
    });
    // A double click renames; opening a scan takes the Open button.
    connect(listScans, &QTreeWidget::itemDoubleClicked, this, [this] { StartRename(); });
    connect(listScans, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { ListItemChanged(item, column); });
    menuScan = new QMenu(this);
    miProperties = menuScan->addAction(QStringLiteral("Properties"));
    connect(miProperties, &QAction::triggered, this, [this] { ShowProperties(); });
    connect(listScans, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // Brings the menu's one item into line with the selection before it shows.
        UpdateActions();
        menuScan->popup(listScans->viewport()->mapToGlobal(position));
    });
    layout->addWidget(listScans, 1);

    lblReading = new QLabel(this);
    lblReading->setWordWrap(true);
    lblReading->hide();
    layout->addWidget(lblReading);
    fNoAnswerTimer = new QTimer(this);
    // Fires once per wait: NameTheMount then replaces the plain text by the name of what does not
    // answer.
    fNoAnswerTimer->setSingleShot(true);
    connect(fNoAnswerTimer, &QTimer::timeout, this, [this] { NameTheMount(); });

    lblAutomaticHistory = new QLabel(QStringLiteral("Automatic history:"), this);
    layout->addWidget(lblAutomaticHistory);
    auto* bottom = new QHBoxLayout;
    chkAutomaticSnapshots =
        new QCheckBox(QStringLiteral("Create automatic snapshots after eligible whole-drive scans"), this);
    bottom->addWidget(chkAutomaticSnapshots);
    bottom->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    // Push buttons in a QDialog are auto-default, so otherwise Enter in the list could press
    // Close.
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);
}

bool TfrmManageScans::Execute(QWidget* aOwner, const std::string& scanFolder, std::string& selectedFileName,
                              bool& automaticSnapshotsEnabled, bool& storageChanged,
                              TManageScansServices services) {
    // Cleared first, so that the caller finds an empty name when the window is closed without
    // opening a scan.
    selectedFileName.clear();
    TfrmManageScans window(aOwner, scanFolder, std::move(services));
    window.SetAutomaticSnapshotsEnabled(automaticSnapshotsEnabled);
    // Started before exec, so the window can appear while the folder is still being read.
    window.StartLoadingScans();
    const bool opened = window.exec() == QDialog::Accepted;
    // The setting and the change flag are handed back however the window was closed: a rename or
    // deletion done before Close has already reached the disk.
    automaticSnapshotsEnabled = window.GetAutomaticSnapshotsEnabled();
    storageChanged = window.GetStorageChanged();
    if (opened)
        selectedFileName = window.GetSelectedFileName();
    return opened;
}

void TfrmManageScans::SetAutomaticSnapshotsEnabled(bool enabled) {
    chkAutomaticSnapshots->setChecked(enabled);
}

bool TfrmManageScans::GetAutomaticSnapshotsEnabled() const {
    return chkAutomaticSnapshots->isChecked();
}

bool TfrmManageScans::GetStorageChanged() const {
    // The user may have changed files in the file manager: its folder is read
    // again off this thread by whoever asks.
    return fStorageChanged || fExplorerOpened;
}

void TfrmManageScans::ApplyTheme() {
    // Setting colours can itself raise change events, which event() answers with another
    // ApplyTheme. The flag stops that loop.
    if (fApplyingTheme)
        return;
    fApplyingTheme = true;
    const TThemePalette palette = GetThemePalette();
    for (QWidget* widget : {static_cast<QWidget*>(this), static_cast<QWidget*>(toolbarScans),
                            static_cast<QWidget*>(chkAutomaticSnapshots)})
        SetWidgetColors(widget, palette.WindowColor, palette.TextColor);
    // The check box shows the form through it (a button would fill with its button colour).
    setAutoFillBackground(true);
    toolbarScans->setAutoFillBackground(true);
    ApplyListViewTheme(listScans);
    ApplyTextColor(lblAutomaticHistory, 0);
    tbbOpen->setIcon(LoadSavedScansIcon(TSavedScansIcon::ssiOpen));
    tbbShowInExplorer->setIcon(LoadSavedScansIcon(TSavedScansIcon::ssiShowInFileManager));
    tbbRename->setIcon(LoadSavedScansIcon(TSavedScansIcon::ssiRename));
    tbbProperties->setIcon(LoadSavedScansIcon(TSavedScansIcon::ssiProperties));
    tbbDelete->setIcon(LoadSavedScansIcon(TSavedScansIcon::ssiDelete));
    tbbDeleteAll->setIcon(LoadSavedScansIcon(TSavedScansIcon::ssiDelete));
    toolbarScans->update();
    update();
    fApplyingTheme = false;
}

bool TfrmManageScans::event(QEvent* event) {
    if (IsThemeChangeEvent(event)) {
        // The base class handles the change first. RefreshThemeMode must then come before
        // ApplyTheme, which takes its colours from the current palette.
        const bool handled = QDialog::event(event);
        RefreshThemeMode();
        ApplyTheme();
        return handled;
    }
    return QDialog::event(event);
}

// Reads by the walked path but names the files as under scanFolder, so that names compare equal
// between reads and match what the caller knows. It is given all it needs as arguments and touches
// no window, so it can run as background work.
TfrmManageScans::TListRead TfrmManageScans::ReadList(const std::string& scanFolder,
                                                     const std::string& walked) {
    TListRead read;
    // A failure is kept as text for ShowList to report. If just the history fails, the entries
    // read before it are still shown.
    try {
        read.Entries = LoadScanListEntries(walked);
        read.History = MeasureAutomaticHistory(walked);
    } catch (const std::exception& e) {
        read.Error = e.what();
    }
    for (TScanListEntry& entry : read.Entries)
        entry.Header.FileName = NamedAsWritten(entry.Header.FileName, walked, scanFolder);
    // Tells a finished read, with or without an error, from an empty result that ShowList must
    // ignore.
    read.Read = true;
    return read;
}

void TfrmManageScans::StartLoadingScans() {
    lblReading->setText(QStringLiteral("Reading the saved scans..."));
    lblReading->show();
    fNoAnswerTimer->start(kDiskWaitNoAnswerAfterMs);
    // The work captures a copy of the folder and not the window; the second function hands the
    // result to the window.
    fListReads.Start([folder = fScanFolder](const std::string& walked) { return ReadList(folder, walked); },
                     [this](const TListRead& read) { ShowList(read); },
                     {.Device = {}, .Key = {}, .Path = fScanFolder});
}

void TfrmManageScans::NameTheMount() {
    const bool reading = fListReads.IsRunning();
    // The timer can fire when nothing is waited for any more, and then there is nothing to name.
    if (!reading && !fFolderCommands.IsRunning())
        return;
    // The mount the work waits on now, which a link in the path may have led to.
    const std::vector<std::string> waitsOn = reading ? fListReads.WaitsOn() : fFolderCommands.WaitsOn();
    // Falls back to the scan folder when no mount is reported or its name contains a line break.
    const std::string mount =
        waitsOn.empty() || waitsOn.front().find('\n') != std::string::npos ? fScanFolder : waitsOn.front();
    lblReading->setText(
        FromUtf8(CompactDisplayPath(mount) + " does not answer." +
                 (reading ? " The saved scans show once it does." : " The command goes on once it does.")));
    lblReading->show();
}

void TfrmManageScans::RunOnFolder(std::function<TFolderAnswer(const std::string& walked)> work) {
    // Callers must test IsRunning before they come here. `work` must not touch widgets: what it
    // wants shown goes into the answer it returns, which is called in the completion handler
    // below.
    assert(!fFolderCommands.IsRunning());
    fFolderCommands.Start(std::move(work),
                          [this](const TFolderAnswer& answer) {
                              // The label and the timer are shared with the list read, so they are
                              // left alone while that still runs. ShowList does the same the other
                              // way round.
                              if (!fListReads.IsRunning()) {
                                  fNoAnswerTimer->stop();
                                  lblReading->hide();
                              }
                              UpdateActions();
                              // Work that raised (logged) answers nothing.
                              if (answer)
                                  answer();
                          },
                          {.Device = {}, .Key = {}, .Path = fScanFolder});
    // With a command now running, this disables the commands until the completion handler enables
    // them again.
    UpdateActions();
    // A list read still under way has its own wait on the same timer, which must not be started
    // afresh.
    if (!fListReads.IsRunning())
        fNoAnswerTimer->start(kDiskWaitNoAnswerAfterMs);
}

void TfrmManageScans::ShowList(TListRead read) {
    if (!fFolderCommands.IsRunning()) {
        fNoAnswerTimer->stop();
        lblReading->hide();
    }
    // Nothing was read, so the list on screen stays as it was.
    if (!read.Read)
        return;
    // Reported before the swap, while the rows and fEntries still belong together.
    if (!read.Error.empty())
        ShowOwnedMessageBox(this, kWindowCaption, read.Error, mbiError);
    // From here on, the rows' indexes and pointers to the old entries are stale, until
    // PopulateScans builds new rows.
    fEntries = std::move(read.Entries);
    fAutomaticHistory = read.History;
    lblAutomaticHistory->setText(FromUtf8(FormatAutomaticHistory(fAutomaticHistory)));
    PopulateScans({});
}

const TScanListEntry* TfrmManageScans::EntryOf(const QTreeWidgetItem* item) const {
    if (!item)
        return nullptr;
    // The index is checked against the present list, and null means no such entry. The pointer
    // returned is good until fEntries is next sorted or replaced, so it must not be kept across a
    // command.
    const qsizetype index = item->data(0, kEntryRole).toLongLong();
    return index >= 0 && index < static_cast<qsizetype>(fEntries.size()) ? &fEntries[index] : nullptr;
}

void TfrmManageScans::PopulateScans(const std::vector<std::string>& fileNamesToSelect) {
    // Must come before the rows are made, since they store positions in the sorted list.
    SortScanListEntries(fEntries, fSortColumn, fSortAscending);
    // Keeps the signals of the filling quiet: without it, setting a caption would count as an edit
    // and start a rename.
    fPopulating = true;
    listScans->setUpdatesEnabled(false);
    listScans->clear();
    QTreeWidgetItem* focused = nullptr;
    for (size_t i = 0; i < fEntries.size(); ++i) {
        const TScanListEntry& entry = fEntries[i];
        auto* item = new QTreeWidgetItem(listScans);
        // Tree items are not editable by default, and editItem in StartRename needs the flag.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setData(0, kEntryRole, static_cast<qlonglong>(i));
        item->setText(0, ShowableText(GetScanDisplayName(entry.Header)));
        item->setText(1, FromUtf8(FormatShortDateTime(entry.Header.CreateDate)));
        item->setText(2, ShowableText(entry.Header.RootFolder));
        item->setText(3, FromUtf8(GetScanOriginText(entry.Header)));
        // A negative size means unknown and leaves the cell blank, where a file of 0 bytes shows
        // its size.
        item->setText(4, entry.FileSize < 0 ? QString() : FromUtf8(FormatByteSize(entry.FileSize)));
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        // Files are matched by name, because the old rows are gone and positions may have changed.
        if (std::find(fileNamesToSelect.begin(), fileNamesToSelect.end(), entry.Header.FileName) !=
            fileNamesToSelect.end()) {
            item->setSelected(true);
            focused = item;
        }
    }
    // Makes the last matching row the current one for the keyboard. NoUpdate leaves the selection
    // just restored as it is.
    if (focused)
        listScans->setCurrentItem(focused, 0, QItemSelectionModel::NoUpdate);
    listScans->header()->setSortIndicator(fSortColumn,
                                          fSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    listScans->setUpdatesEnabled(true);
    fPopulating = false;
    UpdateActions();
}

std::vector<std::string> TfrmManageScans::SelectedFileNames() const {
    // Names stay valid when fEntries is sorted again, unlike pointers or row numbers.
    std::vector<std::string> names;
    for (const TScanListEntry* entry : SelectedEntries())
        names.push_back(entry->Header.FileName);
    return names;
}

TScanListPlan TfrmManageScans::SelectedEntries() const {
    TScanListPlan selected;
    // Goes through the rows from top to bottom, so the result is in display order and not in the
    // order of clicking. Its pointers lead into fEntries.
    for (int i = 0; i < listScans->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = listScans->topLevelItem(i);
        if (item->isSelected())
            if (const TScanListEntry* entry = EntryOf(item))
                selected.push_back(entry);
    }
    return selected;
}

const TScanListEntry* TfrmManageScans::SingleSelectedEntry() const {
    const TScanListPlan selected = SelectedEntries();
    return selected.size() == 1 ? selected.front() : nullptr;
}

void TfrmManageScans::UpdateActions() {
    // One command on the folder at a time: what the next one reads is what the last one left.
    const bool free = !fFolderCommands.IsRunning();
    // While a command runs the selection counts as empty, which disables the commands that depend
    // on it in one step.
    const size_t count = free ? SelectedEntries().size() : 0;
    const TScanListEntry* single = free ? SingleSelectedEntry() : nullptr;
    tbbOpen->setEnabled(count == 1);
    tbbShowInExplorer->setEnabled(count == 1);
    tbbProperties->setEnabled(count == 1);
    tbbDelete->setEnabled(count >= 1);
    // Renaming needs a header version above 2. StartRename tests this button's state and so
    // follows the same rule for F2 and double clicks.
    tbbRename->setEnabled(single && single->Header.Version > 2);
    tbbDeleteAll->setEnabled(free && !fEntries.empty());
    miProperties->setEnabled(count == 1);
}

void TfrmManageScans::ColumnClick(int32_t column) {
    if (column < slcName || column > slcSize)
        return;
    // Taken before sorting, which reorders the entries the rows point to.
    const std::vector<std::string> selected = SelectedFileNames();
    // A click on the sorted column reverses it. A new column starts ascending, except the creation
    // date, which starts with the newest scan.
    if (column == fSortColumn) {
        fSortAscending = !fSortAscending;
    } else {
        fSortColumn = column;
        fSortAscending = column != slcCreated;
    }
    PopulateScans(selected);
}

void TfrmManageScans::OpenSelected() {
    const TScanListEntry* entry = SingleSelectedEntry();
    if (!entry || fFolderCommands.IsRunning())
        return;
    // Copied before accept(), which ends exec in Execute with Accepted; Execute then reads this
    // name.
    fSelectedFileName = entry->Header.FileName;
    accept();
}

void TfrmManageScans::StartRename() {
    const TScanListEntry* entry = SingleSelectedEntry();
    // The button's state covers both the version rule and a running command. An open editor is
    // left alone, so its text is not lost.
    if (!entry || !tbbRename->isEnabled() || listScans->IsEditing())
        return;
    for (int i = 0; i < listScans->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = listScans->topLevelItem(i);
        // EntryOf returns addresses inside fEntries, so equal pointers mean the same scan, even
        // when two have the same caption.
        if (EntryOf(item) == entry) {
            listScans->setFocus();
            listScans->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
            // Returns while the editor is open. A confirmed change comes back through itemChanged
            // to ListItemChanged.
            listScans->editItem(item, 0);
            return;
        }
    }
}

void TfrmManageScans::ListItemChanged(QTreeWidgetItem* item, int column) {
    // Lets through real edits of the name, and not captions set by PopulateScans or SetCaption.
    if (fPopulating || column != 0)
        return;
    RenameEdited(item);
}

void TfrmManageScans::RenameEdited(QTreeWidgetItem* item) {
    const qsizetype index = item->data(0, kEntryRole).toLongLong();
    if (index < 0 || index >= static_cast<qsizetype>(fEntries.size()))
        return;
    const TScanListEntry& entry = fEntries[index];
    // Trimmed first and shortened after, so blanks at the front do not use up the limit, which is
    // counted in UTF-16 units.
    const std::string name(Utf16Prefix(Trim(ToUtf8(item->text(0))), kMaxDisplayNameUnits));
    // A blank name, or a command still running, cancels the rename, and the caption goes back to
    // what the entry holds.
    if (name.empty() || fFolderCommands.IsRunning()) {
        SetCaption(item, ShowableText(GetScanDisplayName(entry.Header)));
        return;
    }
    // The new name shows while the file takes it.
    SetCaption(item, ShowableText(name));
    // The file name is copied instead of the entry, because a column click during the work may
    // sort fEntries again.
    RunOnFolder([this, fileName = entry.Header.FileName, name](const std::string& walked) -> TFolderAnswer {
        std::string failure;
        int64_t size = -1;
        TAutomaticHistory history;
        try {
            TSavedScan::SetDisplayName(fileName, name);
            size = GetFileSizeFromPath(fileName);
            history = MeasureAutomaticHistory(walked);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // The results travel by value in the answer, since the locals of the work are gone when it
        // is called.
        return [this, fileName, name, failure, size, history] {
            Renamed(fileName, name, failure, size, history);
        };
    });
}

void TfrmManageScans::SetCaption(QTreeWidgetItem* item, const QString& caption) {
    // Without the flag, setText would raise itemChanged and be taken for another edit by the user.
    fPopulating = true;
    item->setText(0, caption);
    fPopulating = false;
}

void TfrmManageScans::Renamed(const std::string& fileName, const std::string& name,
                              const std::string& failure, int64_t size, const TAutomaticHistory& history) {
    if (!failure.empty()) {
        ShowOwnedMessageBox(this, "Rename Saved Scan", "Could not rename the saved scan.\r\n\r\n" + failure,
                            mbiWarning);
        // fEntries still has the old name, so filling the list again takes back the caption shown
        // in advance.
        PopulateScans({fileName});
        return;
    }
    fStorageChanged = true;
    fAutomaticHistory = history;
    lblAutomaticHistory->setText(FromUtf8(FormatAutomaticHistory(fAutomaticHistory)));
    // Looked up again by name, as the list may have been sorted since the rename began.
    auto entry = std::find_if(fEntries.begin(), fEntries.end(), [&](const TScanListEntry& listed) {
        return listed.Header.FileName == fileName;
    });
    if (entry != fEntries.end()) {
        entry->Header.DisplayName = name;
        entry->FileSize = size;
    }
    // Filled again, so that the item moves to its sorted place.
    PopulateScans({fileName});
}

void TfrmManageScans::ShowInFileManager() {
    // A click while a caption is edited ends the edit first, and still opens once.
    listScans->CommitEdit();
    // Read after the commit, so that it reflects the list as the edit left it. A running command
    // does not block this one: the commit may have just started a rename.
    const TScanListEntry* entry = SingleSelectedEntry();
    if (!entry)
        return;
    const std::string fileName = entry->Header.FileName;
    // The user may change files there as soon as it opens, before its answer came.
    fExplorerOpened = true;
    // The service and the name are copied into the work, which uses nothing of the window; a
    // failure is reported in the second function.
    fFileManagerShows.Start(
        [show = fServices.ShowInFileManager, fileName] { return show(fileName) == ERROR_SUCCESS; },
        [this, fileName](const bool& shown) {
            if (!shown)
                ShowOwnedMessageBox(
                    this, kWindowCaption,
                    "Could not open the saved scan folder in File Manager.\r\n\r\n" + fileName, mbiWarning);
        });
}

void TfrmManageScans::ShowProperties() {
    const TScanListEntry* entry = SingleSelectedEntry();
    if (!entry || fFolderCommands.IsRunning())
        return;
    RunOnFolder([this, fileName = entry->Header.FileName](const std::string&) -> TFolderAnswer {
        try {
            // The file is read here, as the capture is initialised, so it happens during the work
            // and inside the try. The answer merely shows what was read.
            return [this, details = TSavedScan::GetArtifactDetails(fileName)] { PropertiesRead(details); };
        } catch (const std::exception& e) {
            // The message is copied out, since the exception no longer exists when the answer is
            // called.
            return [this, failure = std::string(e.what())] {
                ShowOwnedMessageBox(this, "Saved Scan Properties",
                                    "Could not read the saved scan properties.\r\n\r\n" + failure,
                                    mbiWarning);
            };
        }
    });
}

void TfrmManageScans::PropertiesRead(const TScanArtifactDetails& details) {
    std::string baseDescription;
    // A delta names its base by artifact id alone, so the list is searched for a readable
    // description such as "Home (v11, home.scan)". If the base is not listed, the description
    // stays empty.
    if (details.Header.ArtifactKind == sakDelta && !details.Header.BaseArtifactId.IsEmpty())
        for (const TScanListEntry& other : fEntries)
            if (other.Header.ArtifactId == details.Header.BaseArtifactId) {
                baseDescription = GetScanDisplayName(other.Header) + " (v" +
                                  std::to_string(other.Header.Version) + ", " +
                                  ExtractFileName(other.Header.FileName) + ")";
                break;
            }
    fServices.ShowProperties(this, details, baseDescription);
}

void TfrmManageScans::ReportDeletion(const TScanDeletionOutcome& outcome, const char* failedOne,
                                     const char* failedMany) {
    // Scans and their report files are counted apart, so one deletion can bring up both messages.
    if (outcome.Failed > 0)
        ShowOwnedMessageBox(this, kDeleteCaption,
                            FormatCountOf(outcome.Failed, failedOne, failedMany) + " could not be deleted.",
                            mbiWarning);
    if (outcome.ReportFailure)
        ShowOwnedMessageBox(this, kDeleteCaption, "Some associated report files could not be deleted.",
                            mbiWarning);
}

void TfrmManageScans::DeleteSelected() {
    const TScanListPlan selected = SelectedEntries();
    if (selected.empty() || fFolderCommands.IsRunning())
        return;
    // Headers are copied because the work looks for these scans in a fresh list, when pointers
    // into fEntries may no longer hold.
    std::vector<TScanHeader> collected;
    for (const TScanListEntry* entry : selected)
        collected.push_back(entry->Header);
    // Adds the scans that depend on the selected ones. The plan contains the selection too, so the
    // difference in size is the number of dependants: 1 selected and a plan of 3 means 2 more
    // would go.
    const TScanListPlan plan = PlanWithDependants(selected, fEntries);
    const int64_t dependants = static_cast<int64_t>(plan.size() - selected.size());
    // Taken before the question, so it stands for exactly the scans the user is asked about.
    // Nothing after the question uses the pointers in `selected` or `plan`.
    const std::string signature = ScanListSignature(plan);

    std::string question;
    if (selected.size() == 1) {
        const std::string name = GetScanDisplayName(selected.front()->Header);
        question = dependants > 0
                       ? "Delete the saved scan \"" + name + "\" and the " +
                             FormatCountOf(dependants, "later scan that depends", "later scans that depend") +
                             " on it?\r\n\r\nThe dependent scans cannot be "
                             "opened without this full scan. This cannot be undone."
                       : "Delete the saved scan \"" + name + "\"?\r\n\r\nThis cannot be undone.";
    } else {
        question = "Delete the " + std::to_string(selected.size()) + " selected saved scans";
        if (dependants > 0)
            question += " and " +
                        FormatCountOf(dependants, "later scan that depends", "later scans that depend") +
                        " on them";
        question += "?\r\n\r\nThis cannot be undone.";
    }
    if (ShowOwnedMessageBox(this, kDeleteCaption, question, mbiWarning, mbbYesNo) != idYes)
        return;
    RunOnFolder([this, folder = fScanFolder, collected,
                 signature](const std::string& walked) -> TFolderAnswer {
        return DeleteOnFolder(this, folder, walked, [&](const TScanListEntries& entries) {
            TDeletionPlan deletion{.Changed = "The saved scan list changed. Review it and try again."};
            // The plan is worked out anew from the list just read. It is accepted only if its
            // signature equals the one the user agreed to; a dependant added meanwhile, for
            // example, must not go unasked. Otherwise the plan stays empty and DeleteOnFolder
            // shows the Changed text.
            const TScanListPlan found = FindEntriesAgain(collected, entries);
            const TScanListPlan again = found.empty() ? TScanListPlan() : PlanWithDependants(found, entries);
            if (!again.empty() && ScanListSignature(again) == signature)
                deletion.Plan = again;
            return deletion;
        });
    });
}

void TfrmManageScans::DeleteAll() {
    if (fEntries.empty() || fFolderCommands.IsRunning())
        return;
    // Covers the whole list as shown, so any difference in the signature of the list read later
    // stops the deletion.
    const std::string signature = ScanListSignature(fEntries);
    // One scan is named, as when it alone is selected.
    const std::string question =
        fEntries.size() == 1
            ? "Delete the saved scan \"" + GetScanDisplayName(fEntries.front().Header) + "\"?"
            : "Delete all " + std::to_string(fEntries.size()) + " saved scans?";
    if (ShowOwnedMessageBox(this, kDeleteCaption, question + "\r\n\r\nThis cannot be undone.", mbiWarning,
                            mbbYesNo) != idYes)
        return;
    RunOnFolder([this, folder = fScanFolder, signature](const std::string& walked) -> TFolderAnswer {
        return DeleteOnFolder(this, folder, walked, [&](const TScanListEntries& entries) {
            TDeletionPlan deletion{.Options = {.ScanFolder = {}, .KeepFullScansAfterDeltaFailure = true},
                                   .Changed =
                                       "The saved scan list changed. Review it and click Delete All again.",
                                   .FailedOne = "saved scan",
                                   .FailedMany = "saved scans"};
            // The plan points into `entries`, which DeleteOnFolder keeps alive until the deletion
            // is done.
            if (ScanListSignature(entries) == signature)
                for (const TScanListEntry& entry : entries)
                    deletion.Plan.push_back(&entry);
            return deletion;
        });
    });
}

TfrmManageScans::TFolderAnswer
TfrmManageScans::DeleteOnFolder(TfrmManageScans* window, const std::string& folder, const std::string& walked,
                                const std::function<TDeletionPlan(const TScanListEntries& entries)>& planOf) {
    // The scheduled scans' lock is held while the list is read again and what the question named goes.
    TScheduledScanLock lock;
    try {
        // Without the lock nothing is read or deleted, and the answer merely tells the user.
        if (!AcquireScheduledScanLock(lock, 0))
            return [window] {
                ShowOwnedMessageBox(
                    window, kWindowCaption,
                    "A scheduled scan is currently running. Wait for it to finish, then try again.",
                    mbiInformation);
            };
    } catch (const std::exception& e) {
        return [window, failure = std::string(e.what())] {
            ShowOwnedMessageBox(window, kWindowCaption, "Could not lock the saved-scan folder: " + failure,
                                mbiWarning);
        };
    }
    // Shared, because the answer must be copyable and the list should not be copied along with it.
    // `deletion.Plan` points into these entries, so they must not be changed or moved before
    // DeletePlannedScans returns.
    auto before = std::make_shared<TListRead>(ReadList(folder, walked));
    TDeletionPlan deletion = planOf(before->Entries);
    if (deletion.Plan.empty())
        return [window, before, changed = deletion.Changed] {
            // The folder no longer matches what the window showed, so the caller is told of a
            // change although nothing was deleted here.
            window->fStorageChanged = true;
            window->ShowList(std::move(*before));
            ShowOwnedMessageBox(window, kDeleteCaption, changed, mbiInformation);
        };
    // The folder as the window writes it, not the walked path, to agree with the file names
    // ReadList returned.
    deletion.Options.ScanFolder = folder;
    const TScanDeletionOutcome outcome = DeletePlannedScans(deletion.Plan, before->Entries, deletion.Options);
    // Read again whatever the outcome, so that after a partial failure the list shows the scans
    // that are really left.
    auto after = std::make_shared<TListRead>(ReadList(folder, walked));
    return [window, after, outcome, failedOne = deletion.FailedOne, failedMany = deletion.FailedMany] {
        if (outcome.Deleted > 0)
            window->fStorageChanged = true;
        // The list is brought up to date before the failures are reported. It is moved out of the
        // shared result, so this answer can be called only once.
        window->ShowList(std::move(*after));
        window->ReportDeletion(outcome, failedOne, failedMany);
    };
}

} // namespace bh
