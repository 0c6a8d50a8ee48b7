#pragma once
// The temporary folder and the Trash in the main window: emptying the
// user's own temporary items, emptying the Trash (all of it, or one volume's
// from an overview row), the verified deletion of one user's Trash folder,
// the refresh of a cleaned folder, the "Clean Up Temp Folders" drop-down with
// its totals and the "Delete / Move to Trash" button on the "Tools" tab.
//
// Entry points for the overview's actions: CleanTemporaryFiles
// (oaCleanTempFiles), EmptyRecycleBinForEntry (oaEmptyRecycleBin),
// DeleteRecycleBinUser with ReportedEmpty false (oaDeleteRecycleBinUser).
// What the window and the other clean-ups own comes in as services: the
// deletion and emptying roads of the tree's file commands, the clean-up kit's
// parts (the summary, the wait window, the start test, the refresh), the
// overview's analyses to stop, and the tree's in-place clearing of an
// emptied folder.

#include "cleanup/cleanup_command.h"
#include "cleanup/cleanup_kit.h"
#include "cleanup/overview_action_dispatcher.h"
#include "cleanup/temp_folder_totals.h"
#include "cleanup/trash_user_folder_cleanup.h"
#include "fileops/recycle_bin.h"
#include "fileops/temp_folder_items.h"
#include "fileops/verified_cache_deletion.h"
#include "foundation/detached_thread.h"
#include "foundation/unawaited_work.h"
#include "overview/overview_entry.h"
#include "platform/acting_user.h"
#include "scan/mount_points_below.h"
#include "session/delete_request.h"
#include "session/scan_session.h"
#include "session/shell.h"
#include "ui/review_rows.h"
#include "ui/widgets/disk_wait.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace bh {

class TCommandBar;
class TIndexedFile;
class TIndexedFolder;

// How an emptied folder is known to be empty.
enum class TEmptiedFolderKind {
    efTempFolder = 3, // the folder has no entry at all
};

struct TTempAndTrashServices {
    // The tree's file commands: their deletion and emptying roads.
    std::function<void(TWindowDeleteRequest request)> StartDeleteFiles;
    std::function<void(const std::string& root, TRecycleBinListing listing, uint32_t flags,
                       TRecycleBinEmptiedProc onComplete, uint32_t expectedVolumeSerialNumber,
                       TRecycleBinEmptying emptying)>
        BeginEmptyRecycleBin;
    std::function<void()> MoveSelectedToTrash;
    std::function<void()> DeleteSelectedPermanently;
    // The clean-ups' kit: the summary, the wait window, the start test and the folders' refresh.
    TCleanupKitParts Kit{};
    // The verified deletion of what a user's Trash folder listed (DeleteListedCacheItemsAsync).
    std::function<void(std::vector<std::string> paths, TListedRemovalProc removal, TWindowHandle owner,
                       TWindowHandle preparation, TCacheDeleteCompletedProc completion,
                       uint32_t expectedVolumeSerialNumber)>
        DeleteListedCacheItems;
    std::function<bool()> IsElevated;
    std::function<bool(const std::string& root, uint32_t serial)> IsSameVolume;
    // The mount point that holds a path.
    std::function<std::string(const std::string& path)> VolumeRootOf;
    // Lists the Trash a row's question names (ListRecycleBin). Called on a
    // worker, never on the UI thread; by default the Trash itself, on the
    // mounts MountPoints names, cancelled when the window closes.
    std::function<HRESULT(const std::string& root, TRecycleBinListing& listing)> ListRecycleBin;
    // Lists one place of every Trash (ListTrashPlace) for the emptying of
    // every Trash, on that place's mount; by default the Trash itself,
    // cancelled when the window closes.
    std::function<HRESULT(const TTrashPlace& place, TRecycleBinListing& part)> ListTrashPlace;
    // The mount points whose Trash folders are listed beside the home Trash,
    // as the mount table has them (which always answers); none: the machine's.
    std::function<std::vector<std::string>()> MountPoints;
    // How long the emptying of every Trash waits for one mount's Trash before
    // it names that mount and leaves its Trash as it is.
    uint32_t TrashAnswerWithinMs = kMountPointAnswerWithinMs;
    // The Trash's totals for the menu's header, on a worker, with the items
    // `held` holds apart; by default the user's Trash on the mounts MountPoints names.
    std::function<HRESULT(const THeldEntries& held, TTrashUsage& usage,
                          const std::function<bool()>& isCancelled)>
        QueryTrashTotals;
    // Cancels the overview's analyses and waits for them (they read the tree);
    // the session's StopTreeAnalyses when none is given.
    std::function<void()> StopOverviewAnalyses;
    // The tree drops the emptied folder's children in place and clears its
    // content in the scan (ClearScannedFolderContents); false when it could not.
    std::function<bool(TIndexedFolder* folder)> ClearEmptiedFolder;
    // The "Open ... in File Manager" commands. The handler's question and the
    // link's opening wait for the desktop: they run on a thread of their own.
    std::function<bool(const std::string& scheme)> HasUriSchemeHandler;
    std::function<bool(const std::string& uri)> OpenUri;
    std::function<void(const std::string& folder)> OpenFolder;
    // The review list of scan items (the installed applications' controller's).
    std::function<void(const std::vector<const TIndexedFile*>& files,
                       const std::vector<int64_t>& modifiedValues, const std::string& windowCaption,
                       TReviewInitialSelection initialSelection)>
        ShowPathReviewList;
    // The temporary folder, the user whose items it takes (the one the
    // program acts for), and procfs.
    std::function<std::string()> GetTempFolder;
    uint32_t Uid = GetActingUser().Identity.Uid;
    std::string ProcRoot = "/proc";
    // How much a question may list for one removal; more is refused.
    TRemovalPlanLimits PlanLimits{};

    // The real service for every one left empty, except the tree's road,
    // which stays empty until the window gives it.
    void FillDefaults();
};

// The Tools tab's icons, which the window bundles.
struct TTempAndTrashIcons {
    QIcon TempFolders{};
    QIcon Delete{};
};

class TTempAndTrashCleanup : public IScanSessionObserver {
public:
    TTempAndTrashCleanup(TScanSession& session, IShell& shell, TOverviewRefreshRequests& overviewRefreshes,
                         TTempAndTrashServices services);
    // Cancels the totals and the Trash readings and waits a bounded time for the totals.
    ~TTempAndTrashCleanup() override;
    TTempAndTrashCleanup(const TTempAndTrashCleanup&) = delete;
    TTempAndTrashCleanup& operator=(const TTempAndTrashCleanup&) = delete;

    void SetServices(TTempAndTrashServices services);

    // "Clean Up Temp Folders" and "Delete / Move to Trash" on the "Tools" tab
    // (made when missing), with the window's icons.
    void InstallCommands(TCommandBar& bar, const TTempAndTrashIcons& icons = {});
    // The icons again, in the variant of a new theme.
    void ApplyIcons(const TTempAndTrashIcons& icons);

    // The overview's actions of the temporary folder and the Trash.
    void RegisterActions(TOverviewActionDispatcher& actions);

    // ---- The clean-ups ----
    void CleanTemporaryFiles();
    // The "Temporary files" row: the list of the files it counted, the
    // user's own items of the folder as the scan has them; nothing is asked.
    void ReviewTemporaryFiles(const TOverviewEntry& entry);
    void EmptyRecycleBinForEntry(const TOverviewEntry& entry);
    void EmptyCurrentUserRecycleBin();
    // VolumeRoot: the mount point of the row's Trash, "" for every Trash.
    void EmptyRecycleBinWithSummary(const TOverviewEntry& entry, const std::string& volumeRoot);
    void DeleteRecycleBinUser(const TOverviewEntry& entry, bool reportedEmpty);
    void RefreshCleanedFolder(const std::string& path,
                              const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore,
                              std::function<void()> onComplete);
    void RefreshCleanedFolders(std::vector<std::string> paths,
                               const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore,
                               std::function<void()> onComplete);
    void ApplyEmptiedCleanupFolder(const std::string& path, TEmptiedFolderKind kind,
                                   const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore);
    void OpenTrashInFileManager();
    void OpenTempFolderInFileManager();

    // ---- The drop-down's totals ----
    void BeginTempFolderTotals();
    void CancelTempFolderTotals();
    void LeaveTempFolderTotals();
    // A measurement runs (a finished one waits for its release).
    bool IsMeasuringTotals() const { return fTotalsThread && !fTotalsThread->HasEnded(); }
    void ApplyTempFolderTotals(int32_t generation, const TTempFolderTotalsResult& result);
    void SetTempFolderHeadersRefreshing(bool refreshing);

    // For the tests.
    QMenu* GetTempFoldersMenu() const { return fTempFoldersMenu; }
    QAction* GetTrashHeader() const { return fTrashHeader; }
    QAction* GetTempFolderHeader() const { return fTempFolderHeader; }
    QAction* GetEmptyTrashAction() const { return fEmptyTrashAction; }
    QAction* GetEmptyTempFolderAction() const { return fEmptyTempFolderAction; }
    QToolButton* GetDeleteButton() const { return fDeleteButton; }
    QToolButton* GetTempFoldersButton() const { return fTempFoldersButton; }

    // ---- IScanSessionObserver ----
    void OnHousekeeping() override;
    void OnClosing() override;
    void OnShutdown() override;

private:
    // The row of one user's Trash folder, as the scan listed it.
    void DeleteListedRecycleBinUser(const TOverviewEntry& entry);
    void ShowTemporaryFilesReview(const std::string& path, const std::string& caption,
                                  const std::vector<TListedItem>& items);
    struct TTempRun;
    struct TTempListing;
    QWidget* Owner() const;
    void SetWindowEnabled(bool enabled);
    TDialogResult ShowBox(const std::string& caption, const std::string& text, TMessageBoxIcon icon,
                          TMessageBoxButtons buttons = mbbOk);
    bool PassesVolumeTestFor(const std::string& rowPath);
    void ShowSummary(TCleanupTally summary);
    void AskAndCleanTemporaryFiles(const std::shared_ptr<TTempListing>& listing);
    void FinishTemporaryFiles(const std::shared_ptr<TTempRun>& run);
    // What a row's Trash question offers is listed first: List runs on a thread of its own, and
    // the step it returns runs on the UI thread, unless this is gone or
    // closing by then. Meanwhile another row's clean-up of the Trash does not start.
    void ListThen(std::function<std::function<void()>()> list);
    // The temporary folder's listings wait for its disk (made on first use, over the window).
    TDiskWait& TempFolderWait(std::unique_ptr<TDiskWait>& wait);
    // The listing of every Trash waits for each place's disk a few seconds at most.
    TDiskWait& EveryTrashWait();
    struct TTrashCount {
        HRESULT Result = S_OK;
        // Handed over whole to the emptying, so that it is not held twice.
        std::shared_ptr<TRecycleBinListing> Listing;
        // Of the folders an emptying reads again (TrashRefreshPaths).
        std::vector<TSpaceSavingsVolumeState> FreeSpaceBefore;
    };
    // Reads the Trash, and the free space of what an emptying of it reads
    // again (the row's `recyclePath`, else every Trash listed), through ListThen.
    void QueryTrashThen(const std::string& volumeRoot, const std::string& recyclePath,
                        std::function<void(const TTrashCount& count)> then);
    // The same for every Trash, each place on its own mount through the
    // disk wait: a place whose mount does not answer in time is named as
    // unreadable, and Cancel ends the command.
    void QueryEveryTrashThen(std::function<void(const TTrashCount& count)> then);
    void AskAndEmptyTrash(const TOverviewEntry& entry, const std::string& volumeRoot, uint32_t expectedSerial,
                          const TTrashCount& before);
    void AskAndDeleteUserFolder(const TOverviewEntry& entry, bool reportedEmpty, uint32_t serial,
                                const std::shared_ptr<TTrashUserFolderListing>& listing,
                                const std::vector<TSpaceSavingsVolumeState>& before);
    void ReleaseCompletedTotals();

    TScanSession& fSession;
    IShell& fShell;
    TOverviewRefreshRequests& fOverviewRefreshes;
    TTempAndTrashServices fServices;
    TCleanupKit fKit;
    // Queued calls and completions hold a weak reference to this.
    std::shared_ptr<TTempAndTrashCleanup*> fSelf;
    // "Open Trash in File Manager": true when the desktop took the Trash's link.
    TUnawaitedWork<bool> fDesktopActions{{.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
    // The listings before a Trash question (ListThen).
    TUnawaitedWork<std::function<void()>> fListings{
        {.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};

    // Set when closing: a Trash reading or a question's listing under way
    // stops at its next folder.
    std::shared_ptr<std::atomic<bool>> fTrashQueriesCancelled = std::make_shared<std::atomic<bool>>(false);
    // A row's clean-up of the Trash waits for what its question will list;
    // another row's click meanwhile does nothing.
    bool fTrashListingRunning = false;
    // The temporary folder's clean-up and review list on the folder's mount,
    // with the wait shown, the mount named and Cancel; the Trash's do not wait for them.
    std::unique_ptr<TDiskWait> fTempCleanWait;
    std::unique_ptr<TDiskWait> fTempReviewWait;
    // The emptying of every Trash (the Tools menu's) reads each place on its
    // mount the same way; a row's clean-up does not wait for it.
    std::unique_ptr<TDiskWait> fEveryTrashWait;

    // The measurement walks the temporary folder on a thread of its own: a
    // mount that does not answer holds no pool thread.
    TThreadHandlePtr fTotalsThread;
    std::shared_ptr<std::atomic<bool>> fTotalsCancelled;
    int32_t fTotalsGeneration = 0;

    QPointer<QMenu> fTempFoldersMenu;
    QPointer<QAction> fTrashHeader;
    QPointer<QAction> fTempFolderHeader;
    QPointer<QAction> fEmptyTrashAction;
    QPointer<QAction> fEmptyTempFolderAction;
    QPointer<QToolButton> fDeleteButton;
    QPointer<QToolButton> fTempFoldersButton;
};

} // namespace bh
