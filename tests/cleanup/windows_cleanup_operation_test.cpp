// The Windows clean-up operation on the plain UI loop with the emulated
// handlers: the question and the limit it sets, declining, nothing left,
// cancelling the measuring and the purge, failures, the list of handlers
// afterwards, the folder refresh and the overview, stale results, and the
// file-operation count that keeps the window open meanwhile.

#include "cleanup/windows_cleanup.h"
#include "cleanup/windows_cleanup_operation.h"
#include "foundation/file_operation.h"
#include "foundation/size_format.h"
#include "support/emulated_windows.h"
#include "support/plain_ui_loop_test.h"
#include "support/scripted_user_interaction.h"

#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

// Runs a TWindowsCleanupOperation from request to result against emulated clean-up handlers and
// checks what it does to its surroundings. Two fakes stand in for those surroundings: one records
// the progress window's calls, the other supplies the scan root and collects errors and refreshes.
// A test registers handlers, saves the setup, discovers them into a shared list and starts the
// operation over that list, then turns the UI loop until nothing is pending. The checks compare
// the recorded calls, the scripted message boxes, the handlers' call journal and the rows left in
// the list. Handler settings that would keep a row out of the discovery are changed after it, and
// saved again.
struct FakeProgress : IWindowsCleanupProgress {
    std::vector<std::string> Calls;
    std::vector<std::pair<uint64_t, uint64_t>> Updates;
    // Holds the callback the operation hands in. A test calls it to play the user pressing cancel,
    // so it must be set, by starting an operation, before it is called.
    std::function<void()> OnCancel;
    bool Visible = false;

    // Folds stage, caption, category and amount into one line, so that a whole run compares as a
    // list of strings. Measuring 1000 bytes of a category "b" with caption "a" gives "measure
    // a|b|1000"; a stage other than measuring is written as "purge".
    void BeginOperation(const std::string& caption, const std::string& category, int64_t amount,
                        TWindowsCleanupStage stage) override {
        Visible = true;
        Calls.push_back((stage == TWindowsCleanupStage::wcsMeasuring ? "measure " : "purge ") + caption +
                        "|" + category + "|" + std::to_string(amount));
    }
    void UpdateProgress(uint64_t freed, uint64_t toFree, const std::string&) override {
        Updates.emplace_back(freed, toFree);
    }
    // The outcome's number is the index into the names, so their order has to follow the
    // enumeration's, and a new outcome needs a name here.
    void CompleteOperation(TWindowsCleanupOutcome outcome, const std::string& error) override {
        static const char* names[] = {"succeeded", "cancelled", "failed"};
        Calls.push_back(std::string("complete ") + names[static_cast<int>(outcome)] + "|" + error);
    }
    void ShowOperation() override {
        Visible = true;
        Calls.push_back("show");
    }
    void HideOperation() override {
        Visible = false;
        Calls.push_back("hide");
    }
    void SetOnCancelRequested(std::function<void()> onCancel) override { OnCancel = std::move(onCancel); }
};

struct FakeHost : IWindowsCleanupHost {
    std::string ScanRoot;
    // An arbitrary number that is not a default: it has to come back unchanged in the folder
    // refresh, which shows that the operation passes the host's generation on.
    int32_t PresentationGeneration = 7;
    // Stays null until the operation first asks for the window, so a null pointer proves that a
    // request was turned down before it got that far.
    std::unique_ptr<FakeProgress> Progress;
    std::vector<std::string> Errors;
    int OverviewRefreshes = 0;
    // Keeps the completion instead of running it, which lets a test decide when the folder refresh
    // ends and look at the state before that.
    struct Refresh {
        std::vector<std::string> Paths;
        std::function<void()> OnComplete;
        std::string Title, Lead;
        int32_t Generation;
    };
    std::vector<Refresh> FolderRefreshes;
    // Atomic, so that a read from another thread would be well defined. Both closing questions
    // below answer from this one flag.
    std::atomic<bool> Closing{false};

    bool IsClosing() const override { return Closing; }
    bool IsCloseRequested() const override { return Closing; }
    std::string GetScanRootPath() const override { return ScanRoot; }
    int32_t GetPresentationGeneration() const override { return PresentationGeneration; }
    TWindowHandle GetOwnerWindow() const override { return 42; }
    IWindowsCleanupProgress& GetProgressWindow() override {
        if (!Progress)
            Progress = std::make_unique<FakeProgress>();
        return *Progress;
    }
    // Unlike GetProgressWindow this never creates the window and returns null while there is none.
    IWindowsCleanupProgress* FindProgressWindow() override { return Progress.get(); }
    void RecordApplicationError(const std::string& caption, const std::string& summary,
                                const std::string& details) override {
        Errors.push_back(caption + "|" + summary + "|" + details);
    }
    void RefreshOverview() override { ++OverviewRefreshes; }
    void UpdateActionStates() override {}
    void QueueFolderRefresh(const std::vector<std::string>& paths, std::function<void()> onComplete,
                            const std::string& title, const std::string& lead, int32_t generation) override {
        FolderRefreshes.push_back({paths, std::move(onComplete), title, lead, generation});
    }
};

// Reads the amounts from the journal of handler calls, one entry for each purge call. The journal
// runs on across operations, so a test that wants one run by itself resets the emulation first.
std::vector<uint64_t> PurgeRequests() {
    std::vector<uint64_t> amounts;
    for (const TVolumeCacheCall& call : GetVolumeCacheCalls())
        if (call.Call == "Purge")
            amounts.push_back(call.Value);
    return amounts;
}

std::vector<std::string> Keys(const std::vector<TWindowsCleanupInfo>& items) {
    std::vector<std::string> keys;
    for (const TWindowsCleanupInfo& item : items)
        keys.push_back(item.RegistryKeyName);
    return keys;
}

// 1.2 times 1,073,741,824 is 1,288,490,188.8, rounded up to a whole byte; 1.5 times the same is
// exactly 1,610,612,736. The two differ in the shown text as well as in bytes.
constexpr int64_t k1_2GB = 1'288'490'189; // FormatByteSize: "1.2 GB"
constexpr int64_t k1_5GB = 1'610'612'736;

// The order of the members matters: they are destroyed in reverse, so the operation goes before
// the list and the host it was made over, and the emulated installation goes last.
struct WindowsCleanupOperationTest : test::PlainUiLoopTest {
    test::EmulatedWindows windows;
    std::shared_ptr<test::ScriptedUserInteraction> user = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation interaction{user};
    FakeHost host;
    std::vector<TWindowsCleanupInfo> items;
    std::unique_ptr<TWindowsCleanupOperation> operation;

    // The operation starts only while the scan shows the Windows drive, so the tests begin there
    // and move the root away when they want a refusal.
    void SetUp() override { host.ScanRoot = windows.Drive(); }

    // Discovers the saved installation's handlers and makes the operation over them.
    void Discover() {
        std::string error;
        DiscoverWindowsCleanupHandlers(items, windows.Drive(), nullptr, nullptr, error);
        // ASSERT_EQ leaves the function with a bare return, so this helper has to be void. The
        // operation is made only after a discovery without errors.
        ASSERT_EQ(error, "");
        operation = std::make_unique<TWindowsCleanupOperation>(host, items);
    }
    // Compares the key exactly, while CleanHandler also finds a key in other letter case. The
    // reference points into the list and ends with its row; a test that needs the item longer
    // takes a copy.
    const TWindowsCleanupInfo& Item(const std::string& key) {
        for (const TWindowsCleanupInfo& item : items)
            if (item.RegistryKeyName == key)
                return item;
        throw std::runtime_error("no item " + key);
    }
    // Turns the loop, because the operation's results arrive through it. The result is false when
    // the time limit passes first, so callers assert it and a hanging operation fails the test.
    bool RunUntilIdle() {
        return fLoop->RunUntil([&] { return !operation->IsPending(); }, 120'000);
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& box : user->Boxes())
            texts.push_back(box.Text);
        return texts;
    }
};

// The user confirms 1.2 GB; while the question is shown the handler grows to
// 1.5 GB: it is asked to purge what the user saw. From the review the same
// handler is asked for all it has.
TEST_F(WindowsCleanupOperationTest, AConfirmedPurgeIsLimitedToTheAmountTheUserSaw) {
    windows.Register("Update Cleanup", k1_2GB).PurgeSteps = 4;
    windows.Register("Example Cache", k1_2GB);
    windows.Save();
    Discover();
    // The answer is queued before the start, since the question is asked from inside the running
    // loop, where the test has no other chance to reply.
    user->Answer({idYes});
    // Runs while the question is open, after the measuring that gave its amount and before the
    // purge. Both handlers grow, which the second half of the test relies on.
    user->OnEachBox([&](const TMessageBoxRequest&) {
        for (TVolumeCacheClass& entry : windows.Setup().Classes)
            entry.SpaceUsed = k1_5GB;
        windows.Save();
    });
    EXPECT_FALSE(IsFileOperationActive());
    // The key is registered as "Update Cleanup"; the lower-case spelling shows that the lookup
    // ignores case.
    operation->CleanHandler("update cleanup");
    EXPECT_TRUE(operation->IsPending());
    EXPECT_TRUE(IsFileOperationActive()) << "the window refuses to close meanwhile";
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(IsFileOperationActive());

    ASSERT_EQ(user->Boxes().size(), 1u);
    const TMessageBoxRequest question = user->Boxes()[0];
    EXPECT_EQ(question.Caption, "Windows Update cleanup");
    EXPECT_EQ(question.Owner, 42u);
    EXPECT_EQ(question.Buttons, mbbYesNo);
    // No is the default, so pressing Enter without reading does not start a purge.
    EXPECT_EQ(question.DefaultButton, idNo);
    EXPECT_EQ(question.Icon, mbiQuestion);
    EXPECT_EQ(question.Text,
              "Ask Windows to remove approximately 1.2 GB of windows update cleanup?\r\n\r\n"
              "Windows' registered cleanup handler decides which data is safe to remove. Brenhavel "
              "does not delete these files directly.\r\n\r\nThis may reduce the ability to "
              "uninstall superseded Windows updates.");
    // The handler holds 1.5 GB by now; a request for 1.2 GB can only come from the amount in the
    // question.
    EXPECT_EQ(PurgeRequests(), std::vector<uint64_t>{static_cast<uint64_t>(k1_2GB)});
    // The order is the point: the window is hidden after the measuring so that it does not stand
    // beside the question, and comes back with the purge. Both stages name the same amount.
    const std::vector<std::string> expected = {
        "measure Windows Update cleanup|windows update cleanup|" + std::to_string(k1_2GB), "hide",
        "purge Windows Update cleanup|windows update cleanup|" + std::to_string(k1_2GB),
        "complete succeeded|"};
    EXPECT_EQ(host.Progress->Calls, expected);
    // Progress came through, ending at the whole of the limit.
    ASSERT_FALSE(host.Progress->Updates.empty());
    EXPECT_EQ(host.Progress->Updates.back(), std::make_pair(uint64_t(k1_2GB), uint64_t(k1_2GB)));
    // What a purge leaves is not measured: the row goes until the next discovery.
    EXPECT_EQ(Keys(items), std::vector<std::string>{"Example Cache"});
    // Its folders are re-read first; the overview follows when that ends.
    ASSERT_EQ(host.FolderRefreshes.size(), 1u);
    EXPECT_EQ(host.FolderRefreshes[0].Paths, std::vector<std::string>{windows.WindowsFolder() + "/WinSxS"});
    EXPECT_EQ(host.FolderRefreshes[0].Title, "Windows Update cleanup");
    EXPECT_EQ(host.FolderRefreshes[0].Lead,
              "Could not completely refresh the folders changed by Windows cleanup.");
    EXPECT_EQ(host.FolderRefreshes[0].Generation, 7);
    EXPECT_EQ(host.OverviewRefreshes, 0);
    // Plays the end of the folder refresh by hand. The count goes from 0 to 1 only here, so the
    // overview is not rebuilt from folders that are still being read.
    host.FolderRefreshes[0].OnComplete();
    EXPECT_EQ(host.OverviewRefreshes, 1);

    // Empties the journal, so that the next check of the purge requests sees the second run alone.
    // The grown amounts stay, as they were saved in the setup.
    ResetVolumeCacheEmulation();
    // The callback plays the review dialog: it gets the remaining rows, fills in the picked one
    // and returns true to go on. The row purged before must not be offered again.
    operation->ReviewAdditional(
        [&](const std::vector<TWindowsCleanupInfo>& offered, TWindowsCleanupInfo& picked) {
            EXPECT_EQ(Keys(offered), std::vector<std::string>{"Example Cache"});
            picked = offered[0];
            return true;
        });
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(user->Boxes().size(), 1u) << "a handler picked in the review is purged without a question";
    // The list still carries the 1.2 GB of the discovery, yet 1.5 GB are requested: without a
    // question there is no amount to keep to, and the handler is asked for what it has now. The
    // log shows this as MaximumAmount=0.
    EXPECT_EQ(PurgeRequests(), std::vector<uint64_t>{static_cast<uint64_t>(k1_5GB)});
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(host.OverviewRefreshes, 2) << "no folders of its own: the overview at once";
    EXPECT_NE(
        Log().find("[WindowsCleanup] Purge starting. Category=\"Example Cache\"; Key=\"Example Cache\"; "
                   "ConfirmedAmount=" +
                   std::to_string(k1_5GB) +
                   "; MaximumAmount=0; ShowProperties=True; "
                   "PreflightRetireHandler=False"),
        std::string::npos);
}

// Declining ends without a purge: a handler that asked to be retired leaves
// the list (and the overview), any other keeps its row. A preflight of 0
// bytes keeps the row with 0, unless the handler retires.
TEST_F(WindowsCleanupOperationTest, DecliningOrNothingLeftEndsWithoutPurgeAndRetiresOnlyRetiringHandlers) {
    windows.Register("Thumbnail Cache", 100'000);
    windows.Register("Leaving Cache", 100'000);
    windows.Register("Empty Cache", 100'000);
    windows.Register("Empty Leaving", 100'000);
    windows.Save();
    Discover();
    // Changed only after the discovery. A handler that retires or reports 0 bytes would not be
    // listed at all, and there would be no row to keep or remove.
    windows.ClassOf("Leaving Cache").DeactivateFlags = EVCF_REMOVEFROMLIST;
    windows.ClassOf("Empty Cache").SpaceUsed = 0;
    windows.ClassOf("Empty Leaving").SpaceUsed = 0;
    // Here the wish to retire comes with the initialisation, for "Leaving Cache" with the
    // deactivation. Both have to be honoured.
    windows.ClassOf("Empty Leaving").Flags = EVCF_REMOVEFROMLIST;
    windows.Save();

    user->Answer({idNo, idNo});
    operation->CleanHandler("Thumbnail Cache");
    ASSERT_TRUE(RunUntilIdle());
    operation->CleanHandler("Leaving Cache");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_TRUE(PurgeRequests().empty());
    EXPECT_EQ(Keys(items), (std::vector<std::string>{"Thumbnail Cache", "Empty Cache", "Empty Leaving"}));
    // One refresh from two declined questions: it belongs to the row that left. Declining
    // "Thumbnail Cache" changed nothing that the overview shows.
    EXPECT_EQ(host.OverviewRefreshes, 1);
    EXPECT_NE(Log().find("Confirmation declined. Category=\"Thumbnail cache\"; Key=\"Thumbnail Cache\"; "
                         "Amount=100000"),
              std::string::npos);

    operation->CleanHandler("Empty Cache");
    ASSERT_TRUE(RunUntilIdle());
    operation->CleanHandler("Empty Leaving");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Keys(items), (std::vector<std::string>{"Thumbnail Cache", "Empty Cache"}));
    EXPECT_EQ(Item("Empty Cache").Amount, 0);
    // One more for each of the two empty handlers: a row that drops from 100,000 to 0 bytes
    // changes the overview just as a removed row does.
    EXPECT_EQ(host.OverviewRefreshes, 3);
    // Two questions and then two notices, so index 2 is the notice for "Empty Cache".
    ASSERT_EQ(user->Boxes().size(), 4u);
    const TMessageBoxRequest nothingLeft = user->Boxes()[2];
    EXPECT_EQ(nothingLeft.Text, "Windows reports that there is no remaining data in this category.");
    EXPECT_EQ(nothingLeft.Icon, mbiInformation);
    EXPECT_EQ(host.Progress->Calls.back(), "complete succeeded|");
    EXPECT_TRUE(PurgeRequests().empty());
    EXPECT_TRUE(host.Errors.empty());
}

// Cancel while the handler measures: "cancelled" in the progress window, no
// box, no purge, the row kept. Cancel while it purges: no box, the row goes.
TEST_F(WindowsCleanupOperationTest, CancellingTheMeasuringOrThePurgeShowsNoBox) {
    windows.Register("Example Cache", 1'000'000);
    windows.Save();
    Discover();
    // Slowed only after the discovery, which would otherwise take as long. 400 steps of 5 ms make
    // about 2000 ms, so a cancel after 30 ms falls into the measuring.
    windows.ClassOf("Example Cache").ScanSteps = 400;
    windows.ClassOf("Example Cache").ScanStepMs = 5;
    windows.Save();
    // Started without confirmation, so no question is due and a box of whatever kind would be an
    // error.
    operation->Start(Item("Example Cache"), TWindowsCleanupConfirmation::wcfNone);
    ASSERT_TRUE(operation->IsRunning());
    fLoop->RunFor(30);
    host.Progress->OnCancel();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(host.Progress->Calls.back(), "complete cancelled|");
    EXPECT_TRUE(user->Boxes().empty());
    EXPECT_TRUE(PurgeRequests().empty());
    EXPECT_EQ(Keys(items), std::vector<std::string>{"Example Cache"});
    EXPECT_NE(Log().find("Cancellation requested. Generation=1."), std::string::npos);

    // Now the other way round: a scan of one step and a purge of about 2000 ms, which moves the
    // cancel into the purge.
    windows.ClassOf("Example Cache").ScanSteps = 1;
    windows.ClassOf("Example Cache").PurgeSteps = 400;
    windows.ClassOf("Example Cache").PurgeStepMs = 5;
    windows.Save();
    operation->Start(Item("Example Cache"), TWindowsCleanupConfirmation::wcfNone);
    ASSERT_TRUE(fLoop->RunUntil([&] { return host.Progress->Updates.size() > 5; }, 20'000));
    host.Progress->OnCancel();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(host.Progress->Calls.back(), "complete cancelled|");
    EXPECT_TRUE(user->Boxes().empty());
    EXPECT_EQ(PurgeRequests().size(), 1u);
    // A cancelled purge may already have removed part of the data, so the listed amount is no
    // longer true and the row goes, as after a success.
    EXPECT_TRUE(items.empty()) << "a purge was attempted";
    EXPECT_NE(Log().find("Cancelled=True; PurgeAttempted=True"), std::string::npos);
}

// Covers both places where a handler can fail. A failed purge costs the row, a failed measuring
// keeps it, because nothing was touched.
TEST_F(WindowsCleanupOperationTest, FailuresAreReportedInTheWindowTheErrorListAndABox) {
    windows.Register("Example Cache", 1000);
    windows.Register("Broken Cache", 1000);
    windows.Save();
    Discover();
    // The results are set after the discovery, as a handler that cannot tell its amount would be
    // reported there as an error and have no row.
    windows.ClassOf("Example Cache").PurgeResult = HResultFromWin32(ERROR_SHARING_VIOLATION);
    windows.ClassOf("Broken Cache").SpaceUsedResult = HResultFromWin32(ERROR_NOT_READY);
    windows.Save();

    operation->Start(Item("Example Cache"), TWindowsCleanupConfirmation::wcfNone);
    ASSERT_TRUE(RunUntilIdle());
    const std::string text = "Device or resource busy.";
    // The window gets the bare system text; the error list and the box put a sentence before it
    // that says which step failed.
    EXPECT_EQ(host.Progress->Calls.back(), "complete failed|" + text);
    ASSERT_EQ(host.Errors.size(), 1u);
    EXPECT_EQ(host.Errors[0], "Example Cache|Windows cleanup did not complete.|" + text);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Windows cleanup did not complete.\r\n\r\n" + text});
    EXPECT_EQ(user->Boxes().at(0).Icon, mbiError);
    EXPECT_EQ(Keys(items), std::vector<std::string>{"Broken Cache"}) << "the purge was attempted";

    // CleanHandler would ask first, but without a measured amount there is nothing to ask about:
    // the single new box is the error.
    operation->CleanHandler("Broken Cache");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(host.Progress->Calls.back(), "complete failed|No such device.");
    EXPECT_EQ(host.Errors.back(),
              "Broken Cache|Windows could not calculate the current reclaimable amount.|No such device.");
    EXPECT_EQ(BoxTexts().back(), "Windows could not calculate the current reclaimable amount.\r\n\r\n"
                                 "No such device.");
    EXPECT_EQ(Keys(items), std::vector<std::string>{"Broken Cache"});
}

TEST_F(WindowsCleanupOperationTest, RequestsThatCannotRunNowDoNothingButTellOrShowTheRunningOne) {
    windows.Register("Example Cache", 1000);
    windows.Save();
    Discover();
    windows.ClassOf("Example Cache").ScanSteps = 100;
    windows.ClassOf("Example Cache").ScanStepMs = 5;
    windows.Save();
    // A copy, because the purge further down removes the row from the list while the item is used
    // once more after that.
    const TWindowsCleanupInfo example = Item("Example Cache");

    operation->CleanHandler("Gone Cache");
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{
                  "This Windows cleanup estimate is no longer current. Refresh the overview and try again."});
    EXPECT_EQ(user->Boxes().at(0).Caption, "Windows cleanup");
    EXPECT_FALSE(operation->IsPending());

    // Another drive is shown, or none: nothing at all.
    for (const std::string& root : {windows.Folder() / "D", std::string()}) {
        host.ScanRoot = root;
        operation->Start(example, TWindowsCleanupConfirmation::wcfNone);
        EXPECT_FALSE(operation->IsPending()) << root;
        // Still null: the refusal comes before the progress window is even created.
        EXPECT_EQ(host.Progress, nullptr);
    }
    // A folder below the drive is as good as the drive itself, since only the drive is compared.
    host.ScanRoot = windows.Drive() + "/Users";

    // While one runs, another request only shows its progress window.
    operation->Start(example, TWindowsCleanupConfirmation::wcfNone);
    ASSERT_TRUE(operation->IsRunning());
    // Beginning an operation makes the window visible, so it is hidden first; otherwise the check
    // after the second request would prove nothing.
    host.Progress->HideOperation();
    operation->CleanHandler("Example Cache");
    EXPECT_TRUE(host.Progress->Visible);
    bool picked = false;
    // The callback both marks that it was called and would accept. As the mark stays false, the
    // review was not opened at all.
    operation->ReviewAdditional([&](auto&, auto&) { return picked = true; });
    EXPECT_FALSE(picked);
    // The refused requests before and during this run took no number; the one that started is the
    // first.
    EXPECT_EQ(operation->GetGeneration(), 1);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(PurgeRequests().size(), 1u);

    // Closing: nothing starts.
    host.Closing = true;
    operation->Start(example, TWindowsCleanupConfirmation::wcfNone);
    operation->ReviewAdditional([&](auto&, auto&) { return picked = true; });
    EXPECT_FALSE(operation->IsPending());
    EXPECT_FALSE(picked);
}

// The scan moved to another drive before the purge ended: the list still
// follows the result, but neither the overview nor the commands are refreshed.
TEST_F(WindowsCleanupOperationTest, AResultAfterTheScanMovedToAnotherDriveRefreshesNothing) {
    // The pause in the purge leaves time to move the scan root between the first progress update
    // and the end.
    windows.Register("Example Cache", 1000).PurgeStepMs = 50;
    windows.Save();
    Discover();
    operation->Start(Item("Example Cache"), TWindowsCleanupConfirmation::wcfNone);
    ASSERT_TRUE(fLoop->RunUntil([&] { return !host.Progress->Updates.empty(); }, 20'000));
    host.ScanRoot = windows.Folder() / "D";
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(host.Progress->Calls.back(), "complete succeeded|");
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(host.OverviewRefreshes, 0);
}

// Gone while its purge runs: the task is asked to stop and left to end on
// its own (no wait, no queued call runs meanwhile), its progress and result
// reach nobody, and the window may close.
TEST_F(WindowsCleanupOperationTest, AnOperationGoneWhileItsPurgeRunsStopsItAndLetsTheCloseGo) {
    TVolumeCacheClass& cache = windows.Register("Example Cache", 1000);
    // 1000 steps of 5 ms are about 5 seconds, far more than the test needs to reach the reset, so
    // the purge is still running then.
    cache.PurgeSteps = 1000;
    cache.PurgeStepMs = 5;
    windows.Save();
    Discover();
    // The discovery has already deactivated this handler once. Remembering the journal's length
    // keeps that entry from passing for the end of the purge.
    const size_t before = GetVolumeCacheCalls().size();
    operation->Start(Item("Example Cache"), TWindowsCleanupConfirmation::wcfNone);
    ASSERT_TRUE(fLoop->RunUntil([&] { return host.Progress->Updates.size() > 2; }, 20'000));
    const size_t updates = host.Progress->Updates.size();
    // Queued from a worker: on the UI thread a call runs at once.
    auto ranInside = std::make_shared<bool>(false);
    // Joining the thread makes sure the call is queued before the operation goes. The flag is
    // shared by value, so it is valid whenever the call runs.
    std::thread([ranInside] { GetUiThread()->Queue([ranInside] { *ranInside = true; }); }).join();
    operation.reset();
    EXPECT_FALSE(*ranInside);
    // The count is given back with the operation itself, not when the task ends, so closing the
    // window need not wait for the handler.
    EXPECT_FALSE(IsFileOperationActive());
    // Only this run's handler counts: the calls of earlier runs stay in the journal.
    const auto deactivated = [before] {
        const std::vector<TVolumeCacheCall> calls = GetVolumeCacheCalls();
        for (size_t i = before; i < calls.size(); ++i)
            if (calls[i].Call == "Deactivate")
                return true;
        return false;
    };
    // The deactivation shows that the worker has let go of its handler. The pending work is then
    // run, so that a late update or result would show up in the checks below.
    ASSERT_TRUE(fLoop->RunUntil(deactivated, 20'000));
    fLoop->ProcessPendingWork();
    EXPECT_EQ(host.Progress->Updates.size(), updates);
    // A purge was attempted, but its result was dropped with the operation, so nobody took the row
    // out.
    EXPECT_EQ(Keys(items), std::vector<std::string>{"Example Cache"});
}

} // namespace
} // namespace bh
