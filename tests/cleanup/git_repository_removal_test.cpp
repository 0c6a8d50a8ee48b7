/*
 * Runs TGitRepositoryRemoval against real Git repositories in a temporary folder, mostly from its
 * start until it is no longer busy. The fixture publishes a small scan tree naming the repository
 * and hands the removal services that count and record calls and then do the real inspection and
 * disk read. Through the hooks in these services a test can change the repository, the clock or
 * the folder's place during the review or while the repository is in quarantine. The outcome is
 * read from the message boxes, the entries left in the scanned folder, the Trash and the recorded
 * calls.
 */
#include "../scan/scan_fixture.h"
#include "cleanup/cleanup_command.h"
#include "cleanup/git_repository_fixture.h"
#include "cleanup/git_repository_removal.h"
#include "fileops/trash_folder.h"
#include "foundation/plain_ui_loop.h"
#include "foundation/size_format.h"
#include "platform/clock_pair.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/folder_refresh.h"
#include "session/scan_path_lookup.h"
#include "session/top_level_paths.h"
#include "support/fake_shell.h"
#include "support/plain_ui_loop_test.h"
#include "support/scoped_env.h"
#include "support/scripted_user_interaction.h"
#include "ui/overview_refresh_requests.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>

namespace bh {
namespace {

// The plain loop, except that a worker's queued call returns only once the
// call ran: the worker's closure then outlives the UI thread's part, an order
// the UI thread's contract allows and a loaded machine shows now and then.
class CompletionFirstUiThread : public IUiThread {
public:
    explicit CompletionFirstUiThread(std::shared_ptr<TPlainUiLoop> loop) : fLoop(std::move(loop)) {}

    bool IsUiThread() const override { return fLoop->IsUiThread(); }
    void Queue(TThreadProc proc) override {
        // The calling thread decides: a call made on the UI thread goes to the loop's own queue,
        // and only other threads wait for theirs.
        if (fLoop->IsUiThread())
            fLoop->Queue(std::move(proc));
        else
            fLoop->Synchronize(std::move(proc));
    }
    void Synchronize(TThreadProc proc) override { fLoop->Synchronize(std::move(proc)); }
    bool ProcessQueuedCalls() override { return fLoop->ProcessQueuedCalls(); }
    TTimerId StartTimer(uint32_t intervalMs, bool oneShot, TThreadProc onTick) override {
        return fLoop->StartTimer(intervalMs, oneShot, std::move(onTick));
    }
    void StopTimer(TTimerId id) override { fLoop->StopTimer(id); }
    bool PostMessage(const TMessageReceiverRef& receiver, const TMessage& message) override {
        return fLoop->PostMessage(receiver, message);
    }

private:
    // The loop the fixture's tests run, so a call passed on here is run by their RunUntil.
    std::shared_ptr<TPlainUiLoop> fLoop;
};

// The threads the wait windows were let go on.
struct WaitWindowReleases {
    std::mutex Lock;
    int Opened = 0;
    // One entry for each destroyed window, in the order of destruction.
    std::vector<std::thread::id> Threads;

    // Takes the lock because the test polls this from its loop condition while a window may be
    // going on another thread.
    size_t Released() {
        std::lock_guard lock(Lock);
        return Threads.size();
    }
};

class RecordingWaitWindow : public ICleanupWaitWindow {
public:
    explicit RecordingWaitWindow(std::shared_ptr<WaitWindowReleases> releases)
        : fReleases(std::move(releases)) {}
    // The thread that drops the last owner runs this, so its id tells where the window was let go.
    // The record is shared and outlives the window.
    ~RecordingWaitWindow() override {
        std::lock_guard lock(fReleases->Lock);
        fReleases->Threads.push_back(std::this_thread::get_id());
    }

private:
    std::shared_ptr<WaitWindowReleases> fReleases;
};

class GitRepositoryRemovalTest : public test::PlainUiLoopTest {
protected:
    // Stands first because fRepository below is made inside it, and members are initialised in the
    // order of their declaration.
    test::TempFolder fTemp;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};
    TScanSession fSession;
    test::FakeShell fShell;
    TOverviewRefreshRequests fOverviewRefreshes;
    // Made while the fixture is constructed, so it is on disk before SetUp publishes a scan that
    // names it.
    std::string fRepository = test::MakeRepository(fTemp, "scan/repo");
    // Points into the tree held by fSession and does not own it. ShowScan sets it anew with each
    // tree it publishes.
    TIndexedFolder* fFolder = nullptr;
    // What the user answers in the review, and what happens meanwhile.
    std::function<bool(const TGitRepositoryReview&)> fOnReview = [](const TGitRepositoryReview&) {
        return true;
    };
    // Runs before the quarantined copy is checked (its disk state read, or inspected again).
    std::function<void(const std::string& quarantined)> fInQuarantine;
    std::vector<TGitRepositoryReview> fReviews;
    // Counts the calls of Inspect, for the review and for a repeat in quarantine alike. Reads of
    // the disk state are not counted, so 1 means that such a read was enough after the review.
    int fInspections = 0;
    std::vector<TCleanupTally> fSummaries;
    // The folders each refresh asked for, and what a refresh does (none: nothing).
    std::vector<std::vector<std::string>> fRefreshes;
    std::function<bool(TFolderRefreshRequest& request)> fRefreshFolders;

    void SetUp() override {
        // The number comes back in the recorded window calls, where the first test expects "enable
        // 7" as the last one.
        fShell.Owner = 7;
        ShowScan(fTemp / "scan");
    }
    // Builds the tree by hand instead of reading the disk: a root with one folder named repo.
    // Moving the owner into the session leaves the nodes where they are, so fFolder stays valid.
    void ShowScan(const std::string& root) {
        auto scan = test::MakeRoot(root);
        TIndexedFolder* repo = test::AddFolder(scan.get(), "repo");
        repo->SetWin32ActionsSafe(true);
        // With the repository itself as the root, the removal is tried on the root node, and the
        // node just added merely stands below it.
        fFolder = root == fRepository ? scan.get() : repo;
        // Needed for the root case, where the flag set above went to the child.
        fFolder->SetWin32ActionsSafe(true);
        fSession.GetState().PublishCurrentScan(std::move(scan));
    }
    // The closures capture the fixture and look up the hooks when they are called, so a hook set
    // after this call still takes effect. A removal using them must not outlive the fixture.
    TGitRemovalServices Services() {
        TGitRemovalServices services;
        services.ShowReview = [this](const TGitRepositoryReview& review) {
            fReviews.push_back(review);
            return fOnReview(review);
        };
        services.Kit.ShowSummary = [this](const TCleanupTally& tally) { fSummaries.push_back(tally); };
        services.Kit.RefreshFolders = [this](TFolderRefreshRequest request) {
            fRefreshes.push_back(request.Paths);
            return fRefreshFolders ? fRefreshFolders(request) : true;
        };
        services.Inspect = [this](const std::string& path, const std::function<bool()>& isCancelled) {
            ++fInspections;
            // The review inspects the original path, which lacks the quarantine prefix, so the
            // hook leaves that inspection alone and runs only for one of the isolated folder.
            if (path.find(kQuarantinePrefix) != std::string::npos && fInQuarantine)
                fInQuarantine(path);
            return InspectGitRepository(path,
                                        {.Git = FindTrustedGitExecutable(), .IsCancelled = isCancelled});
        };
        services.ReadDiskState = [this](const std::string& path, const TCacheRootIdentity& folder,
                                        uint64_t since, const std::function<bool()>& isCancelled) {
            // Unlike Inspect, this runs the hook at each call, whatever the path.
            if (fInQuarantine)
                fInQuarantine(path);
            return ReadIsolatedGitDiskState(path, folder, since, isCancelled);
        };
        return services;
    }
    // Takes one removal from its start to its end on fFolder. A failed assertion ends only this
    // helper, and the calling test goes on to its own checks.
    void RunRemoval() {
        TGitRepositoryRemoval removal(fSession, fShell, fOverviewRefreshes, Services());
        ASSERT_TRUE(removal.IsScannedGitRepository(fFolder));
        removal.BeginGitRepositoryRemoval(fFolder);
        // The start returns before the work is done, so the loop must run here, and the removal
        // object has to live until it is idle.
        ASSERT_TRUE(fLoop->RunUntil([&removal] { return !removal.IsBusy(); }, 60000));
    }
    // Hidden entries are listed too, so a quarantine folder left behind would show. The order is
    // unspecified, so compare the result directly only when no more than one name is expected.
    std::vector<std::string> Entries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }
    // Joins caption and text so that one comparison covers both. An empty list means that no box
    // was shown at all.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : fUser->Boxes())
            texts.push_back(box.Caption + ": " + box.Text);
        return texts;
    }
};

TEST_F(GitRepositoryRemovalTest, AReviewedRepositoryGoesToTheTrashUnderItsOriginalPath) {
    RunRemoval();
    // The review's only: isolated, the repository holds on disk what it held then.
    EXPECT_EQ(fInspections, 1);
    ASSERT_EQ(fReviews.size(), 1u);
    EXPECT_EQ(fReviews[0].Request.Title, "Repository may contain unpublished work"); // no origin
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    // No repository and no quarantine folder left beside it.
    EXPECT_EQ(Entries(fTemp / "scan"), std::vector<std::string>{});
    // A missing info file becomes empty text, so the search below fails with a message instead of
    // reading an empty optional.
    const std::string info = ReadFileBytes(GetHomeTrashPath() + "/info/repo.trashinfo").value_or("");
    // The line breaks on both sides make this a match of the whole line, so a longer path that
    // merely starts the same does not pass.
    EXPECT_NE(info.find("\nPath=" + fRepository + "\n"), std::string::npos) << info;
    EXPECT_TRUE(FileExists(GetHomeTrashPath() + "/files/repo/README"));
    // The folder read again is the parent, since the repository's own path is gone.
    EXPECT_EQ(fRefreshes, std::vector<std::vector<std::string>>{{fTemp / "scan"}});
    ASSERT_EQ(fSummaries.size(), 1u);
    EXPECT_EQ(fUser->WindowCalls().back(), "enable 7");
}

// A home scanned with its Trash below the root: the moved repository stays
// counted there, whether the Trash was scanned or made by the move.
TEST_F(GitRepositoryRemovalTest, TheMovedBytesStayInTheScannedTrashAndTheMoveIsSummarised) {
    for (const bool trashScanned : {true, false}) {
        SCOPED_TRACE(trashScanned ? "the Trash scanned" : "no Trash yet");
        test::TempFolder home;
        // The Trash is then data/Trash below the scanned home, so the move stays within the scan.
        // Each round has a home of its own, and the second starts without the first one's Trash.
        test::ScopedEnv data{"XDG_DATA_HOME", home / "data"};
        const std::string repository = test::MakeRepository(home, "src/app");
        home.WriteFile("src/app/media.bin", std::string(256 * 1024, 'm'));
        home.WriteFile("src/notes.txt", "notes");
        if (trashScanned)
            home.WriteFile("data/Trash/files/old.txt", "old");
        else
            home.MakeFolder("data");
        // Read from the disk, unlike the tree of ShowScan, because this test compares allocated
        // sizes.
        auto scan = std::make_unique<TIndexedRootFolder>(MakeScanTarget(home.Path()));
        scan->CheckInitialize();
        // The tree is moved into the session below, and the refresh and the checks still need its
        // root.
        TIndexedRootFolder* root = scan.get();
        fFolder = FindScanFolderByPath(root, repository);
        ASSERT_NE(fFolder, nullptr);
        fFolder->SetWin32ActionsSafe(true);
        // Both sizes must be taken before the removal: afterwards the repository's old node is no
        // longer found in the tree.
        const int64_t repositoryBytes = fFolder->GetTotalAllocatedFolderSize();
        const int64_t totalBefore = root->GetTotalAllocatedFolderSize();
        fSession.GetState().PublishCurrentScan(std::move(scan));
        // The refresh reads the folders again into the tree, as the session's would.
        fRefreshFolders = [root](TFolderRefreshRequest& request) {
            // A path below another requested one is dropped, so its folder is not read twice. A
            // path the tree does not hold is passed over.
            std::vector<TFolderRefreshTarget> targets;
            for (const std::string& path : GetTopLevelPaths(request.Paths, root->GetComparison()))
                if (TIndexedFolder* folder = FindScanFolderByPath(root, path))
                    targets.push_back({.Folder = folder, .Path = path});
            EXPECT_EQ(RefreshFolderTargets(targets, request).ErrorMessage, "");
            return true;
        };
        // Both rounds share one fixture, and the check below expects exactly one summary.
        fSummaries.clear();

        RunRemoval();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
        EXPECT_EQ(FindScanItemByPath(root, repository), nullptr);
        const TIndexedFolder* trashed = FindScanFolderByPath(root, home / "data/Trash/files/app");
        ASSERT_NE(trashed, nullptr);
        EXPECT_EQ(trashed->GetTotalAllocatedFolderSize(), repositoryBytes);
        // At least, not equal: the Trash keeps an info file for what it takes in and may need new
        // folders, so the total can grow.
        EXPECT_GE(root->GetTotalAllocatedFolderSize(), totalBefore);
        ASSERT_EQ(fSummaries.size(), 1u);
        EXPECT_EQ(FormatCleanupSummary(fSummaries[0]).Text,
                  "Move repository to Trash completed.\r\n\r\nMoved 1 folder (" +
                      FormatByteSize(repositoryBytes) + ") to the Trash.");
    }
}

TEST_F(GitRepositoryRemovalTest, EveryWaitWindowIsLetGoOnTheUiThread) {
    // Replaces the plain loop for this test only. With it, a worker still holds its closure after
    // the UI thread's part has run, which is when a window owned by that closure would be
    // destroyed on the worker.
    TUiThreadInstallation completionFirst{std::make_shared<CompletionFirstUiThread>(fLoop)};
    auto releases = std::make_shared<WaitWindowReleases>();
    TGitRemovalServices services = Services();
    // Services() sets no wait window, so the test supplies one that records its end.
    services.Kit.OpenWaitWindow = [releases](const TCleanupWaitWindowRequest& request) {
        EXPECT_EQ(request.Cancel, TWaitCancel::wcCancellable);
        ++releases->Opened;
        return std::make_unique<RecordingWaitWindow>(releases);
    };
    TGitRepositoryRemoval removal(fSession, fShell, fOverviewRefreshes, services);
    removal.BeginGitRepositoryRemoval(fFolder);
    // The inspection's, and the isolated repository's check.
    ASSERT_TRUE(fLoop->RunUntil([&] { return !removal.IsBusy() && releases->Released() == 2; }, 60000));
    EXPECT_EQ(releases->Opened, 2);
    // Expects this thread's id twice: the test's thread runs the loop and so is the UI thread.
    EXPECT_EQ(releases->Threads, std::vector<std::thread::id>(2, std::this_thread::get_id()));
    EXPECT_EQ(Entries(fTemp / "scan"), std::vector<std::string>{});
}

// Offer and start must agree: a selection that is not offered can still be passed to BeginRemoval,
// which then ends without a review.
TEST_F(GitRepositoryRemovalTest, OnlyASelectionOfOneScannedRepositoryIsOfferedAndStarted) {
    fTemp.MakeFolder("scan/plain");
    TIndexedFolder* plain = test::AddFolder(fSession.GetCurrentScan(), "plain");
    plain->SetWin32ActionsSafe(true);
    // Declining the review keeps the repository on disk, so the cases do not depend on each other.
    // The last check confirms it.
    fOnReview = [](const TGitRepositoryReview&) { return false; };
    struct Case {
        const char* Name;
        std::vector<TIndexedFile*> Selected;
        bool Offered;
    };
    for (const Case& c : std::vector<Case>{{"nothing", {}, false},
                                           {"the repository", {fFolder}, true},
                                           {"a plain folder", {plain}, false},
                                           {"the repository and another", {fFolder, plain}, false}}) {
        SCOPED_TRACE(c.Name);
        fReviews.clear();
        TGitRepositoryRemoval removal(fSession, fShell, fOverviewRefreshes, Services());
        EXPECT_EQ(removal.OffersRemoval(c.Selected), c.Offered);
        removal.BeginRemoval(c.Selected);
        ASSERT_TRUE(fLoop->RunUntil([&removal] { return !removal.IsBusy(); }, 60000));
        EXPECT_EQ(fReviews.size(), c.Offered ? 1u : 0u);
    }
    EXPECT_TRUE(DirectoryExists(fRepository + "/.git"));
}

// The repository comes last among the cases because its review is accepted and it leaves the
// folder. The rows before it are a folder without a repository and a path that neither the tree
// nor the disk holds.
TEST_F(GitRepositoryRemovalTest, AReviewListsRowStartsItByPathAndHearsItsEnd) {
    fTemp.MakeFolder("scan/plain");
    TIndexedFolder* plain = test::AddFolder(fSession.GetCurrentScan(), "plain");
    plain->SetWin32ActionsSafe(true);
    struct Case {
        std::string Path;
        bool Offered;
    };
    for (const Case& c : std::vector<Case>{
             {fTemp / "scan/plain", false}, {fTemp / "scan/missing", false}, {fRepository, true}}) {
        SCOPED_TRACE(c.Path);
        TGitRepositoryRemoval removal(fSession, fShell, fOverviewRefreshes, Services());
        EXPECT_EQ(removal.OffersRemovalOf(c.Path), c.Offered);
        // What the list finds on disk when it hears the end.
        std::vector<bool> repositoryThere;
        // Notes the disk state at the moment of the call. One entry of false proves that the
        // callback came once and after the repository had left, and an empty list that it never
        // came.
        removal.BeginRemovalOf(c.Path, [&] { repositoryThere.push_back(DirectoryExists(fRepository)); });
        ASSERT_TRUE(fLoop->RunUntil([&removal] { return !removal.IsBusy(); }, 60000));
        // The reviews are not cleared between the cases. The count holds because only the last
        // case opens one.
        EXPECT_EQ(fReviews.size(), c.Offered ? 1u : 0u);
        EXPECT_EQ(repositoryThere, c.Offered ? std::vector<bool>{false} : std::vector<bool>{});
    }
}

TEST_F(GitRepositoryRemovalTest, ACommitBetweenReviewAndConfirmationRefuses) {
    fOnReview = [this](const TGitRepositoryReview&) {
        // Runs inside the review, so the commit falls after the inspection the user is shown and
        // before the yes.
        test::Commit(fTemp, fRepository, "late.txt", "late");
        return true;
    };
    RunRemoval();
    // The change is noticed by the disk state read in quarantine, without a second inspection.
    EXPECT_EQ(fInspections, 1);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Repository changed: The repository changed after it was reviewed. It "
                                       "was restored to its original path and nothing was removed. Run the "
                                       "command again to review its current state."});
    EXPECT_EQ(Entries(fTemp / "scan"), std::vector<std::string>{"repo"});
}

// The first case leaves a restored repository, which the second one uses again. The refresh hook
// is unset and leaves the tree alone, so fFolder still names that repository.
TEST_F(GitRepositoryRemovalTest, AChangeInQuarantineBringsItBackOrSaysWhereItIs) {
    struct Case {
        const char* Name;
        // The second case rewrites the file the first committed with bytes of
        // the same size, at once: noticed by content, whatever the clock's
        // granularity. The same bytes again would be no change at all.
        const char* During;
        bool TakeOriginalPlace;
        std::string Box;
    };
    for (const Case& c : std::vector<Case>{{"restored", "one", false,
                                            "Repository changed: The repository changed after it was "
                                            "reviewed. It was restored to its original path and nothing was "
                                            "removed. Run the command again to review its current state."},
                                           {"place taken", "two", true,
                                            "Repository recovery required: The repository changed after it "
                                            "was reviewed.\r\n\r\nBrenhavel "
                                            "could not safely restore the original repository path. Review "
                                            "the isolated repository at:\r\n"}}) {
        SCOPED_TRACE(c.Name);
        std::string quarantinedPath;
        fInQuarantine = [&](const std::string& quarantined) {
            quarantinedPath = quarantined;
            std::ofstream(quarantined + "/during.txt") << c.During;
            // A new folder at the original path blocks the way back, so the repository has to stay
            // in quarantine and the box must name that place.
            if (c.TakeOriginalPlace)
                ForceDirectories(fRepository);
        };
        RunRemoval();
        ASSERT_EQ(fUser->Boxes().size(), 1u);
        EXPECT_EQ(BoxTexts()[0], c.Box + (c.TakeOriginalPlace ? quarantinedPath : ""));
        if (c.TakeOriginalPlace) {
            EXPECT_TRUE(FileExists(quarantinedPath + "/during.txt"));
            // Nothing is back at the original path to commit to, so the steps below do not apply.
            break;
        }
        EXPECT_TRUE(FileExists(fRepository + "/during.txt"));
        EXPECT_EQ(Entries(fTemp / "scan"), std::vector<std::string>{"repo"});
        // A new interaction starts with no boxes, so the next case counts only its own.
        fUser = std::make_shared<test::ScriptedUserInteraction>();
        SetUserInteraction(fUser);
        // Once committed, during.txt is part of what the next review sees. Writing "two" over
        // "one" then changes three bytes for three, and the file size gives no hint.
        test::RunGit(fRepository, {"add", "during.txt"});
        test::RunGit(fRepository, {"commit", "-q", "-m", "during"});
    }
}

TEST_F(GitRepositoryRemovalTest, ARepositoryMovedOutOfQuarantineIsNamedWhereItReallyIs) {
    const std::string elsewhere = fTemp.MakeFolder("elsewhere") + "/repo";
    // A rename leaves the folder itself the same and changes only its path. The box must give the
    // new path, not the quarantine path the removal had chosen.
    fInQuarantine = [&](const std::string& quarantined) { std::filesystem::rename(quarantined, elsewhere); };
    RunRemoval();
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "Repository recovery required: The repository changed after it was "
                             "reviewed.\r\n\r\nBrenhavel could not safely restore the original repository "
                             "path. Review the isolated repository at:\r\n" +
                                 elsewhere);
    EXPECT_TRUE(FileExists(elsewhere + "/README"));
}

// More recent bytes than the disk state reads (a file dated in the future
// is recent on any clock): the review's read cannot tell, and the isolated
// repository is inspected again, as reviewed or not.
TEST_F(GitRepositoryRemovalTest, ARepositoryTooRecentToTellIsInspectedAgainIsolated) {
    const std::string image = fTemp.WriteFile("scan/repo/disk.img", "");
    // One byte above the limit. Resizing also sets the write time, so the future date must be
    // given after it.
    std::filesystem::resize_file(image, kGitDiskStateBytesLimit + 1);
    std::filesystem::last_write_time(image,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(24));
    struct Case {
        const char* Name;
        bool Changed;
        std::vector<std::string> Boxes;
        std::vector<std::string> Left;
    };
    // The changed case comes first because its repository is put back and can be used again, while
    // the second one ends in the Trash.
    for (const Case& c : std::vector<Case>{
             {"changed",
              true,
              {"Repository changed: The repository changed after it was reviewed. It was restored to its "
               "original path and nothing was removed. Run the command again to review its current state."},
              {"repo"}},
             {"as reviewed", false, {}, {}}}) {
        SCOPED_TRACE(c.Name);
        fInspections = 0;
        // This can run for the disk state read and again for the inspection. Opening the file
        // truncates it, so it holds the same bytes either way.
        fInQuarantine = [&](const std::string& quarantined) {
            if (c.Changed)
                std::ofstream(quarantined + "/during.txt") << "during";
        };
        RunRemoval();
        // One for the review and one for the isolated repository.
        EXPECT_EQ(fInspections, 2);
        EXPECT_EQ(BoxTexts(), c.Boxes);
        EXPECT_EQ(Entries(fTemp / "scan"), c.Left);
        fUser = std::make_shared<test::ScriptedUserInteraction>();
        SetUserInteraction(fUser);
    }
}

// The clock set back or ahead since the review: the times read at the
// removal tell nothing more, and the isolated repository is inspected again.
TEST_F(GitRepositoryRemovalTest, AClockSetSinceTheReviewHasTheRepositoryInspectedAgain) {
    // Five seconds back and five seconds ahead, in file time ticks.
    for (const int64_t step : {-5 * kFileTimeTicksPerSecond, 5 * kFileTimeTicksPerSecond}) {
        SCOPED_TRACE(step);
        TClockPairInstallation clock;
        fInspections = 0;
        fOnReview = [&clock, step](const TGitRepositoryReview&) {
            // Set during the review, so the inspection has the old clock and the check after the
            // yes has the new one.
            clock.SetWallOffset(step);
            return true;
        };
        RunRemoval();
        EXPECT_EQ(fInspections, 2);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
        EXPECT_EQ(Entries(fTemp / "scan"), std::vector<std::string>{});
        // The repository went to the Trash, so the next round needs a new one, and a new tree with
        // a new fFolder.
        fRepository = test::MakeRepository(fTemp, "scan/repo");
        ShowScan(fTemp / "scan");
    }
}

TEST_F(GitRepositoryRemovalTest, ACancelledFinalCheckMovesItBackSilently) {
    // Starts from an empty set, not from Services(), so neither the counters nor the quarantine
    // hook take part.
    TGitRemovalServices services;
    services.ShowReview = [](const TGitRepositoryReview&) { return true; };
    services.ReadDiskState = [](const std::string&, const TCacheRootIdentity&, uint64_t,
                                const std::function<bool()>&) {
        // Stopped with an empty token means the read gave no answer. This must not pass for a
        // changed repository, which would show a box.
        return TGitDiskState{.Token = {}, .Stopped = true};
    };
    TGitRepositoryRemoval removal(fSession, fShell, fOverviewRefreshes, services);
    removal.BeginGitRepositoryRemoval(fFolder);
    ASSERT_TRUE(fLoop->RunUntil([&removal] { return !removal.IsBusy(); }, 60000));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    EXPECT_EQ(Entries(fTemp / "scan"), std::vector<std::string>{"repo"});
}

// A close asked while the quarantined repository's check runs on a disk that
// does not answer: the close waits for the check from the window's
// housekeeping, which cancels it and runs no queued call; the check's end
// puts the repository back, and only then may the window go.
TEST_F(GitRepositoryRemovalTest, ACloseWaitsForTheCheckWithoutWaitingAndTheRepositoryComesBack) {
    // Stands in for the disk that does not answer: Entered tells the test that the check has
    // begun, and Open lets it finish. The worker's closure shares the ownership.
    struct TGate {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Entered = false;
        bool Open = false;
    };
    auto gate = std::make_shared<TGate>();
    TGitRemovalServices services = Services();
    services.ReadDiskState = [gate](const std::string&, const TCacheRootIdentity&, uint64_t,
                                    const std::function<bool()>& isCancelled) {
        std::unique_lock lock(gate->Lock);
        gate->Entered = true;
        gate->Changed.notify_all();
        // Does not look at isCancelled while waiting, as a blocked read could not. The time limit
        // keeps a failed test from hanging.
        gate->Changed.wait_for(lock, std::chrono::seconds(60), [&gate] { return gate->Open; });
        // Reports a stop only if the cancel asked for by the closing window has reached this check
        // by the time the gate opens.
        return TGitDiskState{.Token = {}, .Stopped = isCancelled()};
    };
    TGitRepositoryRemoval removal(fSession, fShell, fOverviewRefreshes, services);
    // The removal hears NotifyHousekeeping as an observer of the session.
    TObserverRegistration registration = fSession.AddObserver(removal, "GitRemoval");
    removal.BeginGitRepositoryRemoval(fFolder);
    ASSERT_TRUE(fLoop->RunUntil(
        [&gate] {
            std::lock_guard lock(gate->Lock);
            return gate->Entered;
        },
        60000));
    EXPECT_TRUE(fSession.IsWorkRunning(TWorkHold::whWindowClose));

    fSession.SetCloseWait(TCloseWait::cwRunningWork, true);
    auto ranInside = std::make_shared<bool>(false);
    // Queued from another thread and joined, so the call is surely waiting in the queue before the
    // housekeeping starts.
    std::thread([ranInside] { GetUiThread()->Queue([ranInside] { *ranInside = true; }); }).join();
    fSession.NotifyHousekeeping();
    EXPECT_FALSE(*ranInside);
    EXPECT_TRUE(fSession.IsWorkRunning(TWorkHold::whWindowClose));

    {
        // Opened only after the checks above, which need the read to be still blocked.
        std::lock_guard lock(gate->Lock);
        gate->Open = true;
        gate->Changed.notify_all();
    }
    ASSERT_TRUE(fLoop->RunUntil(
        [&] { return !fSession.IsWorkRunning(TWorkHold::whWindowClose) && !removal.IsBusy(); }, 60000));
    EXPECT_EQ(Entries(fTemp / "scan"), std::vector<std::string>{"repo"});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    fSession.SetCloseWait(TCloseWait::cwRunningWork, false);
    registration.Reset();
}

// The review does open for the root, but blocked, and the yes given to it below must remove
// nothing.
TEST_F(GitRepositoryRemovalTest, TheScanRootIsNeverOffered) {
    ShowScan(fRepository);
    fOnReview = [](const TGitRepositoryReview& review) {
        EXPECT_TRUE(review.Blocked);
        return true;
    };
    RunRemoval();
    ASSERT_EQ(fReviews.size(), 1u);
    EXPECT_NE(fReviews[0].Request.ExpandedInformation.find(
                  "Removal blocked: Brenhavel cannot remove the root of the current scan."),
              std::string::npos);
    EXPECT_EQ(fInspections, 1);
    EXPECT_TRUE(DirectoryExists(fRepository + "/.git"));
}

// The feature is made once the program starts: the private Git folder a
// killed run left behind goes then, without an inspection.
TEST_F(GitRepositoryRemovalTest, TheProgramsStartRemovesTheGitFolderOfAKilledRun) {
    const test::ScopedEnv temporary("TMPDIR", fTemp.MakeFolder("tmp"));
    fTemp.WriteFile("tmp/brenhavel-git-killed/config", "x");
    // The watch has to be in place before the removal is constructed, or the deletion could come
    // first and be missed. Once watched, the event waits until poll reads it.
    const int events = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, (fTemp / "tmp/brenhavel-git-killed").c_str(), IN_DELETE_SELF), 0);
    TGitRepositoryRemoval removal(fSession, fShell, fOverviewRefreshes, Services());
    pollfd removed{events, POLLIN, 0};
    // Gives 1 on the event and 0 when the time runs out. This thread blocks here without running
    // the loop, so the deletion cannot depend on a call queued to the UI thread.
    EXPECT_EQ(::poll(&removed, 1, 60000), 1) << "the leftover folder stayed";
    ::close(events);
    EXPECT_FALSE(std::filesystem::exists(fTemp / "tmp/brenhavel-git-killed"));
    EXPECT_EQ(fInspections, 0);
}

} // namespace
} // namespace bh
