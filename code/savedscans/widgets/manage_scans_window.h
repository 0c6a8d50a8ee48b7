#pragma once
// The Manage Saved Scans window: every saved scan of the saved-scans folder,
// to open one as the comparison reference, rename it, show it in the file
// manager, look at its properties, delete it with the deltas that depend on
// it, or delete all; and the switch of automatic snapshots. Deletions hold
// the scheduled-scan lock and happen only when the list did not change
// since the question.

#include "foundation/unawaited_work.h"
#include "platform/win32_error.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_list.h"

#include <QDialog>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace bh {

class TBrenhavelToolBar;

struct TManageScansServices {
    // Shows the file in the file manager; ERROR_SUCCESS when it opened.
    // Waits for the file manager: runs on a thread of its own.
    std::function<DWORD(const std::string& fileName)> ShowInFileManager;
    // The Saved Scan Properties window.
    std::function<void(QWidget* owner, const TScanArtifactDetails& details,
                       const std::string& baseScanDescription)>
        ShowProperties;

    // The real service for every one left empty.
    void FillDefaults();
};

// The list, whose caption editor can be ended from outside.
class TScanListView : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // Ends an open caption edit as moving the focus away would: the text is taken.
    void CommitEdit();

    std::function<void()> OnRenameKey;
    std::function<void()> OnPropertiesKey;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TfrmManageScans : public QDialog {
    Q_OBJECT
public:
    TfrmManageScans(QWidget* aOwner, const std::string& scanFolder, TManageScansServices services = {});
    ~TfrmManageScans() override;

    // Shows the window modally over the folder's saved scans. True when it
    // closed through Open, with the chosen file; AutomaticSnapshotsEnabled
    // takes the check box's state; StorageChanged tells that stored scans
    // (or, after the file manager was opened, the folder) changed.
    static bool Execute(QWidget* aOwner, const std::string& scanFolder, std::string& selectedFileName,
                        bool& automaticSnapshotsEnabled, bool& storageChanged,
                        TManageScansServices services = {});

    void SetAutomaticSnapshotsEnabled(bool enabled);
    bool GetAutomaticSnapshotsEnabled() const;
    // A command changed stored scans, or the file manager was opened on their folder.
    bool GetStorageChanged() const;
    const std::string& GetSelectedFileName() const { return fSelectedFileName; }

    // Reads the list on the folder's mount thread and shows it once read:
    // the window shows at once, and names the mount when it does not answer.
    void StartLoadingScans();
    bool IsLoadingScans() const { return fListReads.IsRunning(); }
    // A command's part on the folder has not answered yet; the commands are shut meanwhile.
    bool IsRunningCommand() const { return fFolderCommands.IsRunning(); }
    void PopulateScans(const std::vector<std::string>& fileNamesToSelect);
    const TScanListEntries& GetEntries() const { return fEntries; }
    int32_t GetSortColumn() const { return fSortColumn; }
    bool GetSortAscending() const { return fSortAscending; }
    // The file names of the selected items.
    std::vector<std::string> SelectedFileNames() const;

    // The commands.
    void ColumnClick(int32_t column);
    void OpenSelected();
    void StartRename();
    void ShowInFileManager();
    void ShowProperties();
    void DeleteSelected();
    void DeleteAll();

    TBrenhavelToolBar* toolbarScans = nullptr;
    QAction* tbbOpen = nullptr;
    QAction* tbbShowInExplorer = nullptr;
    QAction* tbbRename = nullptr;
    QAction* tbbProperties = nullptr;
    QAction* tbbDelete = nullptr;
    QAction* tbbDeleteAll = nullptr;
    TScanListView* listScans = nullptr;
    // While the list is read: what the window waits for.
    QLabel* lblReading = nullptr;
    QLabel* lblAutomaticHistory = nullptr;
    QCheckBox* chkAutomaticSnapshots = nullptr;
    QPushButton* btnClose = nullptr;
    QMenu* menuScan = nullptr;
    QAction* miProperties = nullptr;

protected:
    bool event(QEvent* event) override;

private:
    void CreateControls();
    void ApplyTheme();
    void UpdateActions();
    struct TListRead {
        bool Read = false;
        std::string Error;
        TScanListEntries Entries;
        TAutomaticHistory History;
    };
    // Reads below `walked` (the folder as resolved where the read runs), and
    // names what it found below `scanFolder`, as the user knows it.
    static TListRead ReadList(const std::string& scanFolder, const std::string& walked);
    void ShowList(TListRead read);
    void NameTheMount();
    // What the window does once a command's part on the folder ended.
    using TFolderAnswer = std::function<void()>;
    // Runs a command's part on the saved-scans folder's mount thread (named
    // when it does not answer), the commands shut until its answer came.
    void RunOnFolder(std::function<TFolderAnswer(const std::string& walked)> work);
    struct TDeletionPlan {
        TScanListPlan Plan{};
        TScanDeletionOptions Options{};
        // Why nothing goes when the plan is empty.
        std::string Changed{};
        const char* FailedOne = "saved scan file";
        const char* FailedMany = "saved scan files";
    };
    // On the folder's mount: under the scheduled scans' lock, the list read
    // again, planOf's plan deleted when the list still holds what was asked.
    // Touches nothing of the window, which its answer is for.
    static TFolderAnswer
    DeleteOnFolder(TfrmManageScans* window, const std::string& folder, const std::string& walked,
                   const std::function<TDeletionPlan(const TScanListEntries& entries)>& planOf);
    const TScanListEntry* EntryOf(const QTreeWidgetItem* item) const;
    const TScanListEntry* SingleSelectedEntry() const;
    TScanListPlan SelectedEntries() const;
    void ListItemChanged(QTreeWidgetItem* item, int column);
    void RenameEdited(QTreeWidgetItem* item);
    void SetCaption(QTreeWidgetItem* item, const QString& caption);
    void Renamed(const std::string& fileName, const std::string& name, const std::string& failure,
                 int64_t size, const TAutomaticHistory& history);
    void PropertiesRead(const TScanArtifactDetails& details);
    // "1 saved scan could not be deleted.": the noun at one and at more.
    void ReportDeletion(const TScanDeletionOutcome& outcome, const char* failedOne, const char* failedMany);

    TManageScansServices fServices;
    TScanListEntries fEntries;
    std::string fScanFolder;
    std::string fSelectedFileName;
    int32_t fSortColumn = slcCreated;
    bool fSortAscending = false;
    TAutomaticHistory fAutomaticHistory;
    bool fStorageChanged = false;
    bool fExplorerOpened = false;
    bool fApplyingTheme = false;
    bool fPopulating = false;
    QTimer* fNoAnswerTimer = nullptr;
    // "Show in File Manager": true when the file manager showed the file.
    TUnawaitedWork<bool> fFileManagerShows{{.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
    TUnawaitedWork<TListRead> fListReads{{.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akLatest}};
    TUnawaitedWork<TFolderAnswer> fFolderCommands{
        {.Place = TWorkPlace::wpMountThread, .Answers = TAnswers::akEvery}};
};

} // namespace bh
