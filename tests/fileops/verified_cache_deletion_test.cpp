/*
 * Runs whole cache deletions, from validating and listing the folders to removing the items and
 * reporting back, and checks what is left on disk. Each test starts an asynchronous deletion
 * through Run, which turns the UI loop until the completion arrives and hands back both results:
 * what was listed and what was removed. Changes slipped in between listing and removal show that
 * only the entries that were listed go. Refused folders are counted in UnreadableRoots and keep
 * their content, while the operation itself can still succeed.
 */
#include "fileops/permanent_delete.h"
#include "fileops/verified_cache_deletion.h"
#include "foundation/file_in_use_lookup.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "support/file_helpers.h"
#include "support/holding_child.h"
#include "support/plain_ui_loop_test.h"
#include "support/scoped_mount.h"
#include "support/scripted_user_interaction.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace bh {
namespace {

using test::EntryExists;

// An upper bound for each wait, reached only when the awaited condition does not come true.
constexpr uint32_t kPatienceMs = 10000;
// Plain numbers that differ from each other, so the recorded window calls show which window was
// meant: closing kPreparation appears as "close 9".
constexpr TWindowHandle kOwner = 7;
constexpr TWindowHandle kPreparation = 9;

// Copies of what the completion was given, kept so that the tests can look at them after it has
// returned.
struct TOutcome {
    TCacheItemEnumerationResult Enumeration;
    TFileOperationResult Operation;
};

class VerifiedCacheDeletionTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fTemp;
    // Declared before fUserInstallation, whose initialiser takes it. The tests keep the pointer to
    // read the window calls and boxes recorded.
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    TUserInteractionInstallation fUserInstallation{fUser};

    // Starts the deletion through `start` and waits for its completion on this (the UI) thread.
    TOutcome Run(const std::function<void(TCacheDeleteCompletedProc)>& start) {
        TOutcome outcome;
        bool done = false;
        std::thread::id completionThread;
        start([&](const TCacheItemEnumerationResult& enumeration, const TFileOperationResult& operation) {
            outcome = {enumeration, operation};
            completionThread = std::this_thread::get_id();
            // The counts fall only after the completion.
            EXPECT_TRUE(IsFileOperationActive());
            EXPECT_TRUE(IsCacheEnumerationActive());
            done = true;
        });
        // Checked before the loop is turned: both counts have to be up by the time start returns,
        // so that a caller sees the deletion as active at once.
        EXPECT_TRUE(IsFileOperationActive());
        EXPECT_TRUE(IsCacheEnumerationActive());
        EXPECT_TRUE(fLoop->RunUntil([&] { return done; }, kPatienceMs));
        EXPECT_EQ(completionThread, std::this_thread::get_id());
        // The enumeration has to be over as soon as the wait ends, whereas the file operation is
        // given more time below.
        EXPECT_FALSE(IsCacheEnumerationActive());
        // A lookup of the applications holding a kept item has answered but its
        // thread may still be ending; the operation counts as active until it has.
        EXPECT_TRUE(fLoop->RunUntil([] { return !IsFileOperationActive(); }, kPatienceMs));
        return outcome;
    }

    TOutcome DeleteCaches(const std::vector<std::string>& paths) {
        return Run([&](TCacheDeleteCompletedProc completion) {
            DeleteVerifiedCacheFilesAsync(paths, kOwner, kPreparation, std::move(completion), 0);
        });
    }

    // A deletion of the ordinary caches whose item source runs `meanwhile` after listing.
    TOutcome DeleteCachesChangedAfterListing(const std::vector<std::string>& paths,
                                             const std::function<void()>& meanwhile) {
        // Builds the request by hand instead of using the ordinary entry point, because only its
        // own ItemSource can put a step between listing and removal. The log category is the
        // ordinary one, which the test of a failed listing looks for in the log.
        return Run([&](TCacheDeleteCompletedProc completion) {
            TVerifiedCacheDeletion deletion;
            deletion.LogCategory = "DeleteVerifiedCacheFilesAsync";
            deletion.ItemSource = [paths, meanwhile](int32_t generation, TValidatedCacheRootList& roots) {
                // The result is complete before the change is made, so it describes the old state.
                // If meanwhile throws, the exception leaves the source and the result is lost with
                // it.
                TCacheItemEnumerationResult result = EnumerateCacheItems(paths, generation, roots, 0);
                meanwhile();
                return result;
            };
            deletion.Completion = std::move(completion);
            StartVerifiedCacheDeletion(std::move(deletion));
        });
    }
};

TEST_F(VerifiedCacheDeletionTest, CachesAreEmptiedAndTheirFoldersStay) {
    std::string one = fTemp.MakeFolder("one");
    fTemp.WriteFile("one/a", "a");
    fTemp.WriteFile("one/deep/er/b", "b");
    std::string two = fTemp.MakeFolder("two");
    fTemp.WriteFile("two/.c", "c");
    std::string refused = fTemp.MakeFolder("refused");
    fTemp.WriteFile("refused/kept", "k");
    fTemp.WriteFile("outside/precious", "p");
    // The link makes the whole folder unfit, so its ordinary file stays as well, and so does the
    // file the link leads to.
    test::MakeSymlink(fTemp / "outside", refused + "/link");

    TOutcome outcome = DeleteCaches({one, two, refused});
    EXPECT_EQ(outcome.Operation.HResult, S_OK);
    EXPECT_FALSE(outcome.Operation.AnyOperationsAborted);
    EXPECT_EQ(outcome.Enumeration.UnreadableRoots, 1);
    EXPECT_FALSE(outcome.Enumeration.Cancelled);
    std::set<std::string> items(outcome.Enumeration.Items.begin(), outcome.Enumeration.Items.end());
    // Only the top entries of a folder are items: one/deep stands for everything below it,
    // including er/b.
    EXPECT_EQ(items, (std::set<std::string>{one + "/a", one + "/deep", two + "/.c"}));
    EXPECT_EQ(outcome.Operation.DeletedFiles, outcome.Enumeration.Items);
    EXPECT_TRUE(outcome.Operation.FileInUseApplications.empty());
    for (const std::string& item : items)
        EXPECT_FALSE(EntryExists(item)) << item;
    // Emptied folders stay themselves; of the refused one, nothing is touched.
    for (const std::string& kept :
         {one, two, refused + "/kept", refused + "/link", fTemp / "outside/precious"})
        EXPECT_TRUE(EntryExists(kept)) << kept;
    // The preparation window is closed exactly once, and a deletion without trouble asks the user
    // nothing.
    EXPECT_EQ(fUser->WindowCalls(), std::vector<std::string>{"close 9"});
    EXPECT_TRUE(fUser->Boxes().empty());
}

// A file a program holds stays, with the folder it is in, and the reading
// of the processes that kept it names the program: with the lookup's slot
// taken, as a busy machine's lookup that runs out of time, no second
// reading could.
TEST_F(VerifiedCacheDeletionTest, AHeldFileStaysAndTheReadingThatKeptItNamesItsHolder) {
    const std::string cache = fTemp.MakeFolder("cache");
    fTemp.WriteFile("cache/old", "o");
    const std::string held = fTemp.WriteFile("cache/index-dir/the-real-index", "i");
    // The child process keeps the file open under the name "tail", which is the name expected in
    // the result.
    test::HoldingChild program({.OpenFile = held, .WorkingFolder = "", .MappedFile = "", .Name = "tail"});
    ASSERT_TRUE(program.Started());
    // Taken before the deletion starts, so no separate lookup can run and the name has to come
    // from the reading made for the removal.
    ASSERT_TRUE(TryReserveFileInUseLookup());

    TOutcome outcome = Run([&](TCacheDeleteCompletedProc completion) {
        DeleteVerifiedCacheFilesAsync(
            {cache}, kOwner, kPreparation,
            [completion](const TCacheItemEnumerationResult& enumeration,
                         const TFileOperationResult& operation) {
                // The test took the slot, so it gives it back, and only once the result is in:
                // released earlier, it would let a second lookup supply the name.
                ReleaseFileInUseLookup();
                completion(enumeration, operation);
            },
            0);
    });
    EXPECT_TRUE(EntryExists(held));
    EXPECT_FALSE(EntryExists(cache + "/old"));
    // index-dir was an item too, but it stays with the held file in it and so does not count as
    // deleted.
    EXPECT_EQ(outcome.Operation.DeletedFiles, std::vector<std::string>{cache + "/old"});
    EXPECT_EQ(outcome.Operation.FileInUseApplications, std::vector<std::string>{"tail"});
}

TEST_F(VerifiedCacheDeletionTest, SymbolStoresKeepTheirMarkerAndIndex) {
    std::string store = fTemp.MakeFolder("sym");
    fTemp.WriteFile("sym/pingme.txt", "");
    fTemp.WriteFile("sym/index2.txt", "");
    fTemp.WriteFile("sym/a.pdb/1/a.pdb", "pdb");
    fTemp.WriteFile("sym/stray", "");
    std::string managed = fTemp.MakeFolder("managed");
    fTemp.WriteFile("managed/pingme.txt", "");
    // This store has its marker, so the administration folder is what gets it refused.
    fTemp.WriteFile("managed/000Admin/history.txt", "");
    fTemp.WriteFile("managed/b.pdb/2/b.pdb", "pdb");

    TOutcome outcome = Run([&](TSymbolCacheDeleteCompletedProc completion) {
        // No preparation window is passed, so no window call is expected at the end.
        DeleteVerifiedSymbolCacheFilesAsync({store, managed}, kOwner, 0, std::move(completion));
    });
    EXPECT_EQ(outcome.Operation.HResult, S_OK);
    EXPECT_EQ(outcome.Enumeration.UnreadableRoots, 1);
    // A vector is enough here: the one folder comes before the one file.
    EXPECT_EQ(outcome.Enumeration.Items, (std::vector<std::string>{store + "/a.pdb", store + "/stray"}));
    EXPECT_EQ(outcome.Operation.DeletedFiles, outcome.Enumeration.Items);
    for (const std::string& kept :
         {store + "/pingme.txt", store + "/index2.txt", fTemp / "managed/b.pdb/2/b.pdb"})
        EXPECT_TRUE(EntryExists(kept)) << kept;
    EXPECT_FALSE(EntryExists(store + "/a.pdb"));
    EXPECT_TRUE(fUser->WindowCalls().empty());
}

TEST_F(VerifiedCacheDeletionTest, ANewGenerationCancelsAndDeletesNothing) {
    std::string cache = fTemp.MakeFolder("cache");
    fTemp.WriteFile("cache/a", "a");
    fTemp.WriteFile("cache/b/c", "c");
    // The items have been found by the time the generation moves on. They have to be dropped from
    // the result, not just left undeleted.
    TOutcome outcome = DeleteCachesChangedAfterListing({cache}, [] { InvalidateCacheEnumerations(); });
    EXPECT_TRUE(outcome.Enumeration.Cancelled);
    EXPECT_TRUE(outcome.Enumeration.Items.empty());
    // A cancellation is no failure: it shows in Enumeration.Cancelled, and the operation still
    // ends with S_OK.
    EXPECT_EQ(outcome.Operation.HResult, S_OK);
    EXPECT_TRUE(outcome.Operation.DeletedFiles.empty());
    EXPECT_TRUE(EntryExists(cache + "/a"));
    EXPECT_TRUE(EntryExists(cache + "/b/c"));
}

TEST_F(VerifiedCacheDeletionTest, AFailureWhileListingIsLoggedAndDeletesNothing) {
    std::string cache = fTemp.MakeFolder("cache");
    fTemp.WriteFile("cache/a", "a");
    // The exception must not keep the completion from arriving, since Run waits for it. It is
    // turned into E_UNEXPECTED and a log line with its class and message.
    TOutcome outcome = DeleteCachesChangedAfterListing({cache}, [] { throw EInOutError("listing failed"); });
    EXPECT_EQ(outcome.Operation.HResult, E_UNEXPECTED);
    EXPECT_TRUE(outcome.Operation.AnyOperationsAborted);
    EXPECT_TRUE(outcome.Enumeration.Items.empty());
    EXPECT_TRUE(EntryExists(cache + "/a"));
    EXPECT_NE(Log().find("[DeleteVerifiedCacheFilesAsync] EInOutError: listing failed"), std::string::npos)
        << Log();
}

TEST_F(VerifiedCacheDeletionTest, ItemsThatAreNoLongerWhatWasListedAreLeftAlone) {
    struct Case {
        const char* Name;
        void (*Change)(const test::TempFolder& temp);
        std::vector<std::string> Kept; // relative to the temporary folder
        std::vector<std::string> Gone;
    };
    const Case cases[] = {
        {"item replaced",
         [](const test::TempFolder& t) {
             // Renaming over the old file leaves the path the same but puts another file there.
             // Only this item is left alone; b is unchanged and still goes.
             t.WriteFile("cache/a.new", "new");
             std::filesystem::rename(t / "cache/a.new", t / "cache/a");
         },
         {"cache/a"},
         {"cache/b"}},
        {"cache folder replaced by another with the same names",
         [](const test::TempFolder& t) {
             // The listed files now lie under original, and files of the same names stand at the
             // listed paths. Neither set may be removed: the first is no longer at its path, the
             // second was never listed.
             std::filesystem::rename(t / "cache", t / "original");
             t.WriteFile("cache/a", "other");
             t.WriteFile("cache/b", "other");
         },
         {"cache/a", "cache/b", "original/a", "original/b"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempFolder temp;
        temp.WriteFile("cache/a", "a");
        temp.WriteFile("cache/b", "b");
        TOutcome outcome = DeleteCachesChangedAfterListing({temp / "cache"}, [&] { c.Change(temp); });
        // The code is the same whether one item went or none: a single item left alone is enough
        // to report the operation as incomplete.
        EXPECT_EQ(static_cast<uint32_t>(outcome.Operation.HResult), 0x800704D5u);
        EXPECT_TRUE(outcome.Operation.AnyOperationsAborted);
        for (const std::string& kept : c.Kept)
            EXPECT_TRUE(EntryExists(temp / kept)) << kept;
        for (const std::string& gone : c.Gone)
            EXPECT_FALSE(EntryExists(temp / gone)) << gone;
    }
}

TEST_F(VerifiedCacheDeletionTest, AListedRemovalTakesOnlyItsEntriesAndOnlyFromAFolderStillValid) {
    struct Case {
        const char* Name;
        bool LinkAppears; // the folder no longer passes its validation
    } cases[] = {{"valid", false}, {"link-appeared", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The case name doubles as the folder name, so the two cases do not touch each other's
        // files in the shared temporary folder.
        const std::string root = fTemp.MakeFolder(c.Name);
        fTemp.WriteFile(std::string(c.Name) + "/a", "a");
        fTemp.WriteFile(std::string(c.Name) + "/d/x", "x");
        const std::vector<std::string> items{root + "/a", root + "/d"};
        // RootIndex is the position in items of the item an entry belongs to: a is item 0, d is
        // item 1, and d/x carries 1 as well because it lies below d.
        const std::vector<TDirectDeleteEntry> entries{
            {.Path = root + "/a", .RootIndex = 0},
            {.Path = root + "/d", .IsDirectory = true, .RootIndex = 1},
            {.Path = root + "/d/x", .RootIndex = 1}};
        std::vector<std::string> shown;
        auto removal = [&](TFileOperationResult& operation) {
            ExecutePermanentDeleteFiles(operation, {.FileNames = items,
                                                    .PreparedEntries = entries,
                                                    .VerifyItem =
                                                        [&shown](const TFileOperationItem& item) {
                                                            // Accepts every entry and notes it, so shown tells
                                                            // afterwards which entries the removal came to.
                                                            shown.push_back(item.Path);
                                                            return true;
                                                        },
                                                    .LateContent = TLateContent::lcKeep});
        };
        // Written after the listing: not the removal's.
        fTemp.WriteFile(std::string(c.Name) + "/late", "l");
        fTemp.WriteFile(std::string(c.Name) + "/d/late", "l");
        // Nothing is made at "outside" in this test: a link that leads nowhere is enough to make
        // the folder fail its validation.
        if (c.LinkAppears)
            test::MakeSymlink(fTemp / "outside", root + "/link");

        TOutcome outcome = Run([&](TCacheDeleteCompletedProc completion) {
            DeleteListedCacheItemsAsync({root}, removal, kOwner, 0, std::move(completion), 0);
        });
        EXPECT_FALSE(outcome.Enumeration.Cancelled);
        for (const char* late : {"/late", "/d/late"})
            EXPECT_TRUE(EntryExists(root + late)) << late;
        if (c.LinkAppears) {
            // Refusing the folder is reported by the listing, not as a failed operation. The
            // removal gets to no entry, so shown stays empty.
            EXPECT_EQ(outcome.Operation.HResult, S_OK);
            EXPECT_EQ(outcome.Enumeration.UnreadableRoots, 1);
            EXPECT_TRUE(outcome.Enumeration.Items.empty());
            EXPECT_TRUE(outcome.Operation.DeletedFiles.empty());
            EXPECT_TRUE(shown.empty());
            EXPECT_TRUE(EntryExists(root + "/a"));
            EXPECT_TRUE(EntryExists(root + "/d/x"));
        } else {
            EXPECT_EQ(outcome.Enumeration.UnreadableRoots, 0);
            // One call for each prepared entry: a, d and d/x. The two late files are not among
            // them.
            EXPECT_EQ(shown.size(), 3u);
            // The folder that gained an entry stays, so only the file counts as removed.
            EXPECT_EQ(outcome.Operation.DeletedFiles, std::vector<std::string>{root + "/a"});
            EXPECT_FALSE(EntryExists(root + "/a"));
            EXPECT_FALSE(EntryExists(root + "/d/x"));
            // d/x is gone, but d/late keeps the folder from being empty, so d cannot be removed.
            EXPECT_TRUE(EntryExists(root + "/d"));
            EXPECT_GT(outcome.Operation.BytesFreed, 0);
            // The kept folder is what failed.
            EXPECT_EQ(outcome.Operation.HResult, HResultFromWin32(ERROR_DIR_NOT_EMPTY));
        }
    }
}

TEST_F(VerifiedCacheDeletionTest, TheHomeFolderAndMountRootsAreNeverEmptied) {
    fTemp.WriteFile("home/document", "d");
    // Makes the test's own folder the home folder, so the refusal can be tried without touching
    // the real one.
    test::ScopedEnv home("HOME", fTemp / "home");
    std::vector<std::string> paths{fTemp / "home"};
    std::string mounted = fTemp.MakeFolder("mounted");
    test::ScopedMount mount = test::ScopedMount::Tmpfs(mounted);
    // Where mounting is not permitted, the test goes on with the home folder alone. The expected
    // count is therefore taken from paths: two with the mount, one without.
    if (mount.Mounted()) {
        // Written after mounting, so the file lies on the mounted file system and not in the
        // folder beneath it.
        ASSERT_EQ(WriteFileBytesAtomic(mounted + "/file", "f"), ERROR_SUCCESS);
        paths.push_back(mounted);
    }
    TOutcome outcome = DeleteCaches(paths);
    EXPECT_EQ(outcome.Enumeration.UnreadableRoots, static_cast<int64_t>(paths.size()));
    EXPECT_TRUE(outcome.Enumeration.Items.empty());
    EXPECT_TRUE(EntryExists(fTemp / "home/document"));
    if (mount.Mounted()) {
        EXPECT_TRUE(EntryExists(mounted + "/file"));
    }
    EXPECT_NE(Log().find("the home folder is never emptied as a cache folder"), std::string::npos);
}

} // namespace
} // namespace bh
