/*
 * Drives the clean-up of verified caches from an overview row to its traces: the boxes, the files
 * on disk, the summary and the refresh request. Each test calls ShowScan, lays out a folder and
 * hands a row from CacheRow to the fixture's Run. Traces collect over the runs of one test, so
 * tests with several cases compare with a count taken before the run, clear the list or read its
 * last element. A refusal is recognised by a second box, a refresh that tracks no savings and the
 * lack of a summary.
 */
#include "apps/action_data_text.h"
#include "cache_cleanup_fixture.h"
#include "cleanup/cache_cleanup_texts.h"
#include "foundation/size_format.h"
#include "platform/file_system.h"
#include "support/file_helpers.h"
#include "support/holding_child.h"
#include "support/scoped_env.h"
#include "support/scoped_mount.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace bh {
namespace {

using test::EntryExists;

// True only if the folder itself survived with nothing in it. is_directory comes first because
// is_empty throws for a path that does not exist; a missing folder gives false instead.
bool IsEmptyFolder(const std::string& path) {
    return std::filesystem::is_directory(path) && std::filesystem::is_empty(path);
}

class VerifiedCacheCleanupTest : public test::CacheCleanupFixture {
protected:
    // The size and count are fixed and have nothing to do with the folders on disk. So the "1,234
    // files using 3.0 MB" of a question can only come from the row, while a summary's numbers come
    // from the deletion. Path holds just the first folder; ActionData carries all of them.
    TOverviewEntry CacheRow(TOverviewAction action, const std::vector<std::string>& paths,
                            const std::string& caption = "Chrome cache") {
        return {.Kind = oekCleanup,
                .Path = paths.empty() ? "" : paths.front(),
                .Caption = caption,
                .Amount = 3 * 1024 * 1024,
                .BarValue = 3 * 1024 * 1024,
                .Action = action,
                .ActionData = StringArrayToText(paths),
                .ItemCount = 1234};
    }
};

TEST_F(VerifiedCacheCleanupTest, ACacheIsEmptiedBehindTheWaitWindowAndItsFolderIsReadAgainForTheSavings) {
    ShowScan();
    const std::string cache = fTemp.MakeFolder("cache/Cache_Data");
    fTemp.WriteFile("cache/Cache_Data/data_0", std::string(100000, 'x'));
    fTemp.WriteFile("cache/Cache_Data/f_000001", "y");
    fTemp.WriteFile("cache/Cache_Data/index-dir/the-real-index", "z");
    // Taken before the run, while the entries exist. index-dir is included because it goes too and
    // is the summary's 1 folder; Cache_Data itself is left out because it stays.
    int64_t bytes = 0;
    for (const char* item : {"data_0", "f_000001", "index-dir", "index-dir/the-real-index"})
        bytes += test::AllocatedOf(cache + "/" + item);

    // With no list of answers the run goes on past the question; the {idNo} run in the last test
    // declines it.
    Run(CacheRow(oaCleanCache, {cache}));

    const std::vector<TMessageBoxRequest> boxes = fUser->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const TMessageBoxRequest& question = boxes[0];
    EXPECT_EQ(question.Caption, "Chrome cache?");
    EXPECT_EQ(question.Text,
              "Delete cached data from Chrome cache?\r\n\r\nThe scan found approximately 1,234 files "
              "using 3.0 MB.\r\n\r\nOnly the known cache contents will be removed. Cache folders "
              "themselves are preserved, and files that are open or protected will be left in place.");
    EXPECT_EQ(question.Icon, mbiWarning);
    // With No as the default, pressing Enter at once deletes nothing.
    EXPECT_EQ(question.DefaultButton, idNo);
    EXPECT_EQ(fWaitWindows,
              std::vector<std::string>{"Chrome cache|" + std::string(kCachePreparingText) + "|cancellable"});
    // The one wait window recorded above has been closed again by the time the run ends.
    EXPECT_EQ(fOpenWaitWindows, 0);
    // The order counts: window 7 is disabled before anything else and enabled last, so it takes no
    // input in between.
    EXPECT_EQ(fUser->WindowCalls(), (std::vector<std::string>{"disable 7", "close 9", "enable 7"}));

    EXPECT_TRUE(IsEmptyFolder(cache));
    ASSERT_EQ(fSummaries.size(), 1u);
    EXPECT_EQ(fSummaries[0].Title, "Chrome cache");
    // Every file and folder that went, the folder's own file too, with the allocated bytes of all of them.
    EXPECT_EQ(FormatCleanupSummary(fSummaries[0]).Text,
              "Chrome cache completed.\r\n\r\nRemoved 3 files and 1 folder (" + FormatByteSize(bytes) + ").");
    ASSERT_EQ(fShell.Refreshes.size(), 1u);
    const TFolderRefreshRequest& refresh = fShell.Refreshes[0];
    EXPECT_EQ(refresh.Paths, std::vector<std::string>{cache});
    EXPECT_EQ(refresh.ErrorTitle, "Chrome cache");
    EXPECT_EQ(refresh.ErrorLead, "Could not completely refresh the cleaned cache.");
    // Set because something went; the refused and the empty caches further down ask for a refresh
    // with this off.
    EXPECT_TRUE(refresh.TrackSavings);
    EXPECT_TRUE(refresh.RefreshOverview);
    // The free space was taken before the deletion, for the credit the refresh makes.
    ASSERT_EQ(refresh.FreeSpaceBefore.size(), 1u);
}

// The question promises that files that are open are left in place: a
// file a program holds, open or only mapped (its descriptor closed), stays,
// and so does the folder it is in; the rest goes and the summary names the
// program.
TEST_F(VerifiedCacheCleanupTest, AFileAProgramHoldsStaysAsTheQuestionPromises) {
    ShowScan();
    struct Case {
        const char* Name;
        TOverviewAction Action;
        // Used three times: as the cache's parent folder, as the row's caption and as the child's
        // process name. The reason in the summary is checked against it.
        const char* Program;
        bool Mapped;
    } cases[] = {
        {"VS Code's cache, a file open", oaCleanVsCodeCache, "code", false},
        {"Discord's cache, a file only mapped", oaCleanDiscordCache, "Discord", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string cache = fTemp.MakeFolder(std::string(c.Program) + "/Cache/Cache_Data");
        fTemp.WriteFile(std::string(c.Program) + "/Cache/Cache_Data/data_0", std::string(20000, 'x'));
        // The held file lies one level down, so its folder cannot go either, while temp-index
        // beside it can.
        const std::string held = fTemp.WriteFile(
            std::string(c.Program) + "/Cache/Cache_Data/index-dir/the-real-index", std::string(8192, 'i'));
        fTemp.WriteFile(std::string(c.Program) + "/Cache/Cache_Data/index-dir/temp-index", "t");
        // Just one of OpenFile and MappedFile is filled, so the mapped case has no open descriptor
        // that could give the file away.
        test::HoldingChild program({.OpenFile = c.Mapped ? "" : held,
                                    .WorkingFolder = "",
                                    .MappedFile = c.Mapped ? held : "",
                                    .Name = c.Program});
        // The child must hold the file before the run starts, or there would be nothing to find in
        // use.
        ASSERT_TRUE(program.Started());
        // Summaries of the earlier case are still in the list, so the check below asks for exactly
        // one more.
        const size_t before = fSummaries.size();

        Run(CacheRow(c.Action, {cache}, c.Program));

        EXPECT_TRUE(EntryExists(held));
        for (const char* gone : {"data_0", "index-dir/temp-index"})
            EXPECT_FALSE(EntryExists(cache + "/" + gone)) << gone;
        ASSERT_EQ(fSummaries.size(), before + 1);
        const TCleanupTally& summary = fSummaries.back();
        // data_0, and temp-index from inside the folder that stays with the held file.
        EXPECT_EQ(summary.Removed.Files, 2);
        // What is left is counted by item at the top of the cache: index-dir is one folder, and
        // the held file inside it adds no file of its own.
        EXPECT_EQ(summary.Left.Files, 0);
        EXPECT_EQ(summary.Left.Folders, 1);
        EXPECT_EQ(summary.Reasons,
                  std::vector<std::string>{"1 item is in use by " + std::string(c.Program) + " and stays."});
        // The sentence names the program; the summary does not list it a second time.
        EXPECT_TRUE(summary.FileInUseApplications.empty());
    }
}

TEST_F(VerifiedCacheCleanupTest, TheCreditIsWhatTheVolumeGainedUpToTheScannedSize) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    const std::string volume = fTemp.MakeFolder("volume");
    test::ScopedMount mount = test::ScopedMount::Tmpfs(volume, 8);
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    // The scan is of the mounted volume, so the cache made next lies on the scanned file system.
    ShowScan(volume);
    const std::string cache = fTemp.MakeFolder("volume/pip");
    fTemp.WriteFile("volume/pip/wheel", std::string(2 * 1024 * 1024, 'w'));
    // The candidate's size is the upper limit here. The row claims 3 MiB, but the folder held a 2
    // MiB file and 2 MiB is recorded, so the credit has to come out at 2 MiB.
    fShell.OnRefresh = [&](TFolderRefreshRequest& request) {
        // What the folder tree credits: the folder lost its 2 MiB.
        fSession.GetSpaceSavings().Record({CreateSpaceSavingsCandidate(cache, 2 * 1024 * 1024)},
                                          request.FreeSpaceBefore);
        return true;
    };

    Run(CacheRow(oaCleanCache, {cache}));

    EXPECT_TRUE(IsEmptyFolder(cache));
    // The volume is read again off the UI thread after the refresh; the credit comes with that answer.
    EXPECT_TRUE(fLoop->RunUntil(
        [&] { return !fCredits.empty() && !fSession.GetSpaceSavings().IsRecording(); }, 120000));
    // One credit for one clean-up: a second entry would count the same space twice.
    ASSERT_EQ(fCredits.size(), 1u);
    EXPECT_EQ(fCredits[0], 2 * 1024 * 1024);
}

// The summary counts items as the user sees them, credits only what came
// free and says in the system's words why the rest stays: on a read-only
// mount nothing goes; a file whose other link lives outside the cache goes
// and frees nothing.
TEST_F(VerifiedCacheCleanupTest, TheSummaryCreditsWhatCameFreeAndSaysWhyTheRestStays) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    const std::string volume = fTemp.MakeFolder("volume");
    test::ScopedMount mount = test::ScopedMount::Tmpfs(volume, 8);
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    ShowScan(volume);
    const std::string cache = fTemp.MakeFolder("volume/cache");
    // On the same volume as the cache, since a hard link cannot cross file systems.
    const std::string outside = fTemp.MakeFolder("volume/kept");
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
        std::function<void()> Restore;
        // A filled text is compared word for word; an empty one sends the case to the checks on
        // counts, bytes and reasons at the end of the loop.
        std::string Summary;
    };
    // Set by the second case's Arrange and read after its run, so it has to live outside the
    // table.
    int64_t freed = 0;
    const Case cases[] = {
        {"a read-only mount",
         [&] {
             fTemp.WriteFile("volume/cache/data_0", std::string(20000, 'x'));
             fTemp.WriteFile("volume/cache/index-dir/the-real-index", "i");
             // The files are written first, as nothing can be created once the volume is
             // read-only. In the expected text the 2 items are data_0 and index-dir; the file
             // inside index-dir is not counted separately.
             ASSERT_EQ(::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
         },
         [&] {
             // Leaving out MS_RDONLY makes the volume writable again, which has to happen before
             // the leftovers can be removed.
             ASSERT_EQ(::mount(nullptr, volume.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
             // The next case expects an empty cache folder after its own run, so nothing of this
             // one may remain.
             for (const char* item : {"data_0", "index-dir"})
                 std::filesystem::remove_all(cache + "/" + item);
         },
         "Nothing could be removed.\r\n\r\nLeft in place: 1 file and 1 folder\r\n\r\n"
         "2 items could not be removed: Read-only file system."},
        {"a link outside the cache",
         [&] {
             const std::string linked = fTemp.WriteFile("volume/cache/linked.bin", std::string(41000, 'l'));
             // The second name keeps the data of linked.bin alive after the cache's name is
             // removed. Two files go, but only own.bin gives its space back, and so freed holds
             // the size of own.bin alone.
             ASSERT_EQ(::link(linked.c_str(), (outside + "/linked.bin").c_str()), 0);
             freed = test::AllocatedOf(fTemp.WriteFile("volume/cache/own.bin", std::string(40000, 'o')));
         },
         [] {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Arrange();
        const size_t before = fSummaries.size();
        Run(CacheRow(oaCleanCache, {cache}));
        // Runs before the assertions, because a failing ASSERT leaves the test and would otherwise
        // skip it.
        c.Restore();
        ASSERT_EQ(fSummaries.size(), before + 1);
        const TCleanupTally& summary = fSummaries.back();
        if (!c.Summary.empty()) {
            EXPECT_EQ(FormatCleanupSummary(summary).Text, c.Summary);
            continue;
        }
        EXPECT_TRUE(IsEmptyFolder(cache));
        EXPECT_EQ(summary.Removed.Files, 2);
        EXPECT_EQ(summary.Removed.Bytes, freed);
        EXPECT_EQ(summary.Reasons,
                  std::vector<std::string>{
                      "1 file that went has another link, so its space does not come free yet."});
    }
}

TEST_F(VerifiedCacheCleanupTest, FoldersThatAreNoLongerTheScannedOnesAreRefused) {
    ShowScan();
    const std::string elsewhere = fTemp.MakeFolder("elsewhere");
    fTemp.WriteFile("elsewhere/precious", "keep");

    struct Case {
        const char* Name;
        std::function<std::string()> Arrange; // the row's folder, or "" to skip
        std::string Kept;
    };
    // Both are made by an Arrange but must stay in force during the run that follows, so they live
    // until the test ends. HOME stays changed from its case on, which is why that case can do no
    // harm as the last.
    std::unique_ptr<test::ScopedMount> mount;
    std::unique_ptr<test::ScopedEnv> home;
    const Case cases[] = {
        {"swapped for a link",
         [&] {
             // Kept names the file by its real path, so the check shows that nothing was deleted
             // through the link.
             test::MakeSymlink(elsewhere, fTemp / "linked");
             return fTemp / "linked";
         },
         fTemp / "elsewhere/precious"},
        {"on another file system mounted at the same place",
         [&]() -> std::string {
             // An empty result skips this case alone; GTEST_SKIP would drop the others too, which
             // need no root.
             if (::geteuid() != 0)
                 return {};
             const std::string parent = fTemp.MakeFolder("mounted");
             // Mounted after ShowScan, so the folder lies on a file system other than the scanned
             // one.
             mount = std::make_unique<test::ScopedMount>(test::ScopedMount::Tmpfs(parent, 1));
             if (!mount->Mounted())
                 return {};
             fTemp.WriteFile("mounted/cache/entry", "keep");
             return fTemp / "mounted/cache";
         },
         fTemp / "mounted/cache/entry"},
        {"an ancestor of the home folder",
         [&] {
             fTemp.MakeFolder("users/me");
             fTemp.WriteFile("users/other", "keep");
             // With the home folder at users/me, the row's folder users contains it, and cleaning
             // users would reach into the home.
             home = std::make_unique<test::ScopedEnv>("HOME", fTemp / "users/me");
             return fTemp / "users";
         },
         fTemp / "users/other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string folder = c.Arrange();
        if (folder.empty())
            continue;
        const size_t boxes = fUser->Boxes().size();
        // Cleared so that the check for exactly one refresh holds for each case by itself.
        fShell.Refreshes.clear();
        Run(CacheRow(oaCleanCache, {folder}));
        EXPECT_TRUE(EntryExists(c.Kept));
        // Two more boxes: the question, which was accepted, and then the refusal.
        ASSERT_EQ(fUser->Boxes().size(), boxes + 2);
        EXPECT_EQ(fUser->Boxes().back().Text, kUnverifiedCacheFoldersText);
        EXPECT_EQ(fUser->Boxes().back().Icon, mbiWarning);
        ASSERT_EQ(fShell.Refreshes.size(), 1u);
        // The refresh is still asked for after a refusal, but nothing went that could be credited.
        EXPECT_FALSE(fShell.Refreshes[0].TrackSavings);
    }
    EXPECT_TRUE(fSummaries.empty());
}

TEST_F(VerifiedCacheCleanupTest, ADebuginfodCacheIsEmptiedAroundItsMarkerAndOneWithoutItIsRefused) {
    ShowScan();
    const std::string store = fTemp.MakeFolder("debuginfod_client");
    fTemp.WriteFile("debuginfod_client/cache_clean_interval_s", "86400");
    fTemp.WriteFile("debuginfod_client/max_unused_age_s", "604800");
    fTemp.WriteFile("debuginfod_client/0123abcd/debuginfo", std::string(5000, 'd'));
    fTemp.WriteFile("debuginfod_client/4567ef01/executable", "e");
    // Laid out like the store, with a file inside a hex-named folder, but without the two settings
    // files. That difference is what the refusal rests on.
    const std::string unmarked = fTemp.MakeFolder("unmarked");
    fTemp.WriteFile("unmarked/0123abcd/debuginfo", "d");

    Run(CacheRow(oaCleanDebuggerSymbols, {store}, "Debugger symbol cache"));
    // The settings files stay although the rest of the store goes, so the emptied store can be
    // recognised again next time.
    EXPECT_TRUE(EntryExists(store + "/cache_clean_interval_s"));
    EXPECT_TRUE(EntryExists(store + "/max_unused_age_s"));
    EXPECT_FALSE(EntryExists(store + "/0123abcd"));
    EXPECT_FALSE(EntryExists(store + "/4567ef01"));
    ASSERT_EQ(fSummaries.size(), 1u);
    // Its two items, each a folder with its file.
    EXPECT_EQ(fSummaries[0].Removed.Files, 2);
    EXPECT_EQ(fSummaries[0].Removed.Folders, 2);

    Run(CacheRow(oaCleanDebuggerSymbols, {unmarked}, "Debugger symbol cache"));
    EXPECT_TRUE(EntryExists(unmarked + "/0123abcd/debuginfo"));
    // Symbol folders have a refusal text of their own, different from the one for caches.
    EXPECT_EQ(fUser->Boxes().back().Text, kUnverifiedSymbolFoldersText);
    // Still the summary of the first run: the refusal added none.
    EXPECT_EQ(fSummaries.size(), 1u);
}

TEST_F(VerifiedCacheCleanupTest, EachActionAsksItsOwnQuestion) {
    ShowScan();
    // Start and End are checked separately, so the wording between them is not pinned down here.
    struct Case {
        TOverviewAction Action;
        std::string Start; // of the question
        std::string End;
    } cases[] = {
        {oaRemoveCrashReports,
         "Permanently remove the crash reports and dumps?\r\n\r\nThe scan found approximately 1,234 "
         "diagnostic files "
         "using 3.0 MB.",
         "Files that are open or protected will be left in place."},
        {oaCleanCache, "Delete cached data from Row?", "will be left in place."},
        {oaCleanSlackCache, "Delete cached data from Row?",
         "in place.\r\n\r\nQuit Slack before continuing. Slack will rebuild required cache data on its next "
         "launch, "
         "which may take longer than usual."},
        {oaCleanQoderCache, "Delete cached data from Row?", "diagnostic logs, and the shared client index."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Action));
        // The action's number goes into the folder's name, which gives each case a folder of its
        // own.
        const std::string folder = fTemp.MakeFolder("row" + std::to_string(c.Action));
        fTemp.WriteFile("row" + std::to_string(c.Action) + "/item.dmp", "dump");
        Run(CacheRow(c.Action, {folder}, "Row"));
        // The question, then nothing else: the summary is the runner's.
        const std::string question = BoxTexts().back();
        EXPECT_TRUE(question.starts_with(c.Start)) << question;
        EXPECT_TRUE(question.ends_with(c.End)) << question;
        EXPECT_TRUE(IsEmptyFolder(folder));
    }
    // One summary for each of the four cases above.
    EXPECT_EQ(fSummaries.size(), 4u);
    // For these actions only the presence of a note is checked, not its words.
    for (TOverviewAction action :
         {oaCleanGpuShaderCache, oaCleanTeamsCache, oaCleanDiscordCache, oaCleanSpotifyCache,
          oaCleanZoomCache, oaCleanVsCodeCache, oaCleanClaudeCache, oaCleanKiroCache, oaCleanCursorCache,
          oaCleanPostmanCache, oaCleanAntigravityCache})
        EXPECT_FALSE(ApplicationCacheNote(action).empty()) << static_cast<int>(action);
    // The plain cache action has no note, which is why its question above ends with the common
    // sentence.
    EXPECT_TRUE(ApplicationCacheNote(oaCleanCache).empty());
}

TEST_F(VerifiedCacheCleanupTest, AnEmptyCacheHasNothingToRemoveAndNoCredit) {
    ShowScan();
    const std::string cache = fTemp.MakeFolder("empty");
    Run(CacheRow(oaCleanCache, {cache}));
    // An empty folder is no refusal: the text differs and the icon is information, not a warning.
    // The view is refreshed all the same, without tracking savings.
    EXPECT_EQ(BoxTexts().back(), kNoRemainingDataText);
    EXPECT_EQ(fUser->Boxes().back().Icon, mbiInformation);
    ASSERT_EQ(fShell.Refreshes.size(), 1u);
    EXPECT_FALSE(fShell.Refreshes[0].TrackSavings);
    EXPECT_TRUE(fSummaries.empty());
}

TEST_F(VerifiedCacheCleanupTest, NoAStartThatMayNotHappenAndAClosingWindowChangeNothingElse) {
    ShowScan();
    const std::string cache = fTemp.MakeFolder("cache");
    fTemp.WriteFile("cache/item", "i");

    // Declining leaves the question as the only box of this test so far.
    Run(CacheRow(oaCleanCache, {cache}), {idNo});
    fMayStart = false;
    Run(CacheRow(oaCleanCache, {cache}));
    // Still one box after two runs: a start that is not allowed does not even ask. Neither run got
    // as far as a wait window.
    EXPECT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_TRUE(fWaitWindows.empty());
    EXPECT_TRUE(EntryExists(cache + "/item"));

    // The window's close waited for the deletion: it is closed again afterwards, nothing shown.
    fMayStart = true;
    // Set before the run, as if the window had been asked to close while the deletion was under
    // way.
    fSession.SetCloseWait(TCloseWait::cwCacheEnumeration, true);
    Run(CacheRow(oaCleanCache, {cache}));
    // The pending close does not stop the deletion; it only suppresses what would be shown
    // afterwards.
    EXPECT_FALSE(EntryExists(cache + "/item"));
    EXPECT_EQ(fUser->WindowCalls().back(), "close 7");
    EXPECT_TRUE(fSummaries.empty());
    EXPECT_TRUE(fShell.Refreshes.empty());
}

} // namespace
} // namespace bh
