/*
 * Serves overview rows and menu entries whose work belongs to another application or to Windows.
 * The link rows try the application's scheme and fall back to the folder; rows that need a running
 * Windows answer with a message. The print queue row goes through a review, a re-read of the spool
 * folder and a new discovery, and drops the last step when the session has moved on. The Windows
 * Storage menu is built hidden by InstallCommands and shown by ApplySettingsHandler once a handler
 * for the settings scheme is found. Outside calls go through fServices, which SetServices
 * completes with defaults.
 */
#include "cleanup/widgets/handovers.h"

#include "cleanup/widgets/print_queue_review_form.h"
#include "foundation/diagnostic_log.h"
#include "foundation/shell_actions.h"
#include "foundation/ui_thread.h"
#include "foundation/user_interaction.h"
#include "platform/desktop_shell.h"
#include "platform/disk_space.h"
#include "platform/win32_error.h"
#include "scan/indexed_root_folder.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace bh {

namespace {

// The links of the applications that manage the rows' storage where they exist.
constexpr const char* kAppleDevicesLink = "itms:";
constexpr const char* kOutlookLink = "ms-outlook:";
constexpr const char* kSupportAssistLink = "supportassist:";
// Without the colon, because it goes straight to FindSchemeHandler, which gets bare schemes from
// SchemeOf too.
constexpr const char* kSettingsScheme = "ms-settings";

// "ms-outlook:" gives "ms-outlook". Without a colon find returns npos and substr hands back the
// whole text.
std::string SchemeOf(const std::string& link) {
    return link.substr(0, link.find(':'));
}

} // namespace

// Fills the empty services and leaves given ones alone. LauncherIcon gets no default, as
// ApplySettingsHandler tests it and takes a theme icon instead.
void THandoverServices::FillDefaults() {
    if (!FindSchemeHandler)
        FindSchemeHandler = FindDesktopSchemeHandler;
    if (!OpenUri)
        OpenUri = OpenDesktopLink;
    if (!ShowInFileManager)
        ShowInFileManager = ShowInFileManagerUnawaited;
    // An empty result makes ReviewPrintQueue say that there are no jobs, so the row works without
    // a discovery behind it.
    if (!KeptPrintJobs)
        KeptPrintJobs = [] { return TPrintQueueDiscoveryResult{}; };
    if (!BeginPrintQueueDiscovery)
        BeginPrintQueueDiscovery = [](const std::string&) {};
    if (!ReviewPrintJobs)
        ReviewPrintJobs = [](QWidget* owner, const std::vector<TPrintQueueJobInfo>& jobs) {
            return TPrintQueueReviewForm::Execute(owner, jobs);
        };
}

// fSelf holds the address of this object and dies with it. Completions that keep a weak reference
// can thus tell whether the object still exists.
THandovers::THandovers(TScanSession& session, IShell& shell, THandoverServices services)
    : fSession(session), fShell(shell), fSelf(std::make_shared<THandovers*>(this)) {
    SetServices(std::move(services));
}

THandovers::~THandovers() = default;

// Replaces the whole set: a service left empty in the new one returns to its default and not to
// the one set before.
void THandovers::SetServices(THandoverServices services) {
    fServices = std::move(services);
    fServices.FillDefaults();
}

QWidget* THandovers::Owner() const {
    return WidgetOf(fShell.GetOwner());
}

void THandovers::ShowError(const std::string& caption, const std::string& text) {
    ShowMessageBoxFromAnyThread(
        {.Owner = fShell.GetOwner(), .Caption = caption, .Text = text, .Icon = mbiError});
}

// ---- The rows' hand-overs ----

void THandovers::OpenLinkOrFolder(const std::string& link, const std::string& path) {
    // Only a link whose scheme has a handler goes to the desktop: xdg-open
    // would hand any other to the browser. The folder's failure is not reported.
    fDesktopActions.Start([find = fServices.FindSchemeHandler, open = fServices.OpenUri,
                           link] { return find(SchemeOf(link)) && open(link); },
                          [this, path](const bool& opened) {
                              // The link counts as not opened both when its scheme has no handler
                              // and when the opening failed. The folder is the fallback for
                              // either, but not for a row without a path, nor once the session no
                              // longer accepts results, so a late answer opens no window.
                              if (!opened && !path.empty() && fSession.AcceptsResults())
                                  fServices.ShowInFileManager(path);
                          });
}

// The policies tell the dispatcher what a row leads to. The hand-over and notice rows change
// nothing in the scan and ask for no refresh; the print queue row alone declares queued folders,
// which ReviewPrintQueue hands to its kit.
void THandovers::RegisterActions(TOverviewActionDispatcher& actions) {
    const TCleanupPolicy handover{TCleanupQuestion::cqNone, TCleanupOutput::otHandover,
                                  TCleanupRefresh::crNone};
    const TCleanupPolicy notice{TCleanupQuestion::cqNone, TCleanupOutput::otMessage, TCleanupRefresh::crNone};
    actions.Register(oaManageAppleBackups, handover, *this, &THandovers::ManageAppleBackups);
    actions.Register(oaManageOutlook, handover, *this, &THandovers::ManageOutlookData);
    actions.Register(oaManageDellRecovery, handover, *this, &THandovers::ManageDellRecovery);
    actions.Register(oaReviewWindowsCleanup, notice, *this, &THandovers::OpenWindowsDiskCleanup);
    actions.Register(oaFreeOneDriveSpace, notice, *this, &THandovers::FreeOneDriveSpace);
    actions.Register(oaManageRestorePoints, notice, *this, &THandovers::OpenSystemProtection);
    actions.Register(oaReviewPrintQueue,
                     {TCleanupQuestion::cqReview, TCleanupOutput::otWindow, TCleanupRefresh::crQueuedFolders},
                     *this, &THandovers::ReviewPrintQueue);
}

// This and the next two rows differ in the link alone; the row's path is the folder shown when the
// link does not open.
void THandovers::ManageAppleBackups(const TOverviewEntry& entry) {
    OpenLinkOrFolder(kAppleDevicesLink, entry.Path);
}

void THandovers::ManageOutlookData(const TOverviewEntry& entry) {
    OpenLinkOrFolder(kOutlookLink, entry.Path);
}

void THandovers::ManageDellRecovery(const TOverviewEntry& entry) {
    OpenLinkOrFolder(kSupportAssistLink, entry.Path);
}

void THandovers::FreeOneDriveSpace(const TOverviewEntry&) {
    // Online-only files are an attribute of OneDrive on Windows; nothing here can set it.
    ShowMessageBoxFromAnyThread(
        {.Owner = fShell.GetOwner(),
         .Caption = "Free OneDrive space",
         .Text = "OneDrive files can be made online-only only by the Windows installation that syncs them. "
                 "Start Windows and use Free up space in OneDrive there.",
         .Icon = mbiInformation});
}

// Takes no entry because the menu's restore point entry calls it as well as the overview row.
void THandovers::OpenSystemProtection() {
    // System Protection is a program of the Windows installation, which does not run here.
    ShowError("System restore and snapshot storage",
              "Windows could not open System Protection. No recovery data was changed.");
}

// Reports that the tool cannot be opened, with the system's text for a missing file. A session
// asked to close gets no message box.
void THandovers::OpenWindowsDiskCleanup(const TOverviewEntry& entry) {
    if (fSession.IsCloseRequested())
        return;
    // The row's own path comes first and the scan's root stands in for an empty one. The drive
    // goes into the log line and not into the message.
    std::string drive = entry.Path;
    if (drive.empty())
        if (const TIndexedRootFolder* scan = fSession.GetCurrentScan())
            drive = scan->GetFullPath();
    // Disk Cleanup is a program of the Windows installation: it cannot be found here.
    LogDiagnostic("WindowsCleanup", "Windows Disk Cleanup is not available for " + GetVolumePathName(drive));
    ShowError("Windows Disk Cleanup", "Windows Disk Cleanup could not be opened.\r\n\r\n" +
                                          SysErrorMessage(ERROR_FILE_NOT_FOUND) + ".");
}

// Works on the jobs a discovery has kept: review them, re-read the spool folder, then discover
// again, so that the kept list follows what the review changed. Each step depends on the one
// before, and the last runs in the refresh's completion.
void THandovers::ReviewPrintQueue(const TCleanupKit& kit, const TOverviewEntry&) {
    const TPrintQueueDiscoveryResult kept = fServices.KeptPrintJobs();
    if (kept.Jobs.empty()) {
        ShowMessageBoxFromAnyThread({.Owner = fShell.GetOwner(),
                                     .Caption = "Print queue",
                                     .Text = "No stale local print jobs are currently available to review.",
                                     .Icon = mbiInformation});
        return;
    }
    // The folder and the generation are noted before the review opens. Whatever changes the
    // presentation while it is open then makes the generation differ, and the completion below
    // drops its work.
    const std::string spoolFolder = kept.SpoolDirectory;
    const int32_t generation = fSession.GetPresentationGeneration();
    // False ends the action here: nothing is re-read and no discovery starts.
    if (!fServices.ReviewPrintJobs(Owner(), kept.Jobs))
        return;
    // Fetched after the review and not before, since a pointer taken earlier might no longer be
    // the current scan.
    const TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!scan)
        return;
    const std::string root = scan->GetFullPath();
    // With no spool folder known there is nothing to re-read, so the discovery starts at once
    // instead of waiting for a refresh.
    if (spoolFolder.empty()) {
        fServices.BeginPrintQueueDiscovery(root);
        return;
    }
    // The completion can run after this object is gone. It therefore captures the weak reference
    // and plain values, and not this.
    std::weak_ptr<THandovers*> self = fSelf;
    const std::string rootVolume = GetVolumePathName(root);
    kit.Refresh({.Paths = {spoolFolder},
                 .ErrorTitle = "Print queue refresh",
                 .ErrorLead = "Could not completely refresh the Windows print spool folder.",
                 .OnComplete =
                     [self, generation, rootVolume] {
                         // Null once the object is destroyed. Otherwise it points to the stored
                         // address, hence the double dereference below.
                         auto handovers = self.lock();
                         if (!handovers)
                             return;
                         THandovers& h = **handovers;
                         // Asked for again, because the scan may have been replaced during the
                         // refresh. If the action began at generation 4 and the session is now at
                         // 5, the completion returns, even when the root is on the same volume.
                         const TIndexedRootFolder* current = h.fSession.GetCurrentScan();
                         // A refresh that ends after another drive was scanned starts nothing.
                         if (!h.fSession.AcceptsResults() || !current ||
                             generation != h.fSession.GetPresentationGeneration() ||
                             GetVolumePathName(current->GetFullPath()) != rootVolume)
                             return;
                         h.fServices.BeginPrintQueueDiscovery(current->GetFullPath());
                     },
                 .ExpectedPresentationGeneration = generation,
                 .RefreshOverview = true});
}

// ---- The "Windows Storage" launchers ----

void THandovers::InstallCommands(TCommandBar& bar, const QIcon& windowsStorageIcon) {
    // Joins a Tools tab that is already there, found by its object name, and adds one when there
    // is none. A changed object name would lead to a second tab.
    auto* tools = bar.findChild<TBrenhavelToolBar*>(QStringLiteral("ToolsTab"));
    if (!tools)
        tools = bar.AddCommandTab(QStringLiteral("Tools"));
    fWindowsStorageMenu = new QMenu(bar.window());
    auto add = [this](const char* caption, const char* hint, std::function<void()> onClick) {
        QAction* action = fWindowsStorageMenu->addAction(QString::fromUtf8(caption));
        action->setToolTip(QString::fromUtf8(hint));
        // Each entry starts hidden; ApplySettingsHandler later shows the two that open settings
        // links.
        action->setVisible(false);
        // The menu is the context object, so the connection ends with the menu.
        QObject::connect(action, &QAction::triggered, fWindowsStorageMenu, std::move(onClick));
        return action;
    };
    fCleanupRecommendationsAction = add(
        "Cleanup Advice",
        "Open Windows cleanup recommendations\nReview temporary files, large files, cloud files, and unused "
        "apps",
        [this] {
            // OpenUri is read from fServices at the click, so a service exchanged after the menu
            // was built is the one used.
            ShellOpenWithError(fDesktopActions, fShell.GetOwner(), fServices.OpenUri,
                               "ms-settings:storagerecommendations", "Windows Cleanup Recommendations");
        });
    fStorageSenseAction =
        add("Storage Sense",
            "Configure automatic Windows storage cleanup\nManage cleanup schedules and retention", [this] {
                ShellOpenWithError(fDesktopActions, fShell.GetOwner(), fServices.OpenUri,
                                   "ms-settings:storagepolicies", "Storage Sense");
            });
    // Disk Cleanup and System Protection have no form on Linux: their entries stay hidden.
    fDiskCleanupAction = add("Disk Cleanup", "Open classic Windows Disk Cleanup", [] {});
    fManageRestorePointsAction =
        add("Manage Restore Points", "Open System Protection\nManage restore points and recovery settings",
            [this] { OpenSystemProtection(); });
    QToolButton* button = bar.AddLargeButton(
        tools, QStringLiteral("Windows Storage"),
        QStringLiteral("Open a Windows storage setting\nReview cleanup advice and automatic cleanup"),
        windowsStorageIcon, {}, fWindowsStorageMenu);
    button->setObjectName(QStringLiteral("btnWindowsStorage"));
    // The function stored below lives in this object while the button belongs to the bar. The
    // QPointer turns null when the button is destroyed, and the call then does nothing.
    QPointer<QToolButton> guarded(button);
    fSetGroupVisible = [guarded](bool visible) {
        if (guarded)
            TCommandBar::SetButtonVisible(guarded, visible);
    };
    // Hidden until a probe has found a handler, so the button never opens an empty menu at the
    // start.
    fSetGroupVisible(false);
    // The probe is repeated each time the Tools tab comes to the front, which picks up a handler
    // installed or removed since. With the tab as context the connection ends when the tab does.
    QObject::connect(&bar, &QTabWidget::currentChanged, tools, [this, &bar, tools](int index) {
        if (bar.widget(index) == tools)
            UpdateWindowsStorageButtons();
    });
}

// Looks the handler up through the probe and applies the answer when it arrives, so the buttons
// keep their old state until then. The lookup runs on a copy of the service and does not touch
// this object; an answer that comes while the session is closing is dropped.
void THandovers::UpdateWindowsStorageButtons() {
    auto find = fServices.FindSchemeHandler;
    fSettingsProbe.Start([find] { return find(kSettingsScheme); },
                         [this](const std::optional<TLauncherHandler>& handler) {
                             if (!fSession.IsClosing())
                                 ApplySettingsHandler(handler);
                         });
}

// Does the same lookup within the call, so the visibility is settled on return. Overtake comes
// first, before the fresh answer is applied.
void THandovers::UpdateWindowsStorageButtonsNow() {
    fSettingsProbe.Overtake();
    ApplySettingsHandler(fServices.FindSchemeHandler(kSettingsScheme));
}

// Applies one answer to both settings entries and the group button together. Before
// InstallCommands, or after the menu is destroyed, the guarded pointers are null and nothing is
// changed.
void THandovers::ApplySettingsHandler(const std::optional<TLauncherHandler>& handler) {
    if (!fCleanupRecommendationsAction || !fStorageSenseAction)
        return;
    // Stays empty without a handler or when the handler names no program, which also clears an
    // icon set by an earlier probe.
    QIcon icon;
    if (handler && !handler->Program.empty())
        icon = fServices.LauncherIcon ? fServices.LauncherIcon(*handler)
                                      : QIcon::fromTheme(QString::fromStdString(handler->Icon));
    for (QAction* action : {fCleanupRecommendationsAction.data(), fStorageSenseAction.data()}) {
        action->setVisible(handler.has_value());
        action->setIcon(icon);
    }
    // The entries and the button follow the same value: a handler shows all three, none hides all
    // three. The button is not shown for the other two entries, which stay hidden.
    fWindowsStorageVisible = handler.has_value();
    if (fSetGroupVisible)
        fSetGroupVisible(fWindowsStorageVisible);
}

} // namespace bh
