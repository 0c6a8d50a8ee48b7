#pragma once
// The overview rows the program hands over instead of cleaning: storage of
// other applications (Apple device backups, Outlook data, Dell recovery
// images) opens the application the desktop names for its link, else the
// row's folder in the file manager; OneDrive, System Protection and Disk
// Cleanup belong to a Windows installation and say so; the stale print jobs
// open their review, after which the spool folder is read again and the
// print jobs looked for anew. Also the "Windows Storage" launchers of the
// "Tools" tab, shown only for links the desktop has a handler for. It keeps
// no state between actions. UI thread only.

#include "apps/widgets/launcher_shell.h"
#include "cleanup/overview_action_dispatcher.h"
#include "cleanup/print_queue_types.h"
#include "foundation/unawaited_work.h"
#include "overview/overview_entry.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace bh {

class TCommandBar;

struct THandoverServices {
    // The handler of a link scheme ("supportassist"), nothing when none is
    // registered. Waits for xdg-mime: runs on a thread of its own.
    std::function<std::optional<TLauncherHandler>(const std::string& scheme)> FindSchemeHandler;
    // Hands a link to the desktop's handler; false when it could not be
    // opened. Waits for xdg-open: runs on a thread of its own.
    std::function<bool(const std::string& uri)> OpenUri;
    // Returns at once (UI thread).
    std::function<void(const std::string& path)> ShowInFileManager;
    // The stale print jobs the drive's discovery kept, with the spool folder.
    std::function<TPrintQueueDiscoveryResult()> KeptPrintJobs;
    // Looks for the drive's stale print jobs again.
    std::function<void(const std::string& driveRoot)> BeginPrintQueueDiscovery;
    // The review of the jobs; true when any was cancelled.
    std::function<bool(QWidget* owner, const std::vector<TPrintQueueJobInfo>& jobs)> ReviewPrintJobs;
    // The launcher's icon; none: the icon its desktop entry names as a theme icon.
    std::function<QIcon(const TLauncherHandler& handler)> LauncherIcon;

    // The real service for every one left empty (KeptPrintJobs: none kept;
    // BeginPrintQueueDiscovery: nothing).
    void FillDefaults();
};

class THandovers : public IScanSessionObserver {
public:
    THandovers(TScanSession& session, IShell& shell, THandoverServices services = {});
    ~THandovers() override;
    THandovers(const THandovers&) = delete;
    THandovers& operator=(const THandovers&) = delete;

    void SetServices(THandoverServices services);

    // The overview's row actions.
    void RegisterActions(TOverviewActionDispatcher& actions);
    void ManageAppleBackups(const TOverviewEntry& entry);
    void FreeOneDriveSpace(const TOverviewEntry& entry);
    void ManageOutlookData(const TOverviewEntry& entry);
    void ManageDellRecovery(const TOverviewEntry& entry);
    void OpenSystemProtection();
    void OpenWindowsDiskCleanup(const TOverviewEntry& entry);
    // The spool folder is read again through the row's kit (a queued refresh).
    void ReviewPrintQueue(const TCleanupKit& kit, const TOverviewEntry& entry);

    // The "Windows Storage" button of the "Tools" tab (made by the installed
    // applications before) with its launchers.
    void InstallCommands(TCommandBar& bar, const QIcon& windowsStorageIcon);
    // Asks which links have a handler (on a thread of its own) and shows their launchers.
    void UpdateWindowsStorageButtons();
    // The same at once, on this thread.
    void UpdateWindowsStorageButtonsNow();
    bool IsWindowsStorageVisible() const { return fWindowsStorageVisible; }
    QAction* GetCleanupRecommendationsAction() const { return fCleanupRecommendationsAction; }
    QAction* GetStorageSenseAction() const { return fStorageSenseAction; }
    QAction* GetDiskCleanupAction() const { return fDiskCleanupAction; }
    QAction* GetManageRestorePointsAction() const { return fManageRestorePointsAction; }

private:
    // The application the desktop names for the link, else the row's folder;
    // the UI thread does not wait for the desktop's answer.
    void OpenLinkOrFolder(const std::string& link, const std::string& path);
    void ApplySettingsHandler(const std::optional<TLauncherHandler>& handler);
    void ShowError(const std::string& caption, const std::string& text);
    QWidget* Owner() const;

    TScanSession& fSession;
    IShell& fShell;
    THandoverServices fServices;
    // Queued calls and tasks hold a weak reference to this.
    std::shared_ptr<THandovers*> fSelf;

    QPointer<QMenu> fWindowsStorageMenu;
    QPointer<QAction> fCleanupRecommendationsAction;
    QPointer<QAction> fStorageSenseAction;
    QPointer<QAction> fDiskCleanupAction;
    QPointer<QAction> fManageRestorePointsAction;
    std::function<void(bool)> fSetGroupVisible;
    bool fWindowsStorageVisible = false;
    // The desktop's settings handler, looked up off the UI thread: xdg-mime may hang.
    TUnawaitedWork<std::optional<TLauncherHandler>> fSettingsProbe{
        {.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akLatest}};
    // Links handed to the desktop: true when it opened one.
    TUnawaitedWork<bool> fDesktopActions{{.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
};

} // namespace bh
