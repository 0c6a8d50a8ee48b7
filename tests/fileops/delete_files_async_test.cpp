/*
 * Runs DeleteFilesAsync from the UI thread and checks the result, what is left on disk, the
 * message box and the log. Each test fills a TDeleteFilesRequest and gives it to Run, which adds
 * its own completion callbacks, turns the UI loop until OnComplete has come and returns the
 * result. AllowUndo chooses between moving to the Trash and deleting for good. ExpectedIdentities,
 * PlanBuilder and VerifyItem act at different moments, and the tests use them to change or refuse
 * something while the operation is under way.
 */
#include "fileops/delete_files_async.h"
#include "foundation/silent_progress_callback.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "support/file_helpers.h"
#include "support/plain_ui_loop_test.h"
#include "support/scripted_user_interaction.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

using test::EntryExists;

// An upper limit only: the loop ends as soon as the completion has come, so a normal run does not
// wait this long.
constexpr uint32_t kPatienceMs = 10000;

class DeleteFilesAsyncTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fTemp;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    // Must stay below fUser: members are initialised in the order of their declaration, and this
    // one is built from fUser.
    TUserInteractionInstallation fUserInstallation{fUser};

    // Runs the operation and waits for its completion on this (the UI) thread.
    TFileOperationResult Run(TDeleteFilesRequest request) {
        TFileOperationResult seen;
        // A plain bool is enough because OnComplete sets it on the same thread that polls it,
        // which the thread check below confirms.
        bool done = false;
        std::thread::id workerThread, completionThread;
        // The test's own callback is saved and called from the wrapper, after the thread id has
        // been noted, so a callback that throws still leaves workerThread set.
        auto onWorker = request.OnWorkerComplete;
        request.OnWorkerComplete = [&, onWorker](const TFileOperationResult& r) {
            workerThread = std::this_thread::get_id();
            if (onWorker)
                onWorker(r);
        };
        // This replaces an OnComplete set by the test; tests use the returned result instead.
        request.OnComplete = [&](const TFileOperationResult& r) {
            seen = r;
            completionThread = std::this_thread::get_id();
            done = true;
        };
        // The request came in by value, so moving it away leaves the caller's copy intact for a
        // second Run, without the wrappers added here.
        DeleteFilesAsync(std::move(request));
        // Expected to hold however fast the worker is, because the completion needs this thread
        // and the loop does not turn before the next line.
        EXPECT_TRUE(IsFileOperationActive());
        EXPECT_TRUE(fLoop->RunUntil([&] { return done; }, kPatienceMs));
        EXPECT_EQ(completionThread, std::this_thread::get_id());
        EXPECT_NE(workerThread, std::this_thread::get_id());
        EXPECT_FALSE(IsFileOperationActive());
        return seen;
    }
};

TEST_F(DeleteFilesAsyncTest, OneReplacedReviewedFolderRefusesTheWholeOperation) {
    for (bool recycle : {false, true}) {
        SCOPED_TRACE(recycle ? "recycle" : "delete");
        test::TempFolder temp;
        std::string kept = temp.MakeFolder("kept");
        std::string replaced = temp.MakeFolder("replaced");
        std::string file = temp.WriteFile("file.txt", "f");
        TCacheRootIdentity keptIdentity, replacedIdentity;
        ASSERT_TRUE(TryGetDirectoryIdentity(kept, keptIdentity));
        ASSERT_TRUE(TryGetDirectoryIdentity(replaced, replacedIdentity));
        // The original is moved aside and not deleted. As it still exists, the new folder of the
        // same name cannot end up with the same identity.
        std::filesystem::rename(replaced, temp / "moved-away");
        temp.MakeFolder("replaced");

        TDeleteFilesRequest request;
        request.FileNames = {kept, replaced, file, temp / "already-gone"};
        request.AllowUndo = recycle;
        // Even with ContinueOnError one mismatch stops everything: kept still matches its identity
        // and file has none given, yet both stay.
        request.ContinueOnError = true;
        request.ExpectedIdentities = {keptIdentity, replacedIdentity};
        TFileOperationResult result = Run(request);
        EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704D5u);
        EXPECT_TRUE(result.AnyOperationsAborted);
        // A path that no longer exists is reported as deleted even in a refused operation, so
        // DeletedFiles does not prove that this run removed something.
        EXPECT_EQ(result.DeletedFiles, std::vector<std::string>{temp / "already-gone"});
        for (const std::string& path : {kept, replaced, file})
            EXPECT_TRUE(EntryExists(path)) << path;
    }
}

TEST_F(DeleteFilesAsyncTest, AFolderReplacedAfterTheCheckIsStillNotEntered) {
    std::string folder = fTemp.MakeFolder("reviewed");
    fTemp.WriteFile("reviewed/a.txt", "a");
    TCacheRootIdentity identity;
    ASSERT_TRUE(TryGetDirectoryIdentity(folder, identity));
    std::string outside = fTemp.WriteFile("outside/keep.txt", "keep");
    TDeleteFilesRequest request;
    request.FileNames = {folder};
    request.ExpectedIdentities = {identity};
    // The plan is built after the check: the folder is swapped in between.
    request.PlanBuilder = [&](const IProgressCallbackPtr&) {
        std::filesystem::rename(folder, fTemp / "old");
        std::filesystem::create_directory(folder);
        test::MakeSymlink(outside, folder + "/keep-link");
        // The plan names the link inside the new folder, so a deletion that went by paths alone
        // would remove it. The link still being there shows that the folder was not entered.
        return std::vector<TDirectDeleteEntry>{{folder, true, 0}, {folder + "/keep-link", false, 0}};
    };
    TFileOperationResult result = Run(request);
    // The same code as for a replacement found before the plan is built, so a caller need not tell
    // the two moments apart.
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704D5u);
    EXPECT_TRUE(EntryExists(folder + "/keep-link"));
    EXPECT_TRUE(EntryExists(outside));
}

TEST_F(DeleteFilesAsyncTest, PermanentDeletionAsksAndADeclineIsNoError) {
    std::string file = fTemp.WriteFile("file.txt", "f");
    TDeleteFilesRequest request;
    request.FileNames = {file};
    request.OwnerHandle = 12;
    request.ShowConfirmation = true;
    // The answer has to be queued before Run, since the question comes up while Run is turning the
    // loop.
    fUser->Answer({idNo});
    TFileOperationResult result = Run(request);
    // A declined question leaves HResult at S_OK, so that value alone does not mean the files are
    // gone. Successful is false here because it also respects the abort.
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_TRUE(result.AnyOperationsAborted);
    EXPECT_FALSE(result.Successful());
    EXPECT_TRUE(EntryExists(file));
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    const TMessageBoxRequest box = fUser->Boxes()[0];
    EXPECT_EQ(box.Owner, 12u);
    EXPECT_EQ(box.Caption, "Delete permanently?");
    EXPECT_EQ(box.Text, "Are you sure you want to permanently delete the selected files and folders?\r\n\r\n"
                        "This action cannot be undone.");
    EXPECT_EQ(box.Icon, mbiWarning);
    EXPECT_EQ(box.Buttons, mbbYesNo);
    // No is the default button, so confirming the box without reading it deletes nothing.
    EXPECT_EQ(box.DefaultButton, idNo);
    // The owner window gets its enable call even though nothing was deleted; the plan builder test
    // expects the same after a successful run.
    EXPECT_EQ(fUser->WindowCalls(), std::vector<std::string>{"enable 12"});

    fUser->Answer({idYes});
    result = Run(request);
    EXPECT_TRUE(result.Successful());
    EXPECT_EQ(result.DeletedFiles, std::vector<std::string>{file});
}

TEST_F(DeleteFilesAsyncTest, RecyclingNothingFailsWithoutAbortedItems) {
    TDeleteFilesRequest request;
    request.AllowUndo = true;
    TFileOperationResult result = Run(request);
    // The reverse of a declined question: with no FileNames the operation fails, but there was no
    // item to abort, so the abort flag stays false.
    EXPECT_EQ(result.HResult, E_FAIL);
    EXPECT_FALSE(result.AnyOperationsAborted);
    EXPECT_TRUE(result.DeletedFiles.empty());
}

TEST_F(DeleteFilesAsyncTest, RecyclingReportsTheDeletedPaths) {
    std::string a = fTemp.WriteFile("a.txt", "a");
    std::string b = fTemp.MakeFolder("b");
    TDeleteFilesRequest request;
    request.FileNames = {a, b};
    request.AllowUndo = true;
    TFileOperationResult result = Run(request);
    EXPECT_TRUE(result.Successful());
    // The original paths are reported in the order of the request, not the new places in the
    // Trash.
    EXPECT_EQ(result.DeletedFiles, (std::vector<std::string>{a, b}));
    // The path is resolved first so that a link in the way to the data folder does not matter.
    EXPECT_TRUE(EntryExists(ResolveFinalPath(fData.Path()) + "/Trash/files/a.txt"));
}

// Each item is checked as the engine finds it just before it moves; one
// refused item stays and the others go on.
TEST_F(DeleteFilesAsyncTest, RecyclingChecksEachItemJustBeforeItMoves) {
    std::string a = fTemp.WriteFile("a.txt", "a");
    std::string b = fTemp.WriteFile("b.txt", "bb");
    std::string c = fTemp.MakeFolder("c");
    std::vector<TFileOperationItem> seen;
    TDeleteFilesRequest request;
    request.FileNames = {a, b, c};
    request.AllowUndo = true;
    request.ContinueOnError = true;
    request.VerifyItem = [&](const TFileOperationItem& item) {
        seen.push_back(item);
        // Only b is refused. ContinueOnError lets c go on after it, but the result as a whole no
        // longer counts as successful.
        return item.Path != b;
    };
    TFileOperationResult result = Run(request);
    EXPECT_FALSE(result.Successful());
    EXPECT_EQ(result.DeletedFiles, (std::vector<std::string>{a, c}));
    EXPECT_TRUE(EntryExists(b));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[1].IsDirectory);
    // b.txt holds two bytes and a.txt one, so a size of 2 shows that the callback was given the
    // data of b itself.
    EXPECT_EQ(seen[1].Size, 2u);
    EXPECT_NE(FileTimeTicks(seen[1].LastWriteTime), 0u);
    EXPECT_TRUE(seen[2].IsDirectory);
}

TEST_F(DeleteFilesAsyncTest, APlanBuilderFeedsThePermanentDeletion) {
    std::string folder = fTemp.MakeFolder("folder");
    std::string listed = fTemp.WriteFile("folder/listed.txt", "l");
    auto progress = std::make_shared<TSilentProgressCallback>();
    TDeleteFilesRequest request;
    request.FileNames = {folder};
    request.OwnerHandle = 3;
    request.Progress = progress;
    request.PlanBuilder = [&](const IProgressCallbackPtr& p) {
        EXPECT_EQ(p, progress);
        // The folder stands before the file in it and the deletion still succeeds, so a builder
        // need not put contents first.
        return std::vector<TDirectDeleteEntry>{{folder, true, 0}, {listed, false, 0}};
    };
    TFileOperationResult result = Run(request);
    EXPECT_TRUE(result.Successful());
    // The plan has two entries but only the requested path is reported; listed.txt is covered by
    // its folder.
    EXPECT_EQ(result.DeletedFiles, std::vector<std::string>{folder});
    // The test does not stop the progress itself, so the operation has to do it before it
    // completes.
    EXPECT_TRUE(progress->IsStopped());
    EXPECT_EQ(fUser->WindowCalls(), std::vector<std::string>{"enable 3"});
    std::string log = Log();
    // items counts the entries of the returned plan, here the folder and the file in it.
    EXPECT_NE(log.find("built scan plan items=2 in "), std::string::npos);
    EXPECT_NE(log.find("source=scan"), std::string::npos);

    // Cancelled while the plan was built: nothing is deleted.
    std::string kept = fTemp.WriteFile("kept.txt", "k");
    request.FileNames = {kept};
    request.PlanBuilder = [&](const IProgressCallbackPtr&) {
        // The builder cancels and still returns a usable plan. The operation therefore has to look
        // at the progress again between plan and deletion, or kept.txt would go.
        progress->Cancel();
        return std::vector<TDirectDeleteEntry>{{kept, false, 0}};
    };
    result = Run(request);
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704C7u);
    EXPECT_TRUE(result.AnyOperationsAborted);
    EXPECT_TRUE(EntryExists(kept));
}

// A Trash item is its entry in files/ with its .trashinfo: an entry deleted
// for good takes its .trashinfo along, the other items keep theirs, and a
// look-alike folder outside any Trash is no Trash.
TEST_F(DeleteFilesAsyncTest, ATrashItemDeletedForGoodTakesItsTrashInfo) {
    TDeleteFilesRequest recycle;
    recycle.FileNames = {fTemp.WriteFile("old.log", "o"), fTemp.WriteFile("old-folder/a.txt", "a"),
                         fTemp.WriteFile("kept.txt", "k")};
    // WriteFile returned the path of a.txt, but the folder is what should move to the Trash, so
    // the entry is cut back to its parent.
    recycle.FileNames[1] = ExtractFileDir(recycle.FileNames[1]);
    recycle.AllowUndo = true;
    // The first run fills the Trash with entries and their .trashinfo files; without it the rest
    // would have nothing to check, hence the assertion.
    ASSERT_TRUE(Run(recycle).Successful());
    const std::string trash = ResolveFinalPath(fData.Path()) + "/Trash";
    // The copy has the same files/ and info/ layout and the same file name as the Trash, so a rule
    // based on folder names alone would wrongly delete its .trashinfo.
    const std::string lookAlike = ExtractFileDir(fTemp.WriteFile("copy/files/old.log", "o"));
    fTemp.WriteFile("copy/info/old.log.trashinfo", "[Trash Info]\n");

    TDeleteFilesRequest request;
    request.FileNames = {trash + "/files/old.log", trash + "/files/old-folder", lookAlike + "/old.log"};
    TFileOperationResult result = Run(request);
    EXPECT_TRUE(result.Successful());
    for (const char* name : {"old.log", "old-folder"}) {
        EXPECT_FALSE(EntryExists(trash + "/files/" + name)) << name;
        EXPECT_FALSE(EntryExists(trash + "/info/" + name + ".trashinfo")) << name;
    }
    EXPECT_TRUE(EntryExists(trash + "/info/kept.txt.trashinfo"));
    EXPECT_TRUE(EntryExists(fTemp / "copy/info/old.log.trashinfo"));
}

TEST_F(DeleteFilesAsyncTest, FailuresOnTheWorkerAreLoggedAndReported) {
    std::string file = fTemp.WriteFile("file.txt", "f");
    TDeleteFilesRequest request;
    request.FileNames = {file};
    // The return type must be written out: a body that only throws would be deduced as void and
    // would not fit PlanBuilder.
    request.PlanBuilder = [](const IProgressCallbackPtr&) -> std::vector<TDirectDeleteEntry> {
        throw EInOutError("plan failed", 5);
    };
    // OnWorkerComplete runs even though the plan has failed, so this adds a second exception to
    // the first.
    request.OnWorkerComplete = [](const TFileOperationResult&) { throw EAbort("reconcile failed"); };
    TFileOperationResult result = Run(request);
    // The second exception neither hides the first failure nor keeps the completion from arriving,
    // and each is logged under its own context.
    EXPECT_EQ(result.HResult, E_UNEXPECTED);
    EXPECT_TRUE(result.AnyOperationsAborted);
    EXPECT_TRUE(EntryExists(file));
    std::string log = Log();
    EXPECT_NE(log.find("[DeleteFilesAsync] EInOutError: plan failed"), std::string::npos);
    EXPECT_NE(log.find("[DeleteFilesAsync.Reconcile] EAbort: reconcile failed"), std::string::npos);
}

} // namespace
} // namespace bh
