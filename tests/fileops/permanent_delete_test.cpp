/*
 * Runs ExecutePermanentDeleteFiles on real temporary trees and checks the disk, the result fields
 * and the log afterwards. Several tests change the disk in the middle of a run through
 * HookedProgress, which acts when a path is displayed, to show that an entry is judged as it
 * stands at removal and not as it was listed. Others prepare files as one user and delete them as
 * nobody, so that permissions really refuse. The last test covers only the wording built from a
 * finished result.
 */
#include "fileops/permanent_delete.h"
#include "foundation/file_in_use_lookup.h"
#include "foundation/silent_progress_callback.h"
#include "platform/file_status.h"
#include "scan/scan_target.h"
#include "support/as_nobody.h"
#include "support/file_helpers.h"
#include "support/plain_ui_loop_test.h"
#include "support/scoped_mount.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace bh {
namespace {

using test::EntryExists;
using test::kNobodyId;

// A progress display that lets a test act at the moment an item is shown.
class HookedProgress : public TSilentProgressCallback {
public:
    // May stay empty; the class then behaves like the silent callback it derives from.
    std::function<void(const std::string& path)> OnPath;
    HRESULT SetLine(uint32_t lineNum, const std::string& text, bool compact) override {
        if (lineNum == 3 && OnPath && !text.empty())
            OnPath(text);
        return TSilentProgressCallback::SetLine(lineNum, text, compact);
    }
};

class PermanentDeleteTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fTemp;

    // Without prepared entries the plan is built by walking the file system; with them it is taken
    // as given. Tests that need other options, such as an owner or a set of held files, call
    // ExecutePermanentDeleteFiles directly.
    TFileOperationResult Delete(const std::vector<std::string>& paths, bool continueOnError = true,
                                const IProgressCallbackPtr& progress = {},
                                const std::vector<TDirectDeleteEntry>& prepared = {}) {
        TFileOperationResult result;
        ExecutePermanentDeleteFiles(result, {.FileNames = paths,
                                             .ContinueOnError = continueOnError,
                                             .Progress = progress,
                                             .PreparedEntries = prepared});
        return result;
    }

    // The nobody user can reach the temporary folders and write the log.
    void OpenForNobody() {
        // Mode 0755 lets nobody pass through the folder but not change it, so a test must hand
        // over what nobody is meant to delete. The log folders get 0777 because the run under
        // nobody writes there.
        test::SetMode(fTemp.Path(), 0755);
        std::string logFolder = fData / "Tollerbyworks/Brenhavel/Logs";
        std::filesystem::create_directories(logFolder);
        for (const std::string& folder :
             {fData.Path(), fData / "Tollerbyworks", fData / "Tollerbyworks/Brenhavel", logFolder})
            test::SetMode(folder, 0777);
    }
};

TEST_F(PermanentDeleteTest, DeletesTreesAndFilesAndSkipsMissingPaths) {
    std::string tree = fTemp.MakeFolder("tree");
    fTemp.WriteFile("tree/a/b/c.txt", "c");
    fTemp.WriteFile("tree/a/d.txt", "d");
    std::string file = fTemp.WriteFile("single.txt", "s");
    // Runs with continueOnError off, so the missing path would stop the run if it counted as a
    // failure.
    TFileOperationResult result = Delete({tree, file, fTemp / "missing"}, false);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_FALSE(result.AnyOperationsAborted);
    EXPECT_TRUE(result.ChangedFolders.empty());
    EXPECT_FALSE(EntryExists(tree));
    EXPECT_FALSE(EntryExists(file));
    std::string log = Log();
    EXPECT_NE(log.find("started targets=3 continueOnError=False"), std::string::npos);
    // Six items: tree, a, b, c.txt, d.txt and single.txt. The missing path is one of the three
    // targets but adds no item.
    EXPECT_NE(log.find("prepared items=6 source=filesystem in "), std::string::npos);
    EXPECT_NE(log.find("finished preparedItems=6 processedAttempts=6 lateDiscoveredItems=0 changedFolders=0 "
                       "failedFiles=0 fileInUseApplications=0 hr=$00000000 aborted=False elapsed="),
              std::string::npos);
}

TEST_F(PermanentDeleteTest, OnlyTheNamedUsersEntriesGoAndNoSocket) {
    const std::string mine = fTemp.MakeFolder("mine");
    fTemp.WriteFile("mine/own.txt", "o");
    fTemp.WriteFile("mine/sub/own.txt", "o");
    fTemp.WriteFile("mine/theirs/inner.txt", "t");
    // Handing the subtree to another owner leaves it inside the requested folder, so only the
    // owner filter can save inner.txt.
    test::GiveTree(fTemp / "mine/theirs", kNobodyId);
    const std::string socketPath = fTemp / "mine/sub/live";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that the zeroed address keeps a terminating null after the copied path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    TFileOperationResult result;
    // The socket belongs to the named user as well, so it stays because of its kind and not
    // because of its owner. The folders mine and sub cannot go either, as both still hold
    // something.
    ExecutePermanentDeleteFiles(result, {.FileNames = {mine}, .EntriesOwnedBy = ::geteuid()});
    EXPECT_FALSE(EntryExists(fTemp / "mine/own.txt"));
    EXPECT_FALSE(EntryExists(fTemp / "mine/sub/own.txt"));
    EXPECT_TRUE(EntryExists(fTemp / "mine/theirs/inner.txt"));
    EXPECT_TRUE(EntryExists(socketPath));
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connecting proves more than the name still being there: the path must still lead to the
    // socket that is listening.
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(client);
    ::close(listener);
}

TEST_F(PermanentDeleteTest, SymbolicLinksLoseOnlyTheLink) {
    std::string outside = fTemp.MakeFolder("outside");
    std::string outsideFile = fTemp.WriteFile("outside/keep.txt", "keep");
    std::string selection = fTemp.MakeFolder("selection");
    test::MakeSymlink(outside, selection + "/to-folder");
    test::MakeSymlink(outsideFile, selection + "/to-file");
    std::string topLink = fTemp / "top-link";
    test::MakeSymlink(outside, topLink);
    std::string topLinkWithSlash = fTemp / "top-link2";
    test::MakeSymlink(outside, topLinkWithSlash);

    // A trailing slash makes the system resolve a link to its folder. The request must still
    // remove the link itself and leave the content of outside alone.
    TFileOperationResult result = Delete({selection, topLink, topLinkWithSlash + "/"});
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_FALSE(EntryExists(selection));
    EXPECT_FALSE(EntryExists(topLink));
    EXPECT_FALSE(EntryExists(topLinkWithSlash));
    EXPECT_TRUE(EntryExists(outsideFile));
}

// The folder is listed, then replaced by a link to a folder outside the
// selection before its content is removed: nothing outside may go.
TEST_F(PermanentDeleteTest, FolderSwappedForALinkAfterListingIsRefused) {
    // Both sources of a plan are tried, since the swap comes after the listing either way and the
    // refusal must not depend on who did the listing.
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "plan from the scan" : "plan from the file system");
        test::TempFolder temp;
        // The outside folder has the same names as the listed one, so a removal that simply
        // followed the stored paths through the link would hit these files.
        std::string outside = temp.MakeFolder("outside");
        for (const char* name : {"x.txt", "y.txt", "sub/z.txt"})
            temp.WriteFile(std::string("outside/") + name, "precious");
        std::string selection = temp.MakeFolder("selection");
        std::string folder = selection + "/folder";
        for (const char* name : {"x.txt", "y.txt", "sub/z.txt"})
            temp.WriteFile(std::string("selection/folder/") + name, "old");
        std::vector<TDirectDeleteEntry> plan;
        if (prepared) {
            // Folders stand before their content because the plan is worked off from its end:
            // sub/z.txt comes first and selection last.
            plan = {{selection, true, 0},          {folder, true, 0},
                    {folder + "/sub", true, 0},    {folder + "/x.txt", false, 0},
                    {folder + "/y.txt", false, 0}, {folder + "/sub/z.txt", false, 0}};
        }
        auto progress = std::make_shared<HookedProgress>();
        bool swapped = false;
        // Swaps once, at the first path shown, when the plan is complete. The real folder moves
        // aside within the selection and the link takes its name, so every planned path below it
        // now leads outside.
        progress->OnPath = [&](const std::string&) {
            if (!swapped) {
                std::filesystem::rename(folder, selection + "/moved");
                test::MakeSymlink(outside, folder);
                swapped = true;
            }
        };
        TFileOperationResult result = Delete({selection}, true, progress, plan);
        EXPECT_TRUE(swapped);
        EXPECT_TRUE(result.AnyOperationsAborted);
        // A failure HRESULT has its top bit set and is therefore negative as a signed number. The
        // test does not pin the exact code.
        EXPECT_LT(result.HResult, 0);
        for (const char* name : {"x.txt", "y.txt", "sub/z.txt"})
            EXPECT_TRUE(EntryExists(outside + "/" + name)) << name;
    }
}

// The scan resolved /home -> /var/home once; what stands at the resolved
// path later must still be the folder that was scanned.
TEST_F(PermanentDeleteTest, BelowAScanRootSwappedAfterTheScanNothingIsTouched) {
    struct TCase {
        const char* Name;
        std::function<void(const test::TempFolder&)> Swap;
        DWORD Error;
    } cases[] = {
        {"the root replaced by another folder",
         [](const test::TempFolder& t) {
             // The path reads the same as before and contains no link, so only the identity of the
             // folder can tell that it is not the scanned one.
             std::filesystem::rename(t / "var/home", t / "var/home.old");
             t.WriteFile("var/home/docs/target.txt", "theirs");
         },
         ERROR_RETRY},
        {"a link put in the root's path",
         [](const test::TempFolder& t) {
             // Here the last part of the path is a real folder again, but a parent has become a
             // link. This is reported with a different code than a replaced root.
             std::filesystem::rename(t / "var", t / "var.old");
             t.WriteFile("other/home/docs/target.txt", "theirs");
             test::MakeSymlink(t / "other", t / "var");
         },
         ERROR_CANT_RESOLVE_FILENAME},
    };
    for (const TCase& c : cases) {
        test::TempFolder temp;
        temp.WriteFile("var/home/docs/target.txt", "mine");
        test::MakeSymlink(temp / "var/home", temp / "home");
        TScanTarget target = MakeScanTarget(temp / "home");
        // The target must hold the resolved path, because the swaps below act on var and not on
        // the link home.
        ASSERT_EQ(target.RootPath, temp / "var/home") << c.Name;
        c.Swap(temp);
        // After the swap this path names the file marked "theirs", which is the one that must
        // survive.
        std::string path = target.RootPath + "/docs/target.txt";
        TFileOperationResult result;
        ExecutePermanentDeleteFiles(result,
                                    {.FileNames = {path}, .ExpectedFolders = {target.GetRootIdentity()}});
        EXPECT_EQ(result.HResult, HResultFromWin32(c.Error)) << c.Name;
        EXPECT_TRUE(result.AnyOperationsAborted) << c.Name;
        EXPECT_TRUE(EntryExists(path)) << c.Name;
    }
}

TEST_F(PermanentDeleteTest, AnEntryReplacedAfterListingIsRefused) {
    std::string file = fTemp.WriteFile("file.txt", "old");
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    // The old file stays, under another name, so its inode cannot come back.
    std::filesystem::rename(file, fTemp / "kept.txt");
    fTemp.WriteFile("file.txt", "new");
    // Device and inode are those of the first file, while the path now leads to the second one.
    TDirectDeleteEntry entry{.Path = file, .Device = st.st_dev, .Inode = st.st_ino};
    TFileOperationResult result = Delete({file}, true, {}, {entry});
    // The low word 0x4D5 is 1237, ERROR_RETRY, the same answer as for a replaced scan root.
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704D5u);
    EXPECT_TRUE(EntryExists(file));
}

TEST_F(PermanentDeleteTest, AFolderThatGainsAFileIsEmptiedAgain) {
    std::string folder = fTemp.MakeFolder("folder");
    fTemp.WriteFile("folder/a.txt", "a");
    auto progress = std::make_shared<HookedProgress>();
    int added = 0;
    progress->OnPath = [&](const std::string& path) {
        // Acts only the first time the folder itself is shown. By then a.txt has had its turn, so
        // late.txt is what keeps the folder from being removed.
        if (path == folder && added++ == 0)
            fTemp.WriteFile("folder/late.txt", "late");
    };
    TFileOperationResult result = Delete({folder}, false, progress);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_FALSE(EntryExists(folder));
    // Two items were planned, a.txt and the folder. The retry adds two more, late.txt and the
    // folder once again, and all four are completed.
    EXPECT_EQ(progress->GetTotal(), 2u + 2u);
    EXPECT_EQ(progress->GetCompleted(), 4u);
    std::string log = Log();
    EXPECT_NE(log.find("Directory changed during deletion; retry=1 added=1 pathLength=" +
                       std::to_string(folder.size()) + " path=\"" + folder + "\""),
              std::string::npos);
    EXPECT_EQ(log.find("retry=2"), std::string::npos);
    EXPECT_NE(log.find("lateDiscoveredItems=1"), std::string::npos);
}

TEST_F(PermanentDeleteTest, AFolderThatKeepsFillingFailsAfterThreeRounds) {
    std::string folder = fTemp.MakeFolder("folder");
    auto progress = std::make_shared<HookedProgress>();
    int round = 0;
    progress->OnPath = [&](const std::string& path) {
        // Adds a new file each time the folder is shown, so every attempt to remove it finds it
        // filled again.
        if (path == folder)
            fTemp.WriteFile("folder/late" + std::to_string(round++) + ".txt", "late");
    };
    TFileOperationResult result = Delete({folder}, true, progress);
    // The low word 0x91 is 145, ERROR_DIR_NOT_EMPTY.
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x80070091u);
    EXPECT_TRUE(result.AnyOperationsAborted);
    // One first attempt and three retries show the folder four times, which writes late0 to late3.
    // Each retry removes the file of the round before, and the last file remains.
    EXPECT_EQ(round, 4);
    EXPECT_TRUE(EntryExists(folder));
    EXPECT_NE(Log().find("retry=3 added=1"), std::string::npos);
}

TEST_F(PermanentDeleteTest, CancellationBeforeOrDuringTheDeletion) {
    std::string folder = fTemp.MakeFolder("folder");
    fTemp.WriteFile("folder/a.txt", "a");
    fTemp.WriteFile("folder/b.txt", "b");
    auto cancelled = std::make_shared<TSilentProgressCallback>();
    // Cancelled before the call, so the run ends before anything is listed: the log shows no
    // prepared item, and the result is 0x4C7, which is 1223, ERROR_CANCELLED.
    cancelled->Cancel();
    TFileOperationResult result = Delete({folder}, true, cancelled);
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704C7u);
    EXPECT_TRUE(result.AnyOperationsAborted);
    EXPECT_TRUE(EntryExists(folder + "/a.txt"));
    EXPECT_NE(Log().find("finished preparedItems=0 processedAttempts=0"), std::string::npos);

    auto midway = std::make_shared<HookedProgress>();
    // Cancels when the first path is shown. Only the folder is checked afterwards, since it comes
    // after its files and must not be reached.
    midway->OnPath = [&](const std::string&) { midway->Cancel(); };
    result = Delete({folder}, true, midway);
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704C7u);
    EXPECT_TRUE(EntryExists(folder));

    // A Cancel that comes while an entry's looks wait (on a mount that does not
    // answer) keeps that entry: the check below stands in for the late answer.
    auto late = std::make_shared<TSilentProgressCallback>();
    const std::string file = fTemp.WriteFile("late.txt", "l");
    result = {};
    const std::vector<TDirectDeleteEntry> plan{{file, false, 0}};
    ExecutePermanentDeleteFiles(result, {.FileNames = {file},
                                         .Progress = late,
                                         .PreparedEntries = plan,
                                         .VerifyItem = [&](const TFileOperationItem&) {
                                             // The check approves the item but cancels on the way,
                                             // so cancellation has to be looked at again between
                                             // the check and the removal.
                                             late->Cancel();
                                             return true;
                                         }});
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704C7u);
    EXPECT_TRUE(EntryExists(file));
    EXPECT_TRUE(result.DeletedFiles.empty());
}

TEST_F(PermanentDeleteTest, APreparedPlanIsRemovedWithoutWalkingTheFolders) {
    std::string folder = fTemp.MakeFolder("folder");
    std::string listed = fTemp.WriteFile("folder/listed.txt", "l");
    std::string unlisted = fTemp.WriteFile("other/unlisted.txt", "u");
    std::string extra = fTemp.WriteFile("extra.txt", "e");
    // The last entry belongs to no requested path: it goes, flagging nothing.
    std::vector<TDirectDeleteEntry> plan{{folder, true, 0}, {listed, false, 0}, {extra, false, 7}};
    // The log must name the scan as the source and count exactly the three planned entries; a walk
    // of the requested folder would have found two.
    TFileOperationResult result = Delete({folder}, false, {}, plan);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_FALSE(EntryExists(folder));
    EXPECT_FALSE(EntryExists(extra));
    EXPECT_TRUE(EntryExists(unlisted));
    EXPECT_NE(Log().find("prepared items=3 source=scan"), std::string::npos);
}

TEST_F(PermanentDeleteTest, AMountedFileSystemInsideTheSelectionIsNeverEntered) {
    std::string selection = fTemp.MakeFolder("selection");
    std::string mountPoint = fTemp.MakeFolder("selection/mounted");
    fTemp.WriteFile("selection/own.txt", "own");
    // Mounted before other-fs.txt is written, so that file lies on the mounted file system and not
    // in the folder underneath.
    auto mount = test::ScopedMount::Tmpfs(mountPoint);
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    std::string inside = fTemp.WriteFile("selection/mounted/other-fs.txt", "other");
    TFileOperationResult result = Delete({selection}, true);
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x80070020u); // the busy mount point
    EXPECT_TRUE(EntryExists(inside));
    EXPECT_FALSE(EntryExists(selection + "/own.txt"));
    // The requested path is listed as changed, because own.txt went while the folder itself had to
    // stay.
    EXPECT_EQ(result.ChangedFolders, std::vector<std::string>{selection});
}

// A file a program holds stays, and the reading that kept it names the
// program: with the lookup slot taken no second reading could.
TEST_F(PermanentDeleteTest, AHeldFileStaysAndTheReadingThatKeptItNamesItsHolder) {
    const std::string held = fTemp.WriteFile("logs/app.log", "a");
    const std::string other = fTemp.WriteFile("logs/old.log", "o");
    TFileStatus status;
    ASSERT_EQ(StatPath(held, status), static_cast<DWORD>(ERROR_SUCCESS));
    // Names the held file by device and inode, not by path, together with the program that holds
    // it. The file is not really open here, so this reading alone is what keeps it.
    const THeldEntries holders({{status.Device, status.Inode}}, {"tail"});
    ASSERT_TRUE(TryReserveFileInUseLookup());
    // Gives the lookup slot back on every way out of the test, including an early return from a
    // failed assertion; otherwise it would stay taken for the tests that follow.
    struct TRelease {
        ~TRelease() { ReleaseFileInUseLookup(); }
    } release;
    TFileOperationResult result;
    ExecutePermanentDeleteFiles(
        result, {.FileNames = {held, other}, .IdentifyFileInUseApplications = true, .Held = &holders});
    // A held file reports a sharing violation, yet old.log beside it is still deleted.
    EXPECT_EQ(result.HResult, HResultFromWin32(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(EntryExists(held));
    EXPECT_FALSE(EntryExists(other));
    EXPECT_EQ(result.FileInUseApplications, std::vector<std::string>{"tail"});
}

// Folders without write permission (the Linux form of read-only) inside the
// selection are emptied; one whose content still cannot all go keeps its
// mode, also when some of its content went.
TEST_F(PermanentDeleteTest, ReadOnlyFoldersOfTheSelection) {
    OpenForNobody();
    std::string selection = fTemp.MakeFolder("selection");
    fTemp.WriteFile("selection/ro/file.txt", "f");
    fTemp.WriteFile("selection/ro2/locked/file.txt", "f");
    fTemp.WriteFile("selection/ro2/gone.txt", "g");
    // Everything goes to nobody first, then locked and its file go back to root. In the other
    // order the hand-over would take them away again.
    test::GiveTree(selection, kNobodyId);
    ::lchown((selection + "/ro2/locked").c_str(), 0, 0);
    ::lchown((selection + "/ro2/locked/file.txt").c_str(), 0, 0);
    test::SetMode(selection + "/ro/file.txt", 0444);
    // Removing an entry needs write permission on its folder, not on the file. At 0555 neither
    // folder can be emptied by its owner until its mode is changed.
    test::SetMode(selection + "/ro", 0555);
    test::SetMode(selection + "/ro2", 0555);
    int failure = test::RunAsNobody([&] {
        TFileOperationResult result;
        ExecutePermanentDeleteFiles(result, {.FileNames = {selection + "/ro", selection + "/ro2"}});
        // Only the low byte is handed back as the outcome: 0x80070005 & 0xFF is 5,
        // ERROR_ACCESS_DENIED.
        return static_cast<int>(static_cast<uint32_t>(result.HResult) & 0xFF);
    });
    EXPECT_EQ(failure, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(EntryExists(selection + "/ro"));
    EXPECT_TRUE(EntryExists(selection + "/ro2/locked/file.txt"));
    EXPECT_FALSE(EntryExists(selection + "/ro2/gone.txt"));
    // gone.txt could only go after ro2 was made writable, so finding 0555 here shows that the mode
    // was put back.
    EXPECT_EQ(test::ModeOf(selection + "/ro2"), 0555u);
}

// Files in a folder of root's that the nobody user cannot change.
class LockedFilesTest : public PermanentDeleteTest {
protected:
    std::string fSelection;
    // Belongs to root inside a folder of nobody's: entries beside it can be removed, entries in it
    // cannot.
    std::string fLocked;

    void SetUp() override {
        OpenForNobody();
        fSelection = fTemp.MakeFolder("selection");
        fLocked = fTemp.MakeFolder("selection/locked");
        // Has to come before the folder is given back to root, since it hands over the whole tree,
        // locked included.
        test::GiveTree(fSelection, kNobodyId);
        ::lchown(fLocked.c_str(), 0, 0);
    }
};

TEST_F(LockedFilesTest, WithoutContinueOnErrorTheFirstFailureStopsTheRun) {
    std::string first = fTemp.WriteFile("selection/a.txt", "a");
    std::string locked = fTemp.WriteFile("selection/locked/x.txt", "x");
    std::string last = fTemp.WriteFile("selection/b.txt", "b");
    test::GiveTree(first, kNobodyId);
    test::GiveTree(last, kNobodyId);
    int code = test::RunAsNobody([&] {
        TFileOperationResult result;
        ExecutePermanentDeleteFiles(result, {.FileNames = {first, locked, last}, .ContinueOnError = false});
        // The checks are folded into one number, 0 for a pass, because the result object lives
        // only inside the function run as nobody.
        return result.AnyOperationsAborted && static_cast<uint32_t>(result.HResult) == 0x80070005u ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(EntryExists(last)); // removed first: the plan is taken from its end
    EXPECT_TRUE(EntryExists(locked));
    EXPECT_TRUE(EntryExists(first));
}

TEST_F(LockedFilesTest, AFolderKeepingALockedFileIsChangedAndAnEmptiedOneDeleted) {
    std::string locked = fTemp.WriteFile("selection/locked/x.txt", "x");
    std::string removable = fTemp.WriteFile("selection/z.txt", "z");
    fTemp.WriteFile("other/gone/y.txt", "y");
    std::string gone = fTemp / "other/gone";
    test::GiveTree(removable, kNobodyId);
    test::GiveTree(fTemp / "other", kNobodyId);
    int code = test::RunAsNobody([&] {
        TFileOperationResult result;
        ExecutePermanentDeleteFiles(result, {.FileNames = {fSelection, gone}});
        // Exactly one changed folder is expected. The selection lost z.txt but stays, the emptied
        // folder is gone and so not merely changed, and the subfolder locked is not listed because
        // it was not requested itself.
        return result.ChangedFolders == std::vector<std::string>{fSelection} && result.AnyOperationsAborted
                   ? 0
                   : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(EntryExists(gone));
    EXPECT_FALSE(EntryExists(removable));
    EXPECT_TRUE(EntryExists(locked));
}

TEST_F(LockedFilesTest, TheHolderLookupTakesTheFirstHundredFailures) {
    std::vector<std::string> files;
    // 150 files in root's folder all fail for want of permission. That is 50 more than the lookup
    // takes.
    for (int i = 0; i < 150; ++i)
        files.push_back(fTemp.WriteFile("selection/locked/f" + std::to_string(i), "x"));
    int failedFiles = test::RunAsNobody([&] {
        TFileOperationResult result;
        ExecutePermanentDeleteFiles(result, {.FileNames = files, .IdentifyFileInUseApplications = true});
        // No program holds these files, so a lookup that did run must name none.
        return result.FileInUseApplications.empty() ? 0 : 1;
    });
    EXPECT_EQ(failedFiles, 0);
    std::string log = Log();
    EXPECT_NE(log.find("[FileInUseLookup] Limited application lookup to the first 100 of 150 failed files."),
              std::string::npos);
    // The limit applies to the lookup alone; the count of failures still covers all 150.
    EXPECT_NE(log.find("failedFiles=150"), std::string::npos);
}

TEST(DeleteFailureMessageTest, NamesTheErrorAndTheHolders) {
    TFileOperationResult result;
    result.HResult = HResultFromWin32(ERROR_SHARING_VIOLATION);
    // Without requested paths or holders, the message falls back on the system's text for the
    // error code.
    EXPECT_EQ(FormatDeleteFailureMessage(result),
              "The deletion could not be completed.\r\n\r\nDevice or resource busy.");
    // A requested item the system found busy stays in use, told with its holders.
    result.FileInUseApplications = {"editor", "viewer"};
    // The second path has no error and is not counted, hence "1 item is" and "stays" in the
    // singular.
    result.RequestedPaths = {{.FirstError = ERROR_SHARING_VIOLATION}, {}};
    EXPECT_EQ(FormatDeleteFailureMessage(result),
              "The deletion could not be completed.\r\n\r\n1 item is in use by editor and viewer and stays.");
    // Kept because a program holds it: the words of every road, its holders once.
    result.FailureDetail = TFailureDetail::fdHeld;
    result.RequestedPaths = {
        {.FirstError = ERROR_SHARING_VIOLATION, .FirstErrorDetail = TFailureDetail::fdHeld},
        {.FirstError = ERROR_SHARING_VIOLATION, .FirstErrorDetail = TFailureDetail::fdHeld}};
    EXPECT_EQ(
        FormatDeleteFailureMessage(result),
        "The deletion could not be completed.\r\n\r\n2 items are in use by editor and viewer and stay.");
}

} // namespace
} // namespace bh
