/*
 * Empties the temporary folder and the Trash, for overview rows and for the "Tools" tab, and then
 * brings the scan and the space savings up to date. The deletions share one path: a worker lists
 * what may go, the UI thread asks, a deletion takes the listed entries, and its completion shows a
 * summary and has the folders read again. Time passes between these steps, so the later ones test
 * the session again. Deletion completions hold a weak reference to fSelf, and the workers share
 * the flag fTrashQueriesCancelled, which is set on closing. Apart from this, a detached thread
 * measures the drop-down's totals, matched to the open menu by fTotalsGeneration.
 */
#include "cleanup/widgets/temp_and_trash_cleanup.h"

#include "cleanup/recycle_bin_cleanup.h"
#include "cleanup/temp_folder_cleanup.h"
#include "cleanup/trash_user_folder_cleanup.h"
#include "fileops/recycle_bin.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "foundation/shell_actions.h"
#include "foundation/size_format.h"
#include "foundation/ui_thread.h"
#include "platform/desktop_shell.h"
#include "platform/disk_space.h"
#include "platform/exceptions.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "platform/trash_folders.h"
#include "platform/user_account.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "session/scan_path_lookup.h"
#include "session/volume_identity.h"
#include "ui/widgets/brenhavel_tool_bar.h"
#include "ui/widgets/command_bar.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <algorithm>
#include <cassert>
#include <fmt/format.h>

namespace bh {

namespace {

constexpr const char* kTempFolderQuestionCaption = "Clean temporary folder?";
constexpr const char* kCleanupRefreshTitle = "Cleanup refresh";
constexpr const char* kCleanupRefreshLead = "Could not completely refresh the cleaned folder.";
// Passed once to the search for a handler and once to the opening of a link. Opening the Trash
// does both in turn, so its worker may spend about 4 seconds on them.
constexpr uint32_t kSchemeHandlerTimeoutMs = 2000;
constexpr const char* kUserFolderUnverifiableText =
    "Brenhavel could not verify that the selected folder is still the same safe Trash user folder from the "
    "scan. The volume or folder may have changed, become unreadable, or contain a symbolic link. Nothing was "
    "removed.";
// A question lists no more than its plan's limits allow.
constexpr const char* kTooManyTemporaryEntriesText =
    "The temporary folder holds more entries than Brenhavel lists for one clean-up. Nothing was removed.";

// A section's text does not widen a menu: the menu is made as wide as its headers' texts.
void FitMenuToSections(QMenu* menu) {
    if (!menu)
        return;
    // Sections are separators with a text; a plain separator has none and adds no width. With a
    // widest text of 200 pixels, a horizontal margin of 4, a panel width of 1 and an average
    // character of 7, the menu gets 200 + 2 * (4 + 1) + 2 * 7 = 224. Each call computes this anew,
    // so the minimum also shrinks when the texts get shorter.
    const QFontMetrics metrics = menu->fontMetrics();
    int widest = 0;
    for (const QAction* action : menu->actions())
        if (action->isSeparator())
            widest = std::max(widest, metrics.horizontalAdvance(action->text()));
    const QStyle* style = menu->style();
    const int margins = 2 * (style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, menu) +
                             style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu)) +
                        2 * metrics.averageCharWidth();
    menu->setMinimumWidth(widest + margins);
}

std::optional<std::vector<std::string>> MountsOf(const std::function<std::vector<std::string>()>& mounts) {
    // No function gives no value, which differs from an empty list: the first says that no mounts
    // were supplied, the second that there are none.
    return mounts ? std::optional(mounts()) : std::nullopt;
}

// What the worker of an emptying reports, shown in its wait window at the
// pace the UI thread takes it: one update waits at a time.
struct TEmptyingProgress {
    // Weak, because the window's OnCancel holds this object: a strong reference back would keep
    // both alive for good. The completion's release of the window is thus what takes it away.
    std::weak_ptr<ICleanupWaitWindow> Window;
    IUiThreadPtr Ui;
    std::atomic<int64_t> Done = 0;
    std::atomic<int64_t> Offered = 0;
    // True while an update waits in the UI thread's queue.
    std::atomic<bool> Queued = false;
    std::atomic<bool> Cancelled = false;

    // Both callbacks share ownership of the progress, so it lasts as long as the emptying may call
    // them, whatever becomes of the method that started it.
    static TRecycleBinEmptying Follow(const std::shared_ptr<TEmptyingProgress>& progress) {
        return {.IsCancelled = [progress] { return progress->Cancelled.load(); },
                .OnProgress =
                    [progress](int64_t done, int64_t offered) {
                        progress->Done = done;
                        progress->Offered = offered;
                        // The exchange lets one report queue an update and the following ones just
                        // store their numbers. If 500 reports arrive while the UI thread is busy,
                        // one call is queued and shows the newest of them.
                        if (!progress->Queued.exchange(true))
                            progress->Ui->Queue([progress] {
                                // Cleared before the numbers are read. A report that comes in
                                // during the drawing then queues a further update, so the last
                                // numbers are not lost.
                                progress->Queued = false;
                                if (auto window = progress->Window.lock())
                                    window->ShowProgress(
                                        FormatTrashEmptyingProgress(progress->Done, progress->Offered),
                                        progress->Done, progress->Offered);
                            });
                    }};
    }
};

} // namespace

void TTempAndTrashServices::FillDefaults() {
    // Only services left empty are filled. The functions made below copy PlanLimits, ProcRoot and
    // MountPoints as they are now, so those must be set before this call; a later change does not
    // reach them.
    if (!DeleteListedCacheItems)
        DeleteListedCacheItems = DeleteListedCacheItemsAsync;
    if (!IsElevated)
        IsElevated = IsProcessElevated;
    if (!IsSameVolume)
        IsSameVolume = bh::IsSameVolume;
    if (!VolumeRootOf)
        VolumeRootOf = GetVolumePathName;
    // TTempAndTrashCleanup puts in listings of its own, which can be cancelled, before it calls
    // FillDefaults. For that class this default and the one for ListTrashPlace are therefore not
    // used.
    if (!ListRecycleBin)
        ListRecycleBin = [limits = PlanLimits, procRoot = ProcRoot,
                          mounts = MountPoints](const std::string& root, TRecycleBinListing& listing) {
            return bh::ListRecycleBin(
                root, listing, {.Limits = limits, .ProcRoot = procRoot, .MountPoints = MountsOf(mounts)});
        };
    if (!ListTrashPlace)
        ListTrashPlace = [limits = PlanLimits, procRoot = ProcRoot](const TTrashPlace& place,
                                                                    TRecycleBinListing& part) {
            return bh::ListTrashPlace(place, part, {.Limits = limits, .ProcRoot = procRoot});
        };
    if (!QueryTrashTotals)
        QueryTrashTotals = [mounts = MountPoints](const THeldEntries& held, TTrashUsage& usage,
                                                  const std::function<bool()>& isCancelled) {
            return QueryRecycleBin("", held, usage, isCancelled, MountsOf(mounts));
        };
    if (!HasUriSchemeHandler)
        HasUriSchemeHandler = [](const std::string& scheme) {
            return bh::HasUriSchemeHandler(scheme, kSchemeHandlerTimeoutMs);
        };
    if (!OpenUri)
        OpenUri = [](const std::string& uri) { return OpenUriAndWait(uri, kSchemeHandlerTimeoutMs); };
    if (!OpenFolder)
        OpenFolder = [](const std::string& folder) { OpenWithDefaultApplication(folder); };
    if (!GetTempFolder)
        GetTempFolder = bh::GetTempFolder;
}

// What the temporary-folder clean-up's question offers, read on a worker.
struct TTempAndTrashCleanup::TTempListing {
    TTempCleanupSelection Selection;
    TRemovalPlan Plan;
    std::string Failure; // of reading the folder: nothing is offered
};

// What the steps of one temporary-folder clean-up share.
struct TTempAndTrashCleanup::TTempRun {
    TTempCleanupSelection Selection;
    TRemovalPlan Plan; // without its entries, which the deletion took
    std::vector<TSpaceSavingsVolumeState> FreeSpaceBefore;
    // Written on the deleting worker before the hand-off, read on the UI thread after it.
    bool Prepared = false;
    TListedRemovalTally Outcome;
    bool FolderEmpty = false;
};

// fKit is first built without services, as a member needs a value; SetServices then replaces it
// with one that has the caller's. fSelf holds the address of this object, which is why tasks can
// keep a weak reference to something that is not itself shared.
TTempAndTrashCleanup::TTempAndTrashCleanup(TScanSession& session, IShell& shell,
                                           TOverviewRefreshRequests& overviewRefreshes,
                                           TTempAndTrashServices services)
    : fSession(session), fShell(shell), fOverviewRefreshes(overviewRefreshes),
      fKit(session, shell, overviewRefreshes), fSelf(std::make_shared<TTempAndTrashCleanup*>(this)) {
    SetServices(std::move(services));
}

TTempAndTrashCleanup::~TTempAndTrashCleanup() {
    // The flags go up first so that running workers stop soon. CancelTempFolderTotals has to come
    // before LeaveTempFolderTotals, which drops the very flag it sets. Once fSelf is gone,
    // completions that arrive later find nothing to lock and return.
    fTrashQueriesCancelled->store(true);
    CancelTempFolderTotals();
    LeaveTempFolderTotals();
    fSelf.reset();
}

void TTempAndTrashCleanup::SetServices(TTempAndTrashServices services) {
    // These two come before FillDefaults, which would otherwise fill them with listings that do
    // not look at the flag. The flag is captured as a shared pointer, so a listing that outlasts
    // this object can still read it.
    if (!services.ListRecycleBin)
        services.ListRecycleBin =
            [cancelled = fTrashQueriesCancelled, limits = services.PlanLimits, procRoot = services.ProcRoot,
             mounts = services.MountPoints](const std::string& root, TRecycleBinListing& listing) {
                return bh::ListRecycleBin(root, listing,
                                          {.IsCancelled = [cancelled] { return cancelled->load(); },
                                           .Limits = limits,
                                           .ProcRoot = procRoot,
                                           .MountPoints = MountsOf(mounts)});
            };
    if (!services.ListTrashPlace)
        services.ListTrashPlace = [cancelled = fTrashQueriesCancelled, limits = services.PlanLimits,
                                   procRoot = services.ProcRoot](const TTrashPlace& place,
                                                                 TRecycleBinListing& part) {
            return bh::ListTrashPlace(place, part,
                                      {.IsCancelled = [cancelled] { return cancelled->load(); },
                                       .Limits = limits,
                                       .ProcRoot = procRoot});
        };
    services.FillDefaults();
    // The kit is rebuilt from services.Kit while services still holds it; after the move in the
    // next line it would be empty.
    fKit = TCleanupKit(fSession, fShell, fOverviewRefreshes, services.Kit);
    fServices = std::move(services);
}

QWidget* TTempAndTrashCleanup::Owner() const {
    return WidgetOf(fShell.GetOwner());
}

void TTempAndTrashCleanup::SetWindowEnabled(bool enabled) {
    if (QWidget* owner = Owner())
        owner->setEnabled(enabled);
}

// For a Yes/No question the default is No, so that Enter pressed by habit deletes nothing.
TDialogResult TTempAndTrashCleanup::ShowBox(const std::string& caption, const std::string& text,
                                            TMessageBoxIcon icon, TMessageBoxButtons buttons) {
    return ShowMessageBoxFromAnyThread({.Owner = fShell.GetOwner(),
                                        .Caption = caption,
                                        .Text = text,
                                        .Icon = icon,
                                        .Buttons = buttons,
                                        .DefaultButton = buttons == mbbYesNo ? idNo : idOk});
}

void TTempAndTrashCleanup::ShowSummary(TCleanupTally summary) {
    fKit.ShowSummary(summary);
}

// Compares the scan's volume, by root and serial, with the volume that holds the row's path. On a
// mismatch the warning is shown here, so callers simply return on false.
bool TTempAndTrashCleanup::PassesVolumeTestFor(const std::string& rowPath) {
    const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
    if (PassesVolumeTest({.ScanVolumeRoot = volume.Root,
                          .ScanVolumeSerial = volume.Serial,
                          .RowVolumeRoot = fServices.VolumeRootOf(rowPath),
                          .IsSameVolume = fServices.IsSameVolume}))
        return true;
    ShowBox(kTrashCleanupCaption, kVolumeTestFailedText, mbiWarning);
    return false;
}

// ---- The temporary folder ----

void TTempAndTrashCleanup::RegisterActions(TOverviewActionDispatcher& actions) {
    // Listed, then asked; the summary, then the folders read again with the savings.
    const TCleanupPolicy listed{TCleanupQuestion::cqListThenConfirm, TCleanupOutput::otSummary,
                                TCleanupRefresh::crFoldersWithSavings};
    actions.Register(oaEmptyRecycleBin, listed, *this, &TTempAndTrashCleanup::EmptyRecycleBinForEntry);
    actions.Register(oaDeleteRecycleBinUser, listed, *this,
                     &TTempAndTrashCleanup::DeleteListedRecycleBinUser);
    // The row reviews; the list deletes and refreshes by itself.
    const TCleanupPolicy review{TCleanupQuestion::cqReview, TCleanupOutput::otWindow,
                                TCleanupRefresh::crNone};
    actions.Register(oaCleanTempFiles, review, *this, &TTempAndTrashCleanup::ReviewTemporaryFiles);
}

void TTempAndTrashCleanup::ReviewTemporaryFiles(const TOverviewEntry& entry) {
    if (!fSession.CanFollowUpIdleScan() || !fServices.ShowPathReviewList)
        return;
    // Which items are the user's own is read on the folder's mount, as the row counted them.
    TempFolderWait(fTempReviewWait)
        .Ask(entry.Path,
             [this, path = entry.Path, caption = entry.Caption, uid = fServices.Uid]() -> TDiskWait::TAnswer {
                 // Runs on the worker; the function it returns runs on the UI thread. An error of
                 // the listing is logged and the review goes on with the items that were read. If
                 // there are none, ShowTemporaryFilesReview tells the user so.
                 auto items = std::make_shared<std::vector<TListedItem>>();
                 if (DWORD error = SelectOwnTempFolderItems(path, uid, *items); error != ERROR_SUCCESS)
                     LogDiagnostic("TempFolderReview", "Listing " + path + ": " + SysErrorMessage(error));
                 return [this, path, caption, items] {
                     if (!fSession.IsClosing())
                         ShowTemporaryFilesReview(path, caption, *items);
                 };
             });
}

void TTempAndTrashCleanup::ShowTemporaryFilesReview(const std::string& path, const std::string& caption,
                                                    const std::vector<TListedItem>& items) {
    // Asked again, because the session may have changed while the folder was being read.
    if (!fSession.CanFollowUpIdleScan())
        return;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    std::vector<const TIndexedFile*> files;
    std::vector<const TIndexedFolder*> pending;
    if (const TIndexedFolder* folder = FindScanFolderByPath(scan, path))
        for (const TListedItem& item : items) {
            // An item has to be on the disk now and in the scan under the same name and as the
            // same kind. A name that was a file in the scan and is a folder today is passed over,
            // since the scan's entry describes something else.
            const TIndexedFile* child = folder->FindChild(item.Name);
            if (!child || child->IsFolder() != item.IsFolder)
                continue;
            if (const TIndexedFolder* below = child->AsFolder())
                pending.push_back(below);
            else
                files.push_back(child);
        }
    // Collects the files below the chosen folders with a list of its own instead of recursion, so
    // deep trees do not use up the call stack. A file "a.txt" and a folder "cache" with three
    // files and an empty subfolder give four files; the folders themselves are not listed.
    while (!pending.empty()) {
        const TIndexedFolder* folder = pending.back();
        pending.pop_back();
        for (const TIndexedFile* file : folder->GetFiles())
            files.push_back(file);
        for (const TIndexedFolder* below : folder->GetFolders())
            pending.push_back(below);
    }
    if (files.empty()) {
        ShowBox(caption, "None of the items from the scan are still available to review.", mbiInformation);
        return;
    }
    // The second list runs parallel to the files, one value for each, and is all zeros here.
    fServices.ShowPathReviewList(files, std::vector<int64_t>(files.size(), 0), caption, risLargest);
}

void TTempAndTrashCleanup::DeleteListedRecycleBinUser(const TOverviewEntry& entry) {
    // False says that the Trash was not reported empty, so the administrator test and the ordinary
    // question apply.
    DeleteRecycleBinUser(entry, false);
}

void TTempAndTrashCleanup::CleanTemporaryFiles() {
    if (!fSession.CanStartFollowUp() || !fServices.StartDeleteFiles)
        return;
    // The folder, its items and the plan of what the question offers are
    // read on the folder's mount, the window showing that it waits and
    // naming a mount that does not answer; the question follows when they
    // are in. A click meanwhile asks again.
    const std::string folder = fServices.GetTempFolder();
    // The folder, user and limits are copied into the worker's function, which therefore reads no
    // member from another thread. A cancelled listing is seen later by its plan's state.
    TempFolderWait(fTempCleanWait)
        .Ask(folder,
             [this, folder, uid = fServices.Uid, procRoot = fServices.ProcRoot, limits = fServices.PlanLimits,
              cancelled = fTrashQueriesCancelled]() -> TDiskWait::TAnswer {
                 auto listing = std::make_shared<TTempListing>();
                 const auto isCancelled = [cancelled] { return cancelled->load(); };
                 try {
                     listing->Selection = SelectTempCleanupItems(
                         folder, uid, ReadProcessHeldEntries(isCancelled, procRoot), isCancelled);
                     // An error counts as a failure only when nothing was found. If reading
                     // stopped after 40 items, those 40 are planned and offered. The plan is made
                     // here, along with the listing, so that the question and the deletion speak
                     // of the same entries.
                     if (listing->Selection.Error != ERROR_SUCCESS && listing->Selection.Items.empty())
                         listing->Failure = SysErrorMessage(listing->Selection.Error);
                     else
                         listing->Plan = PlanTempCleanupRemoval(listing->Selection, uid, isCancelled, limits);
                 } catch (const std::exception& e) {
                     listing->Failure = e.what();
                 }
                 return [this, listing] {
                     if (!fSession.IsClosing())
                         AskAndCleanTemporaryFiles(listing);
                 };
             });
}

// Made on first use. Reviewing and cleaning pass different members, so each has a wait of its own
// and the two do not share one request.
TDiskWait& TTempAndTrashCleanup::TempFolderWait(std::unique_ptr<TDiskWait>& wait) {
    if (!wait)
        wait = std::make_unique<TDiskWait>(Owner());
    return *wait;
}

TDiskWait& TTempAndTrashCleanup::EveryTrashWait() {
    // As long as a scan waits for a mount point: past it, the place is named and left.
    if (!fEveryTrashWait)
        fEveryTrashWait =
            std::make_unique<TDiskWait>(Owner(), TDiskWaitOptions{fServices.TrashAnswerWithinMs});
    return *fEveryTrashWait;
}

void TTempAndTrashCleanup::AskAndCleanTemporaryFiles(const std::shared_ptr<TTempListing>& listing) {
    if (!fServices.StartDeleteFiles)
        return;
    // After a failed reading no plan was made, so this is tested before the plan's state. A
    // cancelled listing ends without a word, as the program is closing by then.
    if (!listing->Failure.empty()) {
        ShowBox(kTemporaryFilesCleanupCaption,
                "Could not read the temporary files folder.\r\n\r\n" + listing->Failure, mbiError);
        return;
    }
    TTempCleanupSelection& selection = listing->Selection;
    if (listing->Plan.State == TPlanState::psCancelled)
        return;
    if (listing->Plan.State == TPlanState::psOverBound) {
        ShowBox(kTemporaryFilesCleanupCaption, kTooManyTemporaryEntriesText, mbiWarning);
        return;
    }
    if (selection.Items.empty()) {
        // Only items in use: they are the answer, not an empty folder.
        std::string text = "There are no temporary files or folders to clean up.";
        if (selection.HeldCount > 0) {
            text = "Nothing in the temporary folder can be removed now.";
            for (const std::string& reason :
                 FormatStayReasons({.Held = selection.HeldCount, .Holders = selection.HeldBy}))
                text += "\r\n\r\n" + reason;
        }
        ShowBox(kTemporaryFilesCleanupCaption, text, mbiInformation);
        return;
    }
    // Gives the number of items offered and, apart from it, the number held. With 15 items of
    // which 3 are in use, the question offers 12 and mentions 3. Any answer but Yes ends here,
    // before anything was started.
    if (ShowBox(kTempFolderQuestionCaption,
                FormatTempCleanupQuestion(static_cast<int64_t>(selection.Items.size()), selection.HeldCount,
                                          selection.Folder),
                mbiWarning, mbbYesNo) != idYes)
        return;

    // Shared by the callbacks of the request, which run one after the other on different threads
    // and outlive this method.
    auto run = std::make_shared<TTempRun>();
    TRemovalPlan& plan = listing->Plan;

    TWindowDeleteRequest request;
    // Read off the UI thread; kept on the deletion's thread, which the completion follows.
    request.ReadBefore = [run, folder = selection.Folder,
                          capture = fSession.GetSpaceSavings().GetCapture()]() -> std::function<void()> {
        // The free space is measured as this lambda is made, on the thread that calls ReadBefore.
        // The function handed back merely stores the finished value in run.
        return [run, before = capture({folder})] { run->FreeSpaceBefore = before; };
    };
    for (const TListedItem& item : selection.Items)
        request.Paths.push_back(TempItemPath(selection.Folder, item));
    // One entry that cannot be deleted does not stop the others; the tally reports it as left.
    request.ContinueOnError = true;
    // Only what the question offered goes, each entry checked again just
    // before it goes: one that changed stays, and so does its folder; one
    // held is named with its holder by the check's own reading.
    auto check = std::make_shared<TPlannedRemovalCheck>(
        plan, fServices.Uid,
        [procRoot = fServices.ProcRoot] {
            // The deletion's own pins are no program's use of an item.
            return ReadProcessHeldEntries({}, procRoot, TOwnProcess::opSkip);
        },
        "TempFolderCleanup");
    // The check above was built from the plan while it still had its entries. From here on the
    // plan is without them, which is how TallyTempCleanup gets it through run.
    request.PreparedEntries = std::move(plan.Entries);
    request.LateContent = TLateContent::lcKeep;
    request.VerifyItem = [check](const TFileOperationItem& item) { return check->Verify(item); };
    // Whether the folder is empty is read here because that touches the disk and would hold up the
    // UI thread. Prepared is set last, so it stands for a complete outcome.
    request.OnWorkerComplete = [run, check](const TFileOperationResult& result) {
        run->Outcome = TallyTempCleanup(run->Selection, result, *check, run->Plan);
        run->FolderEmpty = IsFolderWithoutEntries(run->Selection.Folder);
        run->Prepared = true;
    };
    // Moved after their last use in this method; the callbacks read both through run. This must
    // stay ahead of StartDeleteFiles, since the worker may need them as soon as it starts.
    run->Plan = std::move(plan);
    run->Selection = std::move(selection);
    std::weak_ptr<TTempAndTrashCleanup*> self = fSelf;
    request.Completion = [self, run](const TFileOperationResult&) {
        if (auto cleanup = self.lock())
            (*cleanup)->FinishTemporaryFiles(run);
    };
    fServices.StartDeleteFiles(std::move(request));
}

void TTempAndTrashCleanup::FinishTemporaryFiles(const std::shared_ptr<TTempRun>& run) {
    if (fSession.IsClosing())
        return;
    // Comes before the test of Prepared, so the window is usable again even when the worker did
    // not get as far as its tally. In that case there is nothing to report or refresh.
    SetWindowEnabled(true);
    if (!run->Prepared)
        return;
    ShowSummary(TallyOfListedRemoval(kTemporaryFilesCleanupCaption, run->Outcome, TLeftInPlace::lipExpected));
    // A folder outside the scan is read again by nothing: what came free is credited here.
    if (!FindScanFolderByPath(fSession.GetCurrentScan(), run->Selection.Folder)) {
        fSession.GetSpaceSavings().Record(
            {CreateSpaceSavingsCandidate(run->Selection.Folder, run->Outcome.BytesFreed)},
            run->FreeSpaceBefore);
        return;
    }
    // For an empty folder the scan's tree can be cleared directly; one with entries left has to be
    // read again to learn which ones they are.
    if (run->FolderEmpty)
        ApplyEmptiedCleanupFolder(run->Selection.Folder, TEmptiedFolderKind::efTempFolder,
                                  run->FreeSpaceBefore);
    else
        RefreshCleanedFolder(run->Selection.Folder, run->FreeSpaceBefore, {});
}

void TTempAndTrashCleanup::OpenTempFolderInFileManager() {
    fServices.OpenFolder(fServices.GetTempFolder());
}

// ---- The Trash ----

void TTempAndTrashCleanup::EmptyRecycleBinForEntry(const TOverviewEntry& entry) {
    // A row without a path gets an empty volume root and is then treated like the Tools menu's
    // command: all places of the Trash, with no test of the scanned volume.
    EmptyRecycleBinWithSummary(entry,
                               entry.Path.empty() ? std::string() : fServices.VolumeRootOf(entry.Path));
}

void TTempAndTrashCleanup::EmptyCurrentUserRecycleBin() {
    TOverviewEntry entry;
    // The entry names no path. This text serves to form the clean-up's name, and the folders to
    // refresh are later taken from the listing.
    entry.ActionData = "current user";
    EmptyRecycleBinWithSummary(entry, "");
}

namespace {

// What an emptying of the Trash reads again afterwards: the row's Trash, or
// for the Tools menu's, which names no row, every Trash it lists.
std::vector<std::string> TrashRefreshPaths(const std::string& recyclePath, const TRecycleBinListing& listed) {
    // A row for "/mnt/data/.Trash-1000" gives just that path. Without a row, three listed Trash
    // folders give three paths.
    if (!recyclePath.empty())
        return {recyclePath};
    std::vector<std::string> paths;
    for (const TTrashFolderPlan& folder : listed.Folders)
        paths.push_back(folder.Folder);
    return paths;
}

} // namespace

void TTempAndTrashCleanup::ListThen(std::function<std::function<void()>()> list) {
    // The flag admits one listing at a time through this method, and callers have to test it
    // first. It is set and cleared on the UI thread, so it needs no lock.
    assert(!fTrashListingRunning);
    fTrashListingRunning = true;
    // The listing reads folders that may be on a mount that hangs: a thread of its own.
    fListings.Start(std::move(list), [this](const std::function<void()>& then) {
        // Cleared before the follow-up runs, because that may want a listing itself:
        // AskAndEmptyTrash can go on to DeleteRecycleBinUser, which returns at once while the flag
        // is set.
        fTrashListingRunning = false;
        if (then && !fSession.IsClosing())
            then();
    });
}

void TTempAndTrashCleanup::QueryTrashThen(const std::string& volumeRoot, const std::string& recyclePath,
                                          std::function<void(const TTrashCount& count)> then) {
    ListThen([list = fServices.ListRecycleBin, capture = fSession.GetSpaceSavings().GetCapture(), volumeRoot,
              recyclePath, then = std::move(then)]() -> std::function<void()> {
        TTrashCount count;
        try {
            auto listing = std::make_shared<TRecycleBinListing>();
            // Runs on the listing's thread. A negative result is not treated here;
            // AskAndEmptyTrash shows it.
            count.Result = list(volumeRoot, *listing);
            count.Listing = std::move(listing);
            // The space before the emptying, of the folders it reads again afterwards
            // and of those it credits itself.
            std::vector<std::string> measured = TrashRefreshPaths(recyclePath, *count.Listing);
            for (const TTrashFolderPlan& folder : count.Listing->Folders)
                measured.push_back(folder.Folder);
            if (!measured.empty())
                count.FreeSpaceBefore = capture(measured);
        } catch (...) {
            // An exception turns into a failure code, so the user gets a message instead of
            // silence. This includes a failed measurement of the free space: the question is then
            // not asked, although the listing itself succeeded.
            count.Result = E_UNEXPECTED;
            LogDiagnostic("TrashCleanup", DescribeException(std::current_exception()));
        }
        return [then, count] { then(count); };
    });
}

void TTempAndTrashCleanup::EmptyRecycleBinWithSummary(const TOverviewEntry& entry,
                                                      const std::string& volumeRoot) {
    if (!volumeRoot.empty() && fTrashListingRunning) // a click while a row's listing is read
        return;
    // Emptying the whole Trash may go on beside a running scan. A row's Trash belongs to the
    // scan's volume and must also pass the kit's test and the volume test below.
    if (!fSession.CanStartCleanupBesideScan() || IsCacheEnumerationActive() || IsFileOperationActive())
        return;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    // The scan and its generation are noted now and compared when the listing is in. If the user
    // started another scan meanwhile, the answer belongs to a row that no longer exists and is
    // dropped.
    const int32_t generation = fSession.GetGeneration();
    // Zero means that the emptying is not bound to a volume; the completion then skips the
    // comparison of serials.
    uint32_t expectedSerial = 0;
    if (!volumeRoot.empty()) {
        if (!fKit.CanStart())
            return;
        expectedSerial = fSession.GetVolumeIdentity().Serial;
        if (!PassesVolumeTestFor(entry.Path))
            return;
    }
    // The Trash is read off the UI thread; the question follows when the
    // answer is in and nothing changed meanwhile.
    auto then = [this, entry, volumeRoot, scan, generation, expectedSerial](const TTrashCount& count) {
        if (IsFileOperationActive() || IsCacheEnumerationActive() || fSession.IsCleanupRefreshActive() ||
            (!volumeRoot.empty() && (!fSession.IsCurrentScan(scan, generation) || !fKit.CanStart())))
            return;
        AskAndEmptyTrash(entry, volumeRoot, expectedSerial, count);
    };
    // The whole Trash may be spread over several mounts, each asked on its own, so that one which
    // hangs does not keep the others from answering. A row's Trash is on one volume and takes the
    // simpler way.
    if (volumeRoot.empty())
        QueryEveryTrashThen(std::move(then));
    else
        QueryTrashThen(volumeRoot, entry.Path, std::move(then));
}

void TTempAndTrashCleanup::QueryEveryTrashThen(std::function<void(const TTrashCount& count)> then) {
    // Read from the mount table alone: every place is looked into on its own mount.
    const std::vector<TTrashPlace> places = GetTrashPlaces(MountsOf(fServices.MountPoints));
    // The answers add up here, in the order of the places, on the UI thread.
    auto whole = std::make_shared<TTrashCount>();
    whole->Listing = std::make_shared<TRecycleBinListing>();
    whole->Listing->MountPoints = std::vector<std::string>{};
    std::vector<TDiskWait::TLook> looks;
    for (const TTrashPlace& place : places)
        looks.push_back(
            {.Path = place.Path,
             .Ask = [list = fServices.ListTrashPlace, capture = fSession.GetSpaceSavings().GetCapture(),
                     place, whole]() -> TDiskWait::TAnswer {
                 // The worker writes to this part of its own. The common result is touched in the
                 // returned function, which runs on the UI thread, so no lock is needed.
                 auto part = std::make_shared<TTrashCount>();
                 try {
                     auto listing = std::make_shared<TRecycleBinListing>();
                     part->Result = list(place, *listing);
                     // The space before the emptying, of the folders it reads again and credits.
                     std::vector<std::string> measured;
                     for (const TTrashFolderPlan& folder : listing->Folders)
                         measured.push_back(folder.Folder);
                     if (!measured.empty())
                         part->FreeSpaceBefore = capture(measured);
                     part->Listing = std::move(listing);
                 } catch (...) {
                     part->Result = E_UNEXPECTED;
                     LogDiagnostic("TrashCleanup", DescribeException(std::current_exception()));
                 }
                 return [whole, part] {
                     // The first failure in the order of the places is kept: results of 0, E1 and
                     // E2 give E1. A negative result ends in an error message later, whereas a
                     // place that ran out of time is put among the unreadable ones and lets the
                     // others go on.
                     if (part->Result < 0 && whole->Result >= 0)
                         whole->Result = part->Result;
                     if (part->Listing)
                         AddTrashListing(*whole->Listing, std::move(*part->Listing));
                     // A volume is entered once. If two Trash folders lie on the same volume, the
                     // state from the first place stands and the second is left out, so that its
                     // free space is not counted twice.
                     for (const TSpaceSavingsVolumeState& volume : part->FreeSpaceBefore)
                         if (std::none_of(whole->FreeSpaceBefore.begin(), whole->FreeSpaceBefore.end(),
                                          [&volume](const TSpaceSavingsVolumeState& known) {
                                              return known.VolumePath == volume.VolumePath;
                                          }))
                             whole->FreeSpaceBefore.push_back(volume);
                 };
             }});
    // Answers come in the order of the looks, which follow the places, so one index serves both.
    // That is why the places are captured along with the result.
    EveryTrashWait().AskEach(std::move(looks), [this, places, whole, then = std::move(then)](
                                                   const std::vector<TDiskWait::TAnswer>& answers) {
        for (size_t i = 0; i < answers.size(); ++i) {
            if (answers[i]) {
                answers[i]();
                continue;
            }
            // Its mount did not answer in time: named, and left as it is.
            const TTrashPlace& place = places[i];
            whole->Listing->Unreadable.push_back({.Folder = place.Path,
                                                  .Error = ERROR_TIMEOUT,
                                                  .Mount = place.Kind == TTrashPlaceKind::tpMountPoint
                                                               ? place.Path
                                                               : MountPointHoldingResolvedPath(place.Path)});
        }
        if (!fSession.IsClosing())
            then(*whole);
    });
}

void TTempAndTrashCleanup::AskAndEmptyTrash(const TOverviewEntry& entry, const std::string& volumeRoot,
                                            uint32_t serial, const TTrashCount& countBefore) {
    const std::string recyclePath = entry.Path;
    const uint32_t expectedSerial = serial;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const int32_t generation = fSession.GetGeneration();
    // A cancelled listing is expected and therefore not logged, unlike other failures; both show
    // the message and end here.
    if (countBefore.Result < 0 || !countBefore.Listing) {
        if (countBefore.Result != kCancelledHResult)
            LogDiagnostic("TrashCleanup", fmt::format("Listing the Trash failed (0x{:08X}).",
                                                      static_cast<uint32_t>(countBefore.Result)));
        ShowBox(kTrashCleanupCaption,
                DescribeTrashFailure("Brenhavel could not read the Trash.", countBefore.Result), mbiError);
        return;
    }
    // A reference into the shared listing, valid until the listing is moved away near the end of
    // this method.
    const TRecycleBinListing& listed = *countBefore.Listing;
    const std::string cleanupName = TrashCleanupName(entry.ActionData);
    // A Trash that could not be read is named and left; the others go on.
    const std::string unreadable = DescribeUnreadableTrash(listed.Unreadable);
    // From here on the cases with nothing to offer are told apart, and their order matters:
    // unreadable folders first, then entries that have to stay, then a row whose folder the scan
    // saw filled. Only when none of these holds is the Trash called empty.
    if (listed.Offered == 0 && !unreadable.empty()) {
        LogDiagnostic("TrashCleanup",
                      "Unreadable Trash folders: " + std::to_string(listed.Unreadable.size()));
        ShowBox(kTrashCleanupCaption, "Brenhavel could not read the Trash.\r\n\r\n" + unreadable, mbiError);
        return;
    }
    if (listed.Offered == 0 && !listed.Stayed.IsEmpty()) {
        // Nothing may go now; what stays and why is the whole answer.
        TListedRemovalTally staying{.Stayed = listed.Stayed};
        // Adds up what stays over all the folders: 3 files in one and 2 in another are reported as
        // 5 left.
        for (const TTrashFolderPlan& folder : listed.Folders) {
            staying.FilesLeft += folder.StayingFiles;
            staying.FoldersLeft += folder.StayingFolders;
        }
        ShowSummary(TallyOfListedRemoval(cleanupName + " cleanup", staying));
        return;
    }
    // Passing true to DeleteRecycleBinUser skips the administrator test and selects the question
    // that explains the difference between the report and the scan.
    if (listed.Offered == 0 && !recyclePath.empty()) {
        // The count reads 0 although the scan saw data in the user's folder.
        DeleteRecycleBinUser(entry, true);
        return;
    }
    if (listed.Offered == 0) {
        ShowBox(kTrashCleanupCaption, "The Trash is already empty.", mbiInformation);
        return;
    }
    // Held until the emptying started, so no other clean-up starts and the
    // window does not close while the question is open.
    TFileOperationHold operation;
    operation.Begin();
    if (ShowBox("Empty " + cleanupName + "?",
                FormatEmptyTrashQuestion(listed.Offered, listed.Stayed.Held, volumeRoot) +
                    (unreadable.empty() ? "" : "\r\n\r\n" + unreadable),
                mbiWarning, mbbYesNo) != idYes)
        return;
    // The question may have been open for long, so the session and, for a row, the scan and volume
    // are tested again. Another disk mounted at the same root has a different serial and stops the
    // emptying here.
    if (!fSession.AcceptsResults() || QCoreApplication::closingDown())
        return;
    if (!volumeRoot.empty() && (!fSession.CanGoOnWithCleanup(scan, generation) ||
                                !fServices.IsSameVolume(fSession.GetVolumeIdentity().Root, expectedSerial)))
        return;
    // These are the folders to read again, while emptied names those that the listing covers. For
    // a row the first is the row's path alone.
    const std::vector<std::string> refreshPaths = TrashRefreshPaths(recyclePath, listed);
    std::vector<std::string> emptied;
    for (const TTrashFolderPlan& folder : listed.Folders)
        emptied.push_back(folder.Folder);
    const std::vector<TSpaceSavingsVolumeState>& before = countBefore.FreeSpaceBefore;
    std::weak_ptr<TTempAndTrashCleanup*> self = fSelf;
    // Shown while the items go, with how many went; its Cancel stops the
    // emptying at the next entry.
    auto progress = std::make_shared<TEmptyingProgress>();
    progress->Ui = GetUiThread();
    std::shared_ptr<ICleanupWaitWindow> wait =
        fKit.OpenWaitWindow({.Caption = cleanupName,
                             .Text = FormatTrashEmptyingProgress(0, listed.Offered),
                             .Cancel = TWaitCancel::wcCancellable,
                             .OnCancel = [progress] { progress->Cancelled = true; }});
    progress->Window = wait;
    // What the question named is what may go: the listing made for it.
    auto finish = [self, refreshPaths, emptied, expectedSerial, cleanupName, before,
                   wait](const TFileOperationResult& result, const TListedRemovalTally& emptying) mutable {
        // Lets go of the wait window before a message box comes up, and also when this object no
        // longer exists. The lambda is mutable for this line.
        wait.reset();
        auto cleanup = self.lock();
        if (!cleanup || (*cleanup)->fSession.IsClosing())
            return;
        TTempAndTrashCleanup* c = *cleanup;
        // The main window stays disabled until the scan is up to date. Each way on from here must
        // enable it again: the refresh's callback does, or the last line when there is no refresh.
        c->SetWindowEnabled(false);
        // None of these cases returns. A failed or cancelled emptying may have removed some
        // entries before it stopped, so the savings and the refresh below are handled as well.
        switch (DecideEmptyingOutcome(result.HResult, emptying)) {
        case TEmptyingOutcome::eoFailed:
            LogDiagnostic("TrashCleanup", fmt::format("Emptying the Trash failed (0x{:08X}).",
                                                      static_cast<uint32_t>(result.HResult)));
            c->ShowBox(kTrashCleanupCaption,
                       DescribeTrashFailure("The Trash could not be emptied.", result.HResult), mbiError);
            break;
        case TEmptyingOutcome::eoSummary:
            c->ShowSummary(TallyOfListedRemoval(cleanupName + " cleanup", emptying));
            break;
        case TEmptyingOutcome::eoCancelledQuiet:
            break;
        }
        // A serial of zero counts as the same volume. If another volume is at the root by now, the
        // scan does not describe it and no refresh is started.
        const bool sameVolume =
            expectedSerial == 0 ||
            c->fServices.IsSameVolume(c->fSession.GetVolumeIdentity().Root, expectedSerial);
        // A Trash the scan does not hold is read again by nothing: what came free is
        // credited here, unless the refresh credits a Trash of the emptying (only the
        // total is known, which is not split between them).
        TIndexedRootFolder* scan = sameVolume ? c->fSession.GetCurrentScan() : nullptr;
        if (std::none_of(refreshPaths.begin(), refreshPaths.end(), [scan](const std::string& path) {
                return FindScanFolderByPath(scan, path) != nullptr;
            })) {
            // With two folders and 300 MB freed, both candidates carry 300 MB, as the share of
            // each is unknown. The total is therefore passed separately, so that the two are not
            // taken for 600 MB.
            std::vector<TSpaceSavingsCandidate> freed;
            for (const std::string& folder : emptied)
                freed.push_back(CreateSpaceSavingsCandidate(folder, emptying.BytesFreed));
            c->fSession.GetSpaceSavings().Record(freed, before, emptying.BytesFreed);
        }
        if (sameVolume && c->fSession.GetCurrentScan() && !refreshPaths.empty()) {
            c->RefreshCleanedFolders(refreshPaths, before, [self] {
                if (auto cleanup = self.lock(); cleanup && !(*cleanup)->fSession.IsClosing())
                    (*cleanup)->SetWindowEnabled(true);
            });
            return;
        }
        c->SetWindowEnabled(true);
    };
    // Everything still needed from the listing was copied before this move. The emptying owns it
    // now, and "listed" must not be read below.
    TRecycleBinListing listing = std::move(*countBefore.Listing);
    // Both ways take the same arguments. The flag suppresses a further confirmation, because the
    // user has just answered the question above.
    if (fServices.BeginEmptyRecycleBin)
        fServices.BeginEmptyRecycleBin(volumeRoot, std::move(listing), SHERB_NOCONFIRMATION,
                                       std::move(finish), expectedSerial,
                                       TEmptyingProgress::Follow(progress));
    else
        EmptyRecycleBinAsync(fShell.GetOwner(), volumeRoot, std::move(listing), SHERB_NOCONFIRMATION,
                             std::move(finish), expectedSerial, TEmptyingProgress::Follow(progress));
}

void TTempAndTrashCleanup::DeleteRecycleBinUser(const TOverviewEntry& entry, bool reportedEmpty) {
    // Also reached from AskAndEmptyTrash, after the flag was cleared. A second click while a
    // listing runs is dropped quietly.
    if (fTrashListingRunning || !fKit.CanStart())
        return;
    if (!IsRecycleBinUserFolder(entry.Path)) {
        ShowBox(kTrashCleanupCaption, "Brenhavel could not verify the selected Trash user folder.", mbiError);
        return;
    }
    // Applies to a row chosen directly. When the emptying sends a row here because its listing
    // offered nothing, the test is passed over.
    if (!reportedEmpty && !fServices.IsElevated()) {
        ShowBox("Administrator access required",
                "Cleaning another user's or unrecognized Trash data requires administrator access. Restart "
                "Brenhavel as administrator and try again.",
                mbiInformation);
        return;
    }
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const int32_t generation = fSession.GetGeneration();
    const uint32_t serial = fSession.GetVolumeIdentity().Serial;
    if (!PassesVolumeTestFor(entry.Path))
        return;
    // What the question offers is listed on a worker; the question follows
    // when the listing is in and nothing changed meanwhile.
    ListThen([this, entry, reportedEmpty, scan, generation, serial, limits = fServices.PlanLimits,
              procRoot = fServices.ProcRoot, cancelled = fTrashQueriesCancelled,
              capture = fSession.GetSpaceSavings().GetCapture()]() -> std::function<void()> {
        // Stays unset when reading the held entries or listing the folder throws;
        // AskAndDeleteUserFolder takes that as a folder it could not verify. A failure of the
        // measurement alone leaves the listing in place and the space before it empty.
        std::shared_ptr<TTrashUserFolderListing> listing;
        std::vector<TSpaceSavingsVolumeState> before;
        const auto isCancelled = [cancelled] { return cancelled->load(); };
        try {
            // An item a program holds as the question is asked is not offered.
            const THeldEntries held = ReadProcessHeldEntries(isCancelled, procRoot, TOwnProcess::opSkip);
            listing = std::make_shared<TTrashUserFolderListing>(
                ListTrashUserFolder(entry.Path, isCancelled, limits, &held));
            before = capture({entry.Path});
        } catch (...) {
            LogDiagnostic("TrashCleanup", DescribeException(std::current_exception()));
        }
        return [this, entry, reportedEmpty, scan, generation, serial, listing, before] {
            // The scan must be the one the row came from, and no other clean-up may have begun
            // while the listing was read.
            if (!fSession.IsCurrentScan(scan, generation) || !fKit.CanStart())
                return;
            AskAndDeleteUserFolder(entry, reportedEmpty, serial, listing, before);
        };
    });
}

void TTempAndTrashCleanup::AskAndDeleteUserFolder(const TOverviewEntry& entry, bool reportedEmpty,
                                                  uint32_t serial,
                                                  const std::shared_ptr<TTrashUserFolderListing>& listing,
                                                  const std::vector<TSpaceSavingsVolumeState>& before) {
    const std::string targetPath = entry.Path;
    const std::string cleanupName = TrashCleanupName(entry.ActionData);
    if (listing && listing->Trash.Cancelled)
        return;
    // An error does not stop the clean-up if some entries were listed: 20 offered with an error
    // still lead to the question, 0 offered with an error to the warning.
    if (!listing || listing->Unknown ||
        (listing->Trash.Error != ERROR_SUCCESS && listing->Trash.Offered == 0)) {
        ShowBox(cleanupName, kUserFolderUnverifiableText, mbiWarning);
        return;
    }
    // Taken anew just before the question and compared after the answer, so a scan replaced while
    // the box was open ends the clean-up.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const int32_t generation = fSession.GetGeneration();
    // Lasts until this method returns, so it covers the question and the start of the deletion.
    TFileOperationHold operation;
    operation.Begin();
    // What stays whatever the answer (in use, beyond the limits) is said up front.
    std::string staying;
    for (const std::string& reason : FormatStayReasons(listing->Trash.Stayed))
        staying += "\r\n\r\n" + reason;
    const TDialogResult answer =
        reportedEmpty
            ? ShowBox("Delete unrecognized Trash data?",
                      fmt::format(
                          "The system reports that the Trash for {} is empty, but the scan found physical "
                          "entries in its user folder.\r\n\r\nPermanently delete any entries that are "
                          "still there? Brenhavel will verify the folder again before deletion, and the "
                          "data cannot be restored.",
                          entry.ActionData) +
                          staying,
                      mbiWarning, mbbYesNo)
            : ShowBox(cleanupName + "?",
                      fmt::format("Permanently delete the Trash contents belonging to the user {}?\r\n\r\n"
                                  "Brenhavel will verify the folder again before deletion. The user folder "
                                  "itself is preserved, but its contents cannot be restored.",
                                  entry.ActionData) +
                          staying,
                      mbiWarning, mbbYesNo);
    if (answer != idYes || QCoreApplication::closingDown() || !fSession.CanGoOnWithCleanup(scan, generation))
        return;

    // Stays while the items go, with how many went; its Cancel stops the
    // verification, or the removal at the next entry.
    auto progress = std::make_shared<TEmptyingProgress>();
    progress->Ui = GetUiThread();
    std::shared_ptr<ICleanupWaitWindow> wait =
        fKit.OpenWaitWindow({.Caption = cleanupName,
                             .Text = "Brenhavel is verifying the Trash user folder before deletion.",
                             .Cancel = TWaitCancel::wcCancellable,
                             .OnCancel = [progress] {
                                 // The flag reaches the removal through the callbacks of Follow.
                                 // The verification that precedes it is a cache enumeration and
                                 // does not read the flag, hence the second call.
                                 progress->Cancelled = true;
                                 InvalidateCacheEnumerations();
                             }});
    progress->Window = wait;
    SetWindowEnabled(false);
    std::weak_ptr<TTempAndTrashCleanup*> self = fSelf;
    // Filled by the removal and read by the completion, which share it because neither outlives
    // the other for certain.
    auto removed = std::make_shared<TListedRemovalTally>();
    auto finish = [self, wait, targetPath, cleanupName, before,
                   removed](const TCacheItemEnumerationResult& enumeration,
                            const TFileOperationResult& result) mutable {
        wait.reset();
        auto cleanup = self.lock();
        if (!cleanup)
            return;
        TTempAndTrashCleanup* c = *cleanup;
        // Tested before the cancelled case below, which would return without resuming the close
        // that is waiting. The window is enabled first, then the session carries on with the
        // close.
        if (c->fSession.IsCloseWaitingFor(TCloseWait::cwCacheEnumeration)) {
            // A close waited for this deletion: the session closes the window again.
            c->SetWindowEnabled(true);
            c->fSession.CloseIfWaitingFor(TCloseWait::cwCacheEnumeration, c->fShell.GetOwner(),
                                          TCloseTiming::ctNow);
            return;
        }
        // A cancelled verification ends without a summary or a refresh; the window becomes usable
        // again unless the program is closing.
        if (enumeration.Cancelled || c->fSession.IsClosing()) {
            if (!c->fSession.IsClosing())
                c->SetWindowEnabled(true);
            return;
        }
        // Handed to the refresh, so that the window stays disabled until the folder has been read
        // again. The cases that return early enable it themselves, before their message box.
        auto enable = [self] {
            if (auto cleanup = self.lock(); cleanup && !(*cleanup)->fSession.IsClosing())
                (*cleanup)->SetWindowEnabled(true);
        };
        switch (DecideUserFolderOutcome(enumeration, result, *removed)) {
        case TUserFolderOutcome::ufStartFailed:
            LogDiagnostic("TrashUserFolderCleanup", fmt::format("The cleanup could not start (0x{:08X}).",
                                                                static_cast<uint32_t>(result.HResult)));
            c->SetWindowEnabled(true);
            c->ShowBox(cleanupName,
                       DescribeTrashFailure("The Trash cleanup could not start.", result.HResult), mbiError);
            return;
        case TUserFolderOutcome::ufUnverifiable:
            c->SetWindowEnabled(true);
            c->ShowBox(cleanupName, kUserFolderUnverifiableText, mbiWarning);
            return;
        case TUserFolderOutcome::ufSummaryAndRefresh:
            // Counted as listed: by Trash item, a folder once.
            c->ShowSummary(TallyOfListedRemoval(cleanupName, *removed));
            break;
        case TUserFolderOutcome::ufRefreshOnly:
            break;
        }
        c->RefreshCleanedFolder(targetPath, before, enable);
    };
    TListedRemovalProc removal = MakeTrashUserFolderRemoval(
        listing,
        [procRoot = fServices.ProcRoot] {
            // The deletion's own pins are no program's use of an entry.
            return ReadProcessHeldEntries({}, procRoot, TOwnProcess::opSkip);
        },
        removed, TEmptyingProgress::Follow(progress));
    try {
        // The wait window stays through the removal: the completion takes it away.
        fServices.DeleteListedCacheItems({targetPath}, std::move(removal), fShell.GetOwner(), 0,
                                         std::move(finish), serial);
    } catch (...) {
        // If the start throws, the wait window and the disabled main window are put right here, as
        // the completion would have done, and the caller still gets the exception.
        wait.reset();
        SetWindowEnabled(true);
        throw;
    }
}

void TTempAndTrashCleanup::OpenTrashInFileManager() {
    // Runs off the UI thread, and the link is opened only if a handler for it was found. If either
    // step fails, the answer opens the home Trash's "files" folder instead, where the desktop's
    // Trash standard keeps the trashed items themselves.
    fDesktopActions.Start([has = fServices.HasUriSchemeHandler,
                           open = fServices.OpenUri] { return has("trash") && open("trash:///"); },
                          [this](const bool& opened) {
                              const std::string home = GetHomeTrashFolder();
                              if (!opened && !home.empty() && fSession.AcceptsResults())
                                  fServices.OpenFolder(home + "/files");
                          });
}

// ---- Bringing the scan up to date ----

void TTempAndTrashCleanup::RefreshCleanedFolder(const std::string& path,
                                                const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore,
                                                std::function<void()> onComplete) {
    RefreshCleanedFolders({path}, freeSpaceBefore, std::move(onComplete));
}

void TTempAndTrashCleanup::RefreshCleanedFolders(std::vector<std::string> paths,
                                                 const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore,
                                                 std::function<void()> onComplete) {
    fKit.Refresh({.Policy = TCleanupRefresh::crFoldersWithSavings,
                  .Paths = std::move(paths),
                  .ErrorTitle = kCleanupRefreshTitle,
                  .ErrorLead = kCleanupRefreshLead,
                  .FreeSpaceBefore = freeSpaceBefore,
                  .OnComplete = std::move(onComplete)});
}

void TTempAndTrashCleanup::ApplyEmptiedCleanupFolder(
    const std::string& path, TEmptiedFolderKind kind,
    const std::vector<TSpaceSavingsVolumeState>& freeSpaceBefore) {
    // Reads the disk afresh on each call; it is called before the tree is changed and once more
    // afterwards. For any other kind of folder it is false, which leads to reading the folder
    // again. The path is held by reference, so the lambda must not leave this method.
    auto isEmpty = [&path, kind] {
        return kind == TEmptiedFolderKind::efTempFolder && IsFolderWithoutEntries(path);
    };
    if (!fSession.CanStartCleanup())
        return;
    // The analyses that read the tree (the overview's) stop first: the tree changes under them.
    if (fSession.HasActiveTreeReaders()) {
        if (fServices.StopOverviewAnalyses)
            fServices.StopOverviewAnalyses();
        else
            fSession.StopTreeAnalyses();
    }
    if (!fSession.CanRefreshFolders()) {
        // Still read by someone: the folder is read again once the tree is free.
        if (fSession.CanFollowUpScan())
            fShell.QueueReviewRefresh({.Paths = {path},
                                       .ErrorTitle = kCleanupRefreshTitle,
                                       .ErrorLead = kCleanupRefreshLead,
                                       .RefreshOverview = true});
        return;
    }
    TIndexedFolder* folder = FindScanFolderByPath(fSession.GetCurrentScan(), path);
    if (!folder)
        return;
    // Clearing the tree is a short cut for a folder known to be empty. Whenever that is in doubt,
    // or the service is not there, the folder is read again instead.
    if (!isEmpty() || !fServices.ClearEmptiedFolder) {
        RefreshCleanedFolder(path, freeSpaceBefore, {});
        return;
    }
    // Taken before the clearing, which removes the folder's contents from the tree and with them
    // the size to be credited.
    const int64_t size = folder->GetPotentialReclaimableSize();
    if (!fServices.ClearEmptiedFolder(folder)) {
        RefreshCleanedFolder(path, freeSpaceBefore, {});
        return;
    }
    fSession.GetSpaceSavings().Record({CreateSpaceSavingsCandidate(path, size)}, freeSpaceBefore);
    // A program may have written to the folder since the first look. The cleared tree would not
    // show that file, so the folder is then read again; otherwise the views are told and the
    // overview is brought up to date.
    if (isEmpty()) {
        fSession.NotifyFoldersRefreshed();
        fKit.Refresh({.Policy = TCleanupRefresh::crOverviewPreserve});
    } else {
        RefreshCleanedFolder(path, freeSpaceBefore, {});
    }
}

// ---- The drop-down's totals ----

void TTempAndTrashCleanup::SetTempFolderHeadersRefreshing(bool refreshing) {
    // The headers belong to the menu and may be gone with it, hence the test of each. The same
    // function adds and removes the suffix, so the totals shown before stay readable while new
    // ones are measured.
    for (QAction* header : {fTrashHeader.data(), fTempFolderHeader.data()})
        if (header)
            header->setText(
                QString::fromStdString(SetRefreshingSuffix(header->text().toStdString(), refreshing)));
    FitMenuToSections(fTempFoldersMenu);
}

void TTempAndTrashCleanup::ReleaseCompletedTotals() {
    // Needed above all after a cancellation. Say the measurement has generation 4 and closing the
    // menu raises it to 5: its result no longer matches, ApplyTempFolderTotals leaves the thread's
    // entry in place, and this clears it once the thread has ended.
    if (fTotalsThread && fTotalsThread->HasEnded()) {
        fTotalsThread.reset();
        fTotalsCancelled.reset();
    }
}

void TTempAndTrashCleanup::BeginTempFolderTotals() {
    ReleaseCompletedTotals();
    // One measurement runs at a time. A cancelled one counts until its thread has ended.
    if (!fSession.CanStartFollowUp() || fTotalsThread)
        return;
    SetTempFolderHeadersRefreshing(true);
    const int32_t generation = ++fTotalsGeneration;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    TTempFolderTotalsRequest request{.TempFolder = fServices.GetTempFolder(),
                                     .Uid = fServices.Uid,
                                     .IsCancelled = [cancelled] { return cancelled->load(); },
                                     .ProcRoot = fServices.ProcRoot,
                                     .QueryTrash = fServices.QueryTrashTotals};
    // The thread gets copies and this weak reference, which is locked only in the queued call on
    // the UI thread. It can therefore outlast this object.
    std::weak_ptr<TTempAndTrashCleanup*> self = fSelf;
    IUiThreadPtr ui = GetUiThread();
    try {
        fTotalsCancelled = cancelled;
        fTotalsThread = StartDetachedThread([request, self, ui, generation] {
            TTempFolderTotalsResult result = MeasureTempFolderTotals(request);
            ui->Queue([self, generation, result] {
                if (auto cleanup = self.lock())
                    (*cleanup)->ApplyTempFolderTotals(generation, result);
            });
        });
    } catch (...) {
        // Without a thread no result will come, so the suffix has to be taken off here. The menu's
        // handler logs the exception.
        fTotalsThread.reset();
        fTotalsCancelled.reset();
        SetTempFolderHeadersRefreshing(false);
        throw;
    }
}

void TTempAndTrashCleanup::CancelTempFolderTotals() {
    // Both steps are needed: the flag stops a thread that still measures, and the new generation
    // makes a result stale that is already waiting in the queue.
    ++fTotalsGeneration;
    if (fTotalsCancelled)
        fTotalsCancelled->store(true);
}

void TTempAndTrashCleanup::LeaveTempFolderTotals() {
    // Cancelled, the measurement ends at its next folder; it holds what it
    // reads itself and reports through a weak reference, so it is left to end
    // on its own (a file system that does not answer holds only its thread).
    fTotalsThread.reset();
    fTotalsCancelled.reset();
}

void TTempAndTrashCleanup::ApplyTempFolderTotals(int32_t generation, const TTempFolderTotalsResult& result) {
    // Sending this was the current measurement's last act: it no longer counts
    // as running, so a drop-down opened while its thread winds down measures anew.
    if (generation == fTotalsGeneration) {
        fTotalsThread.reset();
        fTotalsCancelled.reset();
    }
    // A stale result leaves the headers as they are, since a newer measurement may be the one they
    // announce.
    if (!fSession.AcceptsResults() || result.Cancelled || generation != fTotalsGeneration)
        return;
    SetTempFolderHeadersRefreshing(false);
    // The suffix is gone by now, so after an error the headers show the totals from before.
    if (!result.ErrorMessage.empty()) {
        LogDiagnostic("TempFolderScan", "Temp-folder totals were not updated: " + result.ErrorMessage);
        return;
    }
    // When the Trash could not be measured, its header and command keep their state, while those
    // of the temporary folder are still brought up to date.
    if (result.RecycleBinKnown) {
        if (fTrashHeader)
            fTrashHeader->setText(QString::fromStdString(
                FormatTrashHeader(result.RecycleBinSize, result.RecycleBinItems, result.RecycleBinHeld)));
        if (fEmptyTrashAction)
            fEmptyTrashAction->setEnabled(result.RecycleBinItems > 0);
    }
    if (fTempFolderHeader)
        fTempFolderHeader->setText(QString::fromStdString(
            FormatTempFolderHeader(result.TempSize, result.TempFiles, result.TempHeld)));
    FitMenuToSections(fTempFoldersMenu);
    if (fEmptyTempFolderAction)
        fEmptyTempFolderAction->setEnabled(result.TempFiles > 0);
}

// ---- The commands ----

void TTempAndTrashCleanup::InstallCommands(TCommandBar& bar, const TTempAndTrashIcons& icons) {
    // Takes over the first "Tools" tab that another part has made, and adds one only if there is
    // none. A tab of that name whose widget is of another kind is passed over.
    TBrenhavelToolBar* tools = nullptr;
    for (int i = 0; i < bar.count() && !tools; ++i)
        if (bar.tabText(i) == QStringLiteral("Tools"))
            tools = qobject_cast<TBrenhavelToolBar*>(bar.widget(i));
    if (!tools)
        tools = bar.AddCommandTab(QStringLiteral("Tools"));

    // The window owns the menu and its actions, while this object keeps pointers that turn null
    // with them. The commands call this object directly, so it has to exist as long as the menu
    // can be used.
    auto* menu = new QMenu(bar.window());
    fTempFoldersMenu = menu;
    fTrashHeader = menu->addSection(QString::fromLatin1(kTrashHeaderCaption));
    fEmptyTrashAction =
        menu->addAction(QStringLiteral("Empty Trash"), [this] { EmptyCurrentUserRecycleBin(); });
    menu->addAction(QStringLiteral("Open Trash in File Manager"), [this] { OpenTrashInFileManager(); });
    fTempFolderHeader = menu->addSection(QString::fromLatin1(kTempFolderHeaderCaption));
    fEmptyTempFolderAction =
        menu->addAction(QStringLiteral("Empty Temp folder..."), [this] { CleanTemporaryFiles(); });
    fEmptyTempFolderAction->setToolTip(QStringLiteral("Empty Temp folder"));
    menu->addAction(QStringLiteral("Open Temp folder in File Manager"),
                    [this] { OpenTempFolderInFileManager(); });
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this] {
        // Called from Qt's signal, through which no exception may pass: Qt does not support that,
        // so it is logged here and the menu opens with its former totals.
        try {
            BeginTempFolderTotals();
        } catch (...) {
            LogDiagnostic("TempFolderScan", DescribeException(std::current_exception()));
        }
    });
    // Totals are of use only while the menu is open, so closing it stops the measurement.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this] { CancelTempFolderTotals(); });
    fTempFoldersButton = bar.AddLargeButton(tools, QStringLiteral("Clean Up Temp Folders"),
                                            QStringLiteral("Empty the Trash or the temporary folder"),
                                            icons.TempFolders, {}, menu);
    fTempFoldersButton->setObjectName(QStringLiteral("btnTempFolders"));

    auto* deleteMenu = new QMenu(bar.window());
    auto moveToTrash = [this] {
        if (fServices.MoveSelectedToTrash)
            fServices.MoveSelectedToTrash();
    };
    deleteMenu->addAction(QStringLiteral("Move to Trash"), moveToTrash);
    deleteMenu->addAction(QStringLiteral("Delete permanently"), [this] {
        if (fServices.DeleteSelectedPermanently)
            fServices.DeleteSelectedPermanently();
    });
    // The button's own click moves to the Trash, as its menu's first entry does.
    fDeleteButton = bar.AddLargeButton(tools, QStringLiteral("Delete / Move to Trash"),
                                       QStringLiteral("Move the selected items to the Trash"), icons.Delete,
                                       moveToTrash, deleteMenu, QToolButton::MenuButtonPopup);
    fDeleteButton->setObjectName(QStringLiteral("btnRecycleBin"));
}

void TTempAndTrashCleanup::ApplyIcons(const TTempAndTrashIcons& icons) {
    // The buttons exist after InstallCommands and may be gone with the window, so icons that
    // arrive at another time are ignored.
    if (fTempFoldersButton)
        fTempFoldersButton->setIcon(icons.TempFolders);
    if (fDeleteButton)
        fDeleteButton->setIcon(icons.Delete);
}

// ---- Following the session ----

void TTempAndTrashCleanup::OnHousekeeping() {
    ReleaseCompletedTotals();
}

void TTempAndTrashCleanup::OnClosing() {
    fTrashQueriesCancelled->store(true);
    // The waits are made on first use, so each may be null. Cancelling them keeps a late answer
    // from bringing up a question in a window that closes.
    for (TDiskWait* wait : {fTempCleanWait.get(), fTempReviewWait.get(), fEveryTrashWait.get()})
        if (wait)
            wait->Cancel();
    // In this order, because the second call lets go of the flag that the first one sets.
    CancelTempFolderTotals();
    LeaveTempFolderTotals();
}

void TTempAndTrashCleanup::OnShutdown() {
    // Takes the same steps as OnClosing, so the workers are also told to stop when the shutdown
    // comes without it. When both come, the totals have already been let go, and the repeated call
    // merely raises the generation once more.
    fTrashQueriesCancelled->store(true);
    for (TDiskWait* wait : {fTempCleanWait.get(), fTempReviewWait.get(), fEveryTrashWait.get()})
        if (wait)
            wait->Cancel();
    CancelTempFolderTotals();
    LeaveTempFolderTotals();
}

} // namespace bh
