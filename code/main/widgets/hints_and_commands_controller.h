#pragma once
// The main window's notices and small commands: the feature-hint panel that
// shows one suggestion per program run after a scan, the detail line of the
// start hint, the store-review request, the application error list with its
// status-bar label, the export of scan data, and "View Log", "Help" and
// "About". It follows the session: the hint goes when a scan starts, and the
// next one may come once the automatic snapshot settled.

#include "foundation/unawaited_work.h"
#include "main/folder_tree_columns.h"
#include "overview/scan_data_export.h"
#include "savedscans/comparison_observer.h"
#include "scan/duplicate_match.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/application_error_info.h"
#include "ui/feature_hint_types.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/disk_wait.h"
#include "ui/widgets/feature_hint_panel.h"
#include "ui/widgets/name_list_window.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QToolButton>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bh {

class TIndexedFolder;
class TSavedScan;
struct TScanStatusBar;

// Where the hints lead: the other features' commands.
struct THintActions {
    std::function<void()> SaveScan;
    std::function<void()> OpenSearchPanel;
    std::function<void()> OpenFindFilesTab;
    std::function<void()> OpenSchedules;
};

// What the export's save dialog gave: the file, and the format of the filter used.
struct TExportFileChoice {
    std::string FileName{};
    TScanDataExportFormat Format = defXlsx;
};

struct THintsAndCommandsServices {
    // Writes the export; none hides the export commands.
    TScanDataExportFunc ExportScanData;
    // The export's save dialog: returns at once; chosen(choice) follows once
    // a file was chosen, never when cancelled.
    std::function<void(QWidget* owner, const std::string& title, const std::string& folder,
                       const std::string& proposedName,
                       std::function<void(const TExportFileChoice& choice)> chosen)>
        AskExportFileName;
    // Opens a document in its application; false when that could not start.
    std::function<bool(const std::string& path)> OpenDocument;
    // Opens the diagnostic log in its application and waits for the answer;
    // else shows it in the file manager and waits for that. Both run on a
    // thread of their own, never on the UI thread.
    std::function<bool(const std::string& path)> OpenLog;
    std::function<bool(const std::string& path)> ShowInFileManager;
    std::function<bool(const std::string& url)> OpenWebPage;
    // The desktop can show the program's page in its software centre. It may
    // wait for another program: the controller asks it once, on a thread of its own.
    std::function<bool()> IsStoreReviewAvailable;
    // Waits for the software centre's answer: runs on a thread of its own.
    std::function<bool()> OpenStoreReviewPage;
    // The about box; none hides "About Brenhavel". `RateBrenhavel` is empty
    // unless the review link is offered.
    std::function<void(QWidget* owner, std::function<void()> rateBrenhavel)> ShowAboutBox;
    // Those of the error list window.
    TNameListServices ErrorListServices;
    // The program's scheduled-scan tasks; raises when they cannot be read. Empty: none.
    std::function<std::vector<std::string>()> ListScheduledScanTasks;
    // What the export takes of the folder tree, of the duplicates panel (the
    // criteria and, with "Name like", the mask; empty: none) and of the comparison.
    std::function<TFolderTreePresentation()> FolderTree;
    std::function<TDuplicateMatches(std::string& fileMask)> DuplicateCriteria;
    std::function<const TSavedScan*()> ComparisonReference;
    THintActions Actions;

    // The real service for every one left empty (the exporter, the about box,
    // the folder tree, the comparison and the actions stay empty).
    void FillDefaults();
};

class THintsAndCommandsController : public QObject,
                                    public IScanSessionObserver,
                                    public IAutomaticSnapshotObserver {
    Q_OBJECT
public:
    THintsAndCommandsController(TScanSession& session, IShell& shell,
                                THintsAndCommandsServices services = {});
    ~THintsAndCommandsController() override;
    THintsAndCommandsController(const THintsAndCommandsController&) = delete;
    THintsAndCommandsController& operator=(const THintsAndCommandsController&) = delete;

    void SetServices(THintsAndCommandsServices services);
    const THintsAndCommandsServices& GetServices() const { return fServices; }

    // Building the window's parts: the hint panel (hidden), the start hint's
    // detail line over the start hint, the commands and the status bar's
    // errors label with the count of the application errors.
    TFeatureHintPanel* CreateFeatureHintPanel(QWidget* parent);
    void CreateStartScanningDetail(QLabel* startHint);
    void CreateExportCommands(TCommandBar* bar);
    void CreateHelpCommands(TCommandBar* bar);
    void AttachStatusBar(TScanStatusBar& statusBar);
    void ApplyTheme();
    void LayoutFeatureHintPanel(int clientWidth);

    // The feature hints. The next one is picked from the stores of the
    // user's settings off the UI thread, and shows once picked.
    void ShowNextFeatureHint(bool snapshotSaved, const std::string& saveCompareDetail);
    bool IsPickingFeatureHint() const { return fHintPicks.IsRunning(); }
    void HideFeatureHint();
    // The save-and-compare hint goes once a snapshot was saved.
    void HideSaveCompareHint();
    void SetFeatureHintState(TFeatureHintKind kind, TFeatureHintState state);
    void AcknowledgeFeatureHint(TFeatureHintKind kind);
    void FeatureHintActionClick();
    void FeatureHintLaterClick();
    void FeatureHintCloseClick();
    // The overview's store-review link: offered once a scan ran, where the
    // desktop has a software centre. Until the one question of the run about
    // the software centre was answered, not offered; `changed` runs when the
    // answer came.
    bool IsRateLinkOffered();
    void SetOnRateLinkChanged(std::function<void()> changed) { fOnRateLinkChanged = std::move(changed); }
    void OverviewRateRequested();

    // The start hint's detail line shows with "Ready to scan" only.
    void SetStartScanningDetailVisible(bool visible);

    // The application errors.
    void RecordApplicationError(const std::string& caption, const std::string& summary,
                                const std::string& details);
    int64_t GetApplicationErrorCount() const { return static_cast<int64_t>(fApplicationErrors.size()); }
    void lblErrorsClick();
    TdlgNameList* GetErrorsWindow() const { return fFileErrorsWindow; }

    // The export of scan data: asks for the file and returns; the export
    // starts from the answer. Exporting from the disk's answer on.
    void StartDataExport(TScanDataExportKind kind);
    bool IsExporting() const { return fExporting || (fExportWait && fExportWait->IsWaiting()); }
    // An export may start now: none runs and the session lets the tree be read.
    bool MayStartExport() const {
        return fServices.ExportScanData && !fExporting && fSession.CanStartTreeReader();
    }

    // The small commands.
    void btnViewDiagnosticLogClick();
    void btnHelpClick();
    void btnAboutClick();

    // For the window and the tests.
    TFeatureHintPanel* GetFeatureHintPanel() const { return fFeatureHintPanel; }
    bool GetFeatureHintShownThisSession() const { return fFeatureHintShownThisSession; }
    TFeatureHintKind GetCurrentFeatureHint() const { return fCurrentFeatureHint; }
    QLabel* GetStartScanningDetail() const { return fStartScanningDetail; }
    QToolButton* GetExportButton(TScanDataExportKind kind) const { return fExportButtons[kind]; }
    QToolButton* GetAboutButton() const { return fAboutButton; }

    // ---- IScanSessionObserver ----
    void OnScanStarting(TScanStart& start) override;

    // ---- IAutomaticSnapshotObserver: the next feature hint follows the snapshot ----
    void OnAutomaticSnapshotSettled(const TSnapshotSettled& settled) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TExportRun;
    void UpdateCommandVisibility();
    void LayoutStartScanningHint();
    // The file chosen: asks about a file its changed extension names, then exports.
    void ExportChosen(TScanDataExportKind kind, const TExportFileChoice& choice);
    void ExportTo(TScanDataExportKind kind, const std::string& fileName, TScanDataExportFormat format);
    void RunExportWorker(const std::shared_ptr<TExportRun>& run);
    void FinishExport(TExportRun& run);
    TDialogResult ShowBox(const std::string& caption, const std::string& text, TMessageBoxIcon icon,
                          TMessageBoxButtons buttons = mbbOk);
    QWidget* Owner() const;
    // Whether the desktop has a software centre, as far as known; the first
    // call asks it on a thread of its own.
    bool IsStoreReviewKnownAvailable();
    // Opens the review page without waiting; `opened` runs with the answer.
    void OpenStoreReviewPage(std::function<void(bool opened)> opened);

    TScanSession& fSession;
    IShell& fShell;
    THintsAndCommandsServices fServices;

    QPointer<TFeatureHintPanel> fFeatureHintPanel;
    bool fFeatureHintShownThisSession = false;
    TFeatureHintKind fCurrentFeatureHint = fhSaveCompare;
    QPointer<QLabel> fStartHint;
    QPointer<QLabel> fStartScanningDetail;

    std::vector<TApplicationErrorInfo> fApplicationErrors;
    QPointer<TdlgNameList> fFileErrorsWindow;
    QPointer<QLabel> fErrorsLabel;
    std::function<void()> fRefreshStatusBar;

    QPointer<TCommandBar> fCommandBar;
    QPointer<TBrenhavelToolBar> fExportTab;
    std::array<QPointer<QToolButton>, 5> fExportButtons;
    QPointer<QToolButton> fAboutButton;
    bool fExporting = false;
    // The export's look at its file, off the UI thread, over the owner.
    std::optional<TDiskWait> fExportWait;

    // A scan ran, in this run or before (the rate link's first condition).
    bool fScanRan = false;
    std::optional<bool> fStoreReviewAvailable;
    bool fStoreReviewAsked = false;
    TUnawaitedWork<bool> fStoreReviewQuestion{
        {.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akLatest}};
    std::function<void()> fOnRateLinkChanged;
    // The review page opening: true when the desktop took it.
    TUnawaitedWork<bool> fDesktopActions{{.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
    // The log's opening, looked for first: the log's folder may lie on a mount.
    enum class TLogOpening { NotShown, Missing, Shown };
    TUnawaitedWork<TLogOpening> fLogOpening{{.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
    struct THintPick {
        bool Picked = false;
        TFeatureHintKind Kind = fhSaveCompare;
        // The store review's availability was consulted: it is asked for the next time.
        bool StoreReviewConsulted = false;
    };
    void ShowPickedFeatureHint(const THintPick& pick, const std::string& saveCompareDetail);
    // Last: their answers use the rest.
    TUnawaitedWork<THintPick> fHintPicks{{.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akLatest}};
    // True: a scan ran, in this run or before.
    TUnawaitedWork<bool> fScansRanReads{{.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akLatest}};
};

} // namespace bh
