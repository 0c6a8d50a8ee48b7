#pragma once
// The main window's notices and small commands: the feature-hint panel that
// shows one suggestion per program run after a scan, the detail line of the
// start hint, the store-review request, the application error list with its
// status-bar label, the export of scan data, and "View Log", "Help" and
// "About". The window owns the controller and answers its questions as the host.

#include "main/widgets/command_bar.h"
#include "main/widgets/hints_and_commands_host.h"
#include "overview/scan_data_export.h"
#include "ui/application_error_info.h"
#include "ui/feature_hint_types.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/feature_hint_panel.h"
#include "ui/widgets/name_list_window.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QToolButton>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace bh {

struct THintsAndCommandsServices {
    // Writes the export; none hides the export commands.
    TScanDataExportFunc ExportScanData;
    // The export's save dialog: true with the chosen name and whether the
    // CSV filter was used.
    std::function<bool(QWidget* Owner, const std::string& Title, const std::string& Folder,
                       const std::string& ProposedName, std::string& FileName, bool& Csv)>
        AskExportFileName;
    // Opens a document in its application; false when that could not start.
    std::function<bool(const std::string& Path)> OpenDocument;
    // Opens the diagnostic log in its application and waits for the answer.
    std::function<bool(const std::string& Path)> OpenLog;
    std::function<bool(const std::string& Path)> ShowInFileManager;
    std::function<bool(const std::string& Url)> OpenWebPage;
    // The desktop can show the program's page in its software centre.
    std::function<bool()> IsStoreReviewAvailable;
    std::function<bool()> OpenStoreReviewPage;
    // The about box; none hides "About Brenhavel". `RateBrenhavel` is empty
    // unless the review link is offered.
    std::function<void(QWidget* Owner, std::function<void()> RateBrenhavel)> ShowAboutBox;
    // Those of the error list window.
    TNameListServices ErrorListServices;

    // The real service for every one left empty (the exporter and the about box stay empty).
    void FillDefaults();
};

class THintsAndCommandsController : public QObject {
    Q_OBJECT
public:
    explicit THintsAndCommandsController(IHintsAndCommandsHost& Host,
                                         THintsAndCommandsServices Services = {});
    ~THintsAndCommandsController() override;
    THintsAndCommandsController(const THintsAndCommandsController&) = delete;
    THintsAndCommandsController& operator=(const THintsAndCommandsController&) = delete;

    void SetServices(THintsAndCommandsServices Services);

    // Building the window's parts: the hint panel (hidden), the start hint's
    // detail line over the start hint, the commands and the errors label.
    TFeatureHintPanel* CreateFeatureHintPanel(QWidget* Parent);
    void CreateStartScanningDetail(QLabel* StartHint);
    // "Collapse Folder Tree" on the tab of the folder tree's commands.
    void CreateTreeCommands(TCommandBar* Bar, TBrenhavelToolBar* Tab);
    void CreateExportCommands(TCommandBar* Bar);
    void CreateHelpCommands(TCommandBar* Bar);
    void AttachErrorsLabel(QLabel* ErrorsLabel);
    void ApplyTheme();
    void LayoutFeatureHintPanel(int ClientWidth);

    // The feature hints.
    void ShowNextFeatureHint(bool SnapshotSaved, const std::string& SaveCompareDetail);
    void HideFeatureHint();
    void SetFeatureHintState(TFeatureHintKind Kind, TFeatureHintState State);
    void AcknowledgeFeatureHint(TFeatureHintKind Kind);
    void FeatureHintActionClick();
    void FeatureHintLaterClick();
    void FeatureHintCloseClick();
    // The overview's store-review link: offered once a scan ran, where the
    // desktop has a software centre.
    bool IsRateLinkOffered();
    void OverviewRateRequested();

    // The start hint's detail line shows with "Ready to scan" only.
    void SetStartScanningDetailVisible(bool Visible);

    // The application errors.
    void RecordApplicationError(const std::string& Caption, const std::string& Summary,
                                const std::string& Details);
    int64_t GetApplicationErrorCount() const { return static_cast<int64_t>(fApplicationErrors.size()); }
    void lblErrorsClick();
    TdlgNameList* GetErrorsWindow() const { return fFileErrorsWindow; }

    // The export of scan data.
    void StartDataExport(TScanDataExportKind Kind);
    bool IsExporting() const { return fExporting; }

    // The small commands.
    void btnViewDiagnosticLogClick();
    void btnHelpClick();
    void btnAboutClick();

    // For the window and the tests.
    TFeatureHintPanel* GetFeatureHintPanel() const { return fFeatureHintPanel; }
    bool GetFeatureHintShownThisSession() const { return fFeatureHintShownThisSession; }
    TFeatureHintKind GetCurrentFeatureHint() const { return fCurrentFeatureHint; }
    QLabel* GetStartScanningDetail() const { return fStartScanningDetail; }
    QToolButton* GetExportButton(TScanDataExportKind Kind) const { return fExportButtons[Kind]; }
    QToolButton* GetAboutButton() const { return fAboutButton; }
    QToolButton* GetCollapseButton() const { return fCollapseButton; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct TExportRun;
    void UpdateCommandVisibility();
    void LayoutStartScanningHint();
    void RunExportWorker(const std::shared_ptr<TExportRun>& Run);
    void FinishExport(TExportRun& Run);
    TDialogResult ShowBox(const std::string& Caption, const std::string& Text, TMessageBoxIcon Icon,
                          TMessageBoxButtons Buttons = mbbOk);

    IHintsAndCommandsHost& fHost;
    THintsAndCommandsServices fServices;

    QPointer<TFeatureHintPanel> fFeatureHintPanel;
    bool fFeatureHintShownThisSession = false;
    TFeatureHintKind fCurrentFeatureHint = fhSaveCompare;
    QPointer<QLabel> fStartHint;
    QPointer<QLabel> fStartScanningDetail;

    std::vector<TApplicationErrorInfo> fApplicationErrors;
    QPointer<TdlgNameList> fFileErrorsWindow;
    QPointer<QLabel> fErrorsLabel;

    QPointer<TCommandBar> fCommandBar;
    QPointer<TBrenhavelToolBar> fExportTab;
    std::array<QPointer<QToolButton>, 5> fExportButtons;
    QPointer<QToolButton> fAboutButton;
    QPointer<QToolButton> fCollapseButton;
    bool fExporting = false;
};

} // namespace bh
