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

namespace bh {

namespace {

constexpr const char* kWindowCaption = "Manage Saved Scans";
constexpr const char* kDeleteCaption = "Delete Saved Scans";
constexpr int kEntryRole = Qt::UserRole;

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
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            c = QChar(0x2421);
    }
    return shown;
}

} // namespace

void TManageScansServices::FillDefaults() {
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
    if (!IsEditing())
        return;
    for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>()) {
        if (!editor->isVisible())
            continue;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
        return;
    }
}

void TScanListView::keyPressEvent(QKeyEvent* event) {
    if (!IsEditing() && event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier && OnRenameKey) {
        OnRenameKey();
        return;
    }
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
    fServices.FillDefaults();
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    CreateControls();
    resize(860, 470);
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
    listScans->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listScans->setContextMenuPolicy(Qt::CustomContextMenu);
    listScans->header()->setSectionsClickable(true);
    listScans->header()->setSortIndicatorShown(true);
    listScans->header()->setSectionsMovable(false);
    listScans->OnRenameKey = [this] { StartRename(); };
    listScans->OnPropertiesKey = [this] { ShowProperties(); };
    connect(listScans->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { ColumnClick(column); });
    connect(listScans, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!fPopulating)
            UpdateActions();
    });
    connect(listScans, &QTreeWidget::itemDoubleClicked, this, [this] { StartRename(); });
    connect(listScans, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { ListItemChanged(item, column); });
    menuScan = new QMenu(this);
    miProperties = menuScan->addAction(QStringLiteral("Properties"));
    connect(miProperties, &QAction::triggered, this, [this] { ShowProperties(); });
    connect(listScans, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        miProperties->setEnabled(listScans->selectedItems().size() == 1);
        menuScan->popup(listScans->viewport()->mapToGlobal(position));
    });
    layout->addWidget(listScans, 1);

    lblReading = new QLabel(this);
    lblReading->setWordWrap(true);
    lblReading->hide();
    layout->addWidget(lblReading);
    fNoAnswerTimer = new QTimer(this);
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
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(btnClose);
    layout->addLayout(bottom);
}

bool TfrmManageScans::Execute(QWidget* aOwner, const std::string& scanFolder, std::string& selectedFileName,
                              bool& automaticSnapshotsEnabled, bool& storageChanged,
                              TManageScansServices services) {
    selectedFileName.clear();
    TfrmManageScans window(aOwner, scanFolder, std::move(services));
    window.SetAutomaticSnapshotsEnabled(automaticSnapshotsEnabled);
    window.StartLoadingScans();
    const bool opened = window.exec() == QDialog::Accepted;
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
    if (fStorageChanged)
        return true;
    if (!fExplorerOpened)
        return false;
    // The user may have changed files in the file manager.
    const TSavedScanFolderListing now = TakeSavedScanFolderListing(fScanFolder);
    return now.Failed || fListingAtStart.Failed || now.FileNames != fListingAtStart.FileNames;
}

void TfrmManageScans::ApplyTheme() {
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
        const bool handled = QDialog::event(event);
        RefreshThemeMode();
        ApplyTheme();
        return handled;
    }
    return QDialog::event(event);
}

TfrmManageScans::TListRead TfrmManageScans::ReadList(const std::string& scanFolder, const std::string& walked,
                                                     bool withListing) {
    TListRead read;
    try {
        if (withListing)
            read.Listing = TakeSavedScanFolderListing(walked);
        read.Entries = LoadScanListEntries(walked);
        read.History = MeasureAutomaticHistory(walked);
    } catch (const std::exception& e) {
        read.Error = e.what();
    }
    for (std::string& fileName : read.Listing.FileNames)
        fileName = NamedAsWritten(fileName, walked, scanFolder);
    for (TScanListEntry& entry : read.Entries)
        entry.Header.FileName = NamedAsWritten(entry.Header.FileName, walked, scanFolder);
    read.Read = true;
    return read;
}

void TfrmManageScans::StartLoadingScans() {
    lblReading->setText(QStringLiteral("Reading the saved scans..."));
    lblReading->show();
    fNoAnswerTimer->start(kDiskWaitNoAnswerAfterMs);
    fListReads.Start([folder = fScanFolder, withListing = !fListed](
                         const std::string& walked) { return ReadList(folder, walked, withListing); },
                     [this](const TListRead& read) { ShowList(read); },
                     {.Device = {}, .Key = {}, .Path = fScanFolder});
}

void TfrmManageScans::NameTheMount() {
    if (!fListReads.IsRunning())
        return;
    // The mount the read waits on now, which a link in the path may have led to.
    const std::vector<std::string> waitsOn = fListReads.WaitsOn();
    const std::string mount =
        waitsOn.empty() || waitsOn.front().find('\n') != std::string::npos ? fScanFolder : waitsOn.front();
    lblReading->setText(
        FromUtf8(CompactDisplayPath(mount) + " does not answer. The saved scans show once it does."));
}

void TfrmManageScans::LoadScans() {
    ShowList(ReadList(fScanFolder, fScanFolder, !fListed));
}

void TfrmManageScans::ShowList(TListRead read) {
    fNoAnswerTimer->stop();
    lblReading->hide();
    if (!read.Read)
        return;
    if (!fListed) {
        fListingAtStart = std::move(read.Listing);
        fListed = true;
    }
    if (!read.Error.empty())
        ShowOwnedMessageBox(this, kWindowCaption, read.Error, mbiError);
    fEntries = std::move(read.Entries);
    fAutomaticHistory = read.History;
    lblAutomaticHistory->setText(FromUtf8(FormatAutomaticHistory(fAutomaticHistory)));
    PopulateScans({});
}

const TScanListEntry* TfrmManageScans::EntryOf(const QTreeWidgetItem* item) const {
    if (!item)
        return nullptr;
    const qsizetype index = item->data(0, kEntryRole).toLongLong();
    return index >= 0 && index < static_cast<qsizetype>(fEntries.size()) ? &fEntries[index] : nullptr;
}

void TfrmManageScans::PopulateScans(const std::vector<std::string>& fileNamesToSelect) {
    SortScanListEntries(fEntries, fSortColumn, fSortAscending);
    fPopulating = true;
    listScans->setUpdatesEnabled(false);
    listScans->clear();
    QTreeWidgetItem* focused = nullptr;
    for (size_t i = 0; i < fEntries.size(); ++i) {
        const TScanListEntry& entry = fEntries[i];
        auto* item = new QTreeWidgetItem(listScans);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setData(0, kEntryRole, static_cast<qlonglong>(i));
        item->setText(0, ShowableText(GetScanDisplayName(entry.Header)));
        item->setText(1, FromUtf8(FormatShortDateTime(entry.Header.CreateDate)));
        item->setText(2, ShowableText(entry.Header.RootFolder));
        item->setText(3, FromUtf8(GetScanOriginText(entry.Header)));
        item->setText(4, entry.FileSize < 0 ? QString() : FromUtf8(FormatByteSize(entry.FileSize)));
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        if (std::find(fileNamesToSelect.begin(), fileNamesToSelect.end(), entry.Header.FileName) !=
            fileNamesToSelect.end()) {
            item->setSelected(true);
            focused = item;
        }
    }
    if (focused)
        listScans->setCurrentItem(focused, 0, QItemSelectionModel::NoUpdate);
    listScans->header()->setSortIndicator(fSortColumn,
                                          fSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    listScans->setUpdatesEnabled(true);
    fPopulating = false;
    UpdateActions();
}

std::vector<std::string> TfrmManageScans::SelectedFileNames() const {
    std::vector<std::string> names;
    for (const TScanListEntry* entry : SelectedEntries())
        names.push_back(entry->Header.FileName);
    return names;
}

TScanListPlan TfrmManageScans::SelectedEntries() const {
    TScanListPlan selected;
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
    const size_t count = SelectedEntries().size();
    const TScanListEntry* single = SingleSelectedEntry();
    tbbOpen->setEnabled(count == 1);
    tbbShowInExplorer->setEnabled(count == 1);
    tbbProperties->setEnabled(count == 1);
    tbbDelete->setEnabled(count >= 1);
    tbbRename->setEnabled(single && single->Header.Version > 2);
    tbbDeleteAll->setEnabled(!fEntries.empty());
    miProperties->setEnabled(count == 1);
}

void TfrmManageScans::UpdateAutomaticHistory() {
    fAutomaticHistory = MeasureAutomaticHistory(fScanFolder);
    lblAutomaticHistory->setText(FromUtf8(FormatAutomaticHistory(fAutomaticHistory)));
}

void TfrmManageScans::ColumnClick(int32_t column) {
    if (column < slcName || column > slcSize)
        return;
    const std::vector<std::string> selected = SelectedFileNames();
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
    if (!entry)
        return;
    fSelectedFileName = entry->Header.FileName;
    accept();
}

void TfrmManageScans::StartRename() {
    const TScanListEntry* entry = SingleSelectedEntry();
    if (!entry || !tbbRename->isEnabled() || listScans->IsEditing())
        return;
    for (int i = 0; i < listScans->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = listScans->topLevelItem(i);
        if (EntryOf(item) == entry) {
            listScans->setFocus();
            listScans->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
            listScans->editItem(item, 0);
            return;
        }
    }
}

void TfrmManageScans::ListItemChanged(QTreeWidgetItem* item, int column) {
    if (fPopulating || column != 0)
        return;
    RenameEdited(item);
}

void TfrmManageScans::RenameEdited(QTreeWidgetItem* item) {
    const qsizetype index = item->data(0, kEntryRole).toLongLong();
    if (index < 0 || index >= static_cast<qsizetype>(fEntries.size()))
        return;
    TScanListEntry& entry = fEntries[index];
    auto setCaption = [this, item](const QString& caption) {
        fPopulating = true;
        item->setText(0, caption);
        fPopulating = false;
    };
    const std::string name(Utf16Prefix(Trim(ToUtf8(item->text(0))), kMaxDisplayNameUnits));
    if (name.empty()) {
        setCaption(ShowableText(GetScanDisplayName(entry.Header)));
        return;
    }
    try {
        TSavedScan::SetDisplayName(entry.Header.FileName, name);
    } catch (const std::exception& e) {
        ShowOwnedMessageBox(this, "Rename Saved Scan",
                            std::string("Could not rename the saved scan.\r\n\r\n") + e.what(), mbiWarning);
        setCaption(ShowableText(GetScanDisplayName(entry.Header)));
        return;
    }
    entry.Header.DisplayName = name;
    entry.FileSize = GetFileSizeFromPath(entry.Header.FileName);
    fStorageChanged = true;
    UpdateAutomaticHistory();
    setCaption(ShowableText(name));
    // The list is filled again once the edit is over, so that the item moves to its sorted place.
    fPendingRenameFileName = entry.Header.FileName;
    QMetaObject::invokeMethod(
        this, [this] { PendingRename(); }, Qt::QueuedConnection);
}

void TfrmManageScans::PendingRename() {
    if (fPendingRenameFileName.empty())
        return;
    const std::string fileName = std::move(fPendingRenameFileName);
    fPendingRenameFileName.clear();
    PopulateScans({fileName});
}

void TfrmManageScans::ShowInFileManager() {
    // A click while a caption is edited ends the edit first, and still opens once.
    listScans->CommitEdit();
    const TScanListEntry* entry = SingleSelectedEntry();
    if (!entry)
        return;
    const std::string fileName = entry->Header.FileName;
    // The user may change files there as soon as it opens, before its answer came.
    fExplorerOpened = true;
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
    if (!entry)
        return;
    try {
        const TScanArtifactDetails details = TSavedScan::GetArtifactDetails(entry->Header.FileName);
        std::string baseDescription;
        if (details.Header.ArtifactKind == sakDelta && !details.Header.BaseArtifactId.IsEmpty())
            for (const TScanListEntry& other : fEntries)
                if (other.Header.ArtifactId == details.Header.BaseArtifactId) {
                    baseDescription = GetScanDisplayName(other.Header) + " (v" +
                                      std::to_string(other.Header.Version) + ", " +
                                      ExtractFileName(other.Header.FileName) + ")";
                    break;
                }
        fServices.ShowProperties(this, details, baseDescription);
    } catch (const std::exception& e) {
        ShowOwnedMessageBox(this, "Saved Scan Properties",
                            std::string("Could not read the saved scan properties.\r\n\r\n") + e.what(),
                            mbiWarning);
    }
}

bool TfrmManageScans::TryLockSavedScans(TScheduledScanLock& lock) {
    try {
        if (AcquireScheduledScanLock(lock, 0))
            return true;
        ShowOwnedMessageBox(this, kWindowCaption,
                            "A scheduled scan is currently running. Wait for it to finish, then try again.",
                            mbiInformation);
    } catch (const std::exception& e) {
        ShowOwnedMessageBox(this, kWindowCaption,
                            std::string("Could not lock the saved-scan folder: ") + e.what(), mbiWarning);
    }
    return false;
}

void TfrmManageScans::ReportDeletion(const TScanDeletionOutcome& outcome, const char* failedOne,
                                     const char* failedMany) {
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
    if (selected.empty())
        return;
    std::vector<TScanHeader> collected;
    for (const TScanListEntry* entry : selected)
        collected.push_back(entry->Header);
    const TScanListPlan plan = PlanWithDependants(selected, fEntries);
    const int64_t dependants = static_cast<int64_t>(plan.size() - selected.size());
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
    TScheduledScanLock lock;
    if (!TryLockSavedScans(lock))
        return;

    LoadScans();
    const TScanListPlan found = FindEntriesAgain(collected, fEntries);
    const TScanListPlan again = found.empty() ? TScanListPlan() : PlanWithDependants(found, fEntries);
    if (again.empty() || ScanListSignature(again) != signature) {
        fStorageChanged = true;
        lock.Release();
        ShowOwnedMessageBox(this, kDeleteCaption, "The saved scan list changed. Review it and try again.",
                            mbiInformation);
        return;
    }
    const TScanDeletionOutcome outcome = DeletePlannedScans(again, fEntries, {.ScanFolder = fScanFolder});
    if (outcome.Deleted > 0)
        fStorageChanged = true;
    LoadScans();
    ReportDeletion(outcome, "saved scan file", "saved scan files");
}

void TfrmManageScans::DeleteAll() {
    if (fEntries.empty())
        return;
    const std::string signature = ScanListSignature(fEntries);
    // One scan is named, as when it alone is selected.
    const std::string question =
        fEntries.size() == 1
            ? "Delete the saved scan \"" + GetScanDisplayName(fEntries.front().Header) + "\"?"
            : "Delete all " + std::to_string(fEntries.size()) + " saved scans?";
    if (ShowOwnedMessageBox(this, kDeleteCaption, question + "\r\n\r\nThis cannot be undone.", mbiWarning,
                            mbbYesNo) != idYes)
        return;
    TScheduledScanLock lock;
    if (!TryLockSavedScans(lock))
        return;
    LoadScans();
    if (ScanListSignature(fEntries) != signature) {
        fStorageChanged = true;
        lock.Release();
        ShowOwnedMessageBox(this, kDeleteCaption,
                            "The saved scan list changed. Review it and click Delete All again.",
                            mbiInformation);
        return;
    }
    TScanListPlan all;
    for (const TScanListEntry& entry : fEntries)
        all.push_back(&entry);
    const TScanDeletionOutcome outcome = DeletePlannedScans(
        all, fEntries, {.ScanFolder = fScanFolder, .KeepFullScansAfterDeltaFailure = true});
    if (outcome.Deleted > 0)
        fStorageChanged = true;
    LoadScans();
    ReportDeletion(outcome, "saved scan", "saved scans");
}

} // namespace bh
