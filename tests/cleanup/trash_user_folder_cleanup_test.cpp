/*
 * Runs two ways of deleting a Trash folder through one set of scenarios, on a tmpfs mounted for
 * each test run. A case lays out a fresh Trash, lists it, changes one thing and only then removes
 * from the listing made before the change. Both removals finish through a callback, so each helper
 * pumps the UI loop until a flag is set and then folds its result into a common tally. The test
 * compares that tally, and the entries on disk, with what the case expects.
 */
#include "cleanup/trash_user_folder_cleanup.h"
#include "fileops/recycle_bin.h"
#include "fileops/verified_cache_deletion.h"
#include "platform/mount_table.h"
#include "platform/process_held_entries.h"
#include "platform/volume_info.h"
#include "support/file_helpers.h"
#include "support/holding_child.h"
#include "support/plain_ui_loop_test.h"
#include "support/scoped_mount.h"
#include "support/scripted_user_interaction.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace bh {
namespace {

// Limit handed to RunUntil for each removal; the helpers expect it to return true, so a completion
// that fails to arrive is a test failure.
constexpr uint32_t kPatienceMs = 10000;

// What a removal did, by item, as its summary shows it.
struct TTally {
    int64_t FilesRemoved = 0;
    int64_t FoldersRemoved = 0;
    int64_t FilesLeft = 0;
    int64_t FoldersLeft = 0;
    // Allocated bytes, not file lengths: the test compares this with the sum of AllocatedOf over
    // the entries that went.
    int64_t BytesFreed = 0;
};

// The two ways a Trash folder is removed: emptying the user's own Trash,
// and the verified deletion of a user's Trash folder.
enum class TRoad { rEmptyTrash, rUserFolder };

// The parameter picks the road, so the test body runs once for each road with a fixture of its
// own.
class TrashRemovalRaceTest : public test::PlainUiLoopTest, public ::testing::WithParamInterface<TRoad> {
protected:
    void SetUp() override {
        // The mount covers the existing folder fTop, so the paths computed in the member
        // initialisers stay right while the Trash lies on a file system of its own.
        fMount.emplace(test::ScopedMount::Tmpfs(fTop, 4));
        if (!fMount->Mounted())
            GTEST_SKIP() << "mounting is not permitted here";
        // Read after the mount: before it, the same path would give the volume beneath. Both
        // removals are handed this serial.
        fSerial = GetVolumeSerialNumber(*GetMountOfPath(fTop));
    }

    std::string At(const std::string& relative) const { return fTrash + "/" + relative; }

    // A freedesktop.org Trash: three items, each with its .trashinfo, and its size cache.
    void LayOutTrash() {
        // The cases of one run share the mount, so what the case before kept, such as new.txt, has
        // to go first.
        std::filesystem::remove_all(fTrash);
        Trash("folder/a.txt", std::string(6000, 'a'));
        // Written directly because the folder is one item: its only .trashinfo came with a.txt in
        // the line above.
        fTemp.WriteFile(fTrashName + "/files/folder/b.txt", std::string(3000, 'b'));
        Trash("report.txt", std::string(5000, 'r'));
        Trash("notes.txt", std::string(2000, 'n'));
        ::chmod(fTrash.c_str(), 0700);
    }

    // The item `path` names (its first component) in files/, with its .trashinfo.
    void Trash(const std::string& path, const std::string& text) {
        fTemp.WriteFile(fTrashName + "/files/" + path, text);
        // "folder/a.txt" gives the item "folder"; "report.txt" has no slash, so find returns npos
        // and substr keeps the whole name.
        const std::string item = path.substr(0, path.find('/'));
        fTemp.WriteFile(fTrashName + "/info/" + item + ".trashinfo",
                        "[Trash Info]\nPath=/" + item + "\nDeletionDate=2026-01-01T00:00:00\n");
    }

    // Lists the Trash as the question does, lets `change` happen, then removes.
    TTally Remove(const std::function<void()>& change) {
        return GetParam() == TRoad::rEmptyTrash ? EmptyTrash(change) : DeleteUserFolder(change);
    }

    TTally EmptyTrash(const std::function<void()>& change) {
        TRecycleBinListing listing;
        EXPECT_EQ(ListRecycleBin(fTop, listing), S_OK);
        // This is the gap under test: the listing is complete, and the removal works from it
        // without being told of the change.
        change();
        TListedRemovalTally emptying;
        bool done = false;
        EmptyRecycleBinAsync(
            4, fTop, std::move(listing), SHERB_NOCONFIRMATION,
            [&](const TFileOperationResult&, const TListedRemovalTally& e) {
                // The tally is copied before the flag is set, so it is filled when the loop below
                // stops.
                emptying = e;
                done = true;
            },
            fSerial);
        EXPECT_TRUE(fLoop->RunUntil([&] { return done; }, kPatienceMs));
        return {emptying.FilesRemoved, emptying.FoldersRemoved, emptying.FilesLeft, emptying.FoldersLeft,
                emptying.BytesFreed};
    }

    // The tally comes from the shared outcome that the removal procedure fills; the two results
    // handed to the completion callback are ignored.
    TTally DeleteUserFolder(const std::function<void()>& change) {
        auto listing = std::make_shared<TTrashUserFolderListing>(ListTrashUserFolder(fTrash));
        EXPECT_FALSE(listing->Unknown);
        change();
        auto outcome = std::make_shared<TListedRemovalTally>();
        // opSkip leaves the test's own process out of the /proc reading. The file in the held-open
        // case is held by a child process, so it is still found.
        TListedRemovalProc removal = MakeTrashUserFolderRemoval(
            listing, [] { return ReadProcessHeldEntries({}, "/proc", TOwnProcess::opSkip); }, outcome);
        bool done = false;
        DeleteListedCacheItemsAsync(
            {fTrash}, std::move(removal), 0, 0,
            [&](const TCacheItemEnumerationResult&, const TFileOperationResult&) { done = true; }, fSerial);
        EXPECT_TRUE(fLoop->RunUntil([&] { return done; }, kPatienceMs));
        return {outcome->FilesRemoved, outcome->FoldersRemoved, outcome->FilesLeft, outcome->FoldersLeft,
                outcome->BytesFreed};
    }

    // Declared first because the paths below are computed from it, and destroyed last, after the
    // mount inside it.
    test::TempFolder fTemp;
    std::string fTop = fTemp.MakeFolder("volume");
    // For user id 1000 this is volume/.Trash-1000, the per-user Trash at the top of a volume.
    std::string fTrashName = "volume/.Trash-" + std::to_string(::getuid());
    std::string fTrash = fTemp / fTrashName;
    std::optional<test::ScopedMount> fMount;
    uint32_t fSerial = 0;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    // Has to follow fUser, which it is initialised with.
    TUserInteractionInstallation fUserInstallation{fUser};
};

// Between the question's listing and the removal one thing happens to the
// Trash. An item goes only as it was listed, and with its .trashinfo; one
// that changed stays with its .trashinfo; the summary counts the files and
// folders that went and the bytes of all of it, .trashinfo files too.
TEST_P(TrashRemovalRaceTest, OnlyListedUnchangedItemsGoEachWithItsTrashInfo) {
    // Each of these lists holds all the entries of one item with its .trashinfo, so joining them
    // moves whole items between Gone and Kept.
    const std::vector<std::string> folder = {"files/folder", "files/folder/a.txt", "files/folder/b.txt",
                                             "info/folder.trashinfo"};
    const std::vector<std::string> report = {"files/report.txt", "info/report.txt.trashinfo"};
    const std::vector<std::string> notes = {"files/notes.txt", "info/notes.txt.trashinfo"};
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const std::vector<std::string>& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Lives outside the cases because a change starts the child and it has to hold the file until
    // the removal is over.
    std::optional<test::HoldingChild> child;
    struct Case {
        const char* Name;
        std::function<void()> Change;
        std::vector<std::string> Gone;
        std::vector<std::string> Kept;
        TTally Expected; // without the bytes, which are those of Gone
    };
    // In the clean run the 4 files are a.txt, b.txt, report.txt and notes.txt; the .trashinfo
    // files add bytes but no count. Entries that were not listed are not counted as left either:
    // late.txt leaves FilesLeft at 0, and new.txt shows only through its folder.
    const Case cases[] = {
        {"clean run", [] {}, join({folder, report, notes}), {}, {4, 1, 0, 0}},
        {"a file created inside a listed folder",
         [&] { fTemp.WriteFile(fTrashName + "/files/folder/new.txt", "n"); },
         join({{"files/folder/a.txt", "files/folder/b.txt"}, report, notes}),
         {"files/folder", "files/folder/new.txt", "info/folder.trashinfo"},
         // The files that went from inside the folder that stays count too.
         {4, 0, 0, 1}},
        {"a listed file appended to",
         [&] { std::ofstream(At("files/report.txt"), std::ios::app) << "more"; },
         join({folder, notes}),
         report,
         {3, 1, 1, 0}},
        {"a listed file held open by a process",
         [&] {
             child.emplace(test::HeldByChild{
                 .OpenFile = At("files/report.txt"), .WorkingFolder = "", .MappedFile = ""});
         },
         join({folder, notes}),
         report,
         {3, 1, 1, 0}},
        {"a listed file rewritten with its size and modification time put back",
         [&] { test::RewriteKeepingSizeAndTimes(At("files/report.txt")); },
         join({folder, notes}),
         report,
         {3, 1, 1, 0}},
        {"an item trashed after the listing",
         [&] { Trash("late.txt", "late"); },
         join({folder, report, notes}),
         {"files/late.txt", "info/late.txt.trashinfo"},
         {4, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LayOutTrash();
        // Summed before the removal, as the sizes cannot be read once the entries are gone.
        int64_t goingBytes = 0;
        for (const std::string& gone : c.Gone)
            goingBytes += test::AllocatedOf(At(gone));
        const TTally tally = Remove([&] {
            c.Change();
            // Cases without a child pass through !child; in the held-open case the child must have
            // started before the removal looks for holders.
            ASSERT_TRUE(!child || child->Started());
        });
        // Lets go of report.txt and makes !child true again for the cases that follow.
        child.reset();
        for (const std::string& gone : c.Gone)
            EXPECT_FALSE(test::EntryExists(At(gone))) << gone;
        for (const std::string& kept : c.Kept)
            EXPECT_TRUE(test::EntryExists(At(kept))) << kept;
        EXPECT_EQ(tally.FilesRemoved, c.Expected.FilesRemoved);
        EXPECT_EQ(tally.FoldersRemoved, c.Expected.FoldersRemoved);
        EXPECT_EQ(tally.FilesLeft, c.Expected.FilesLeft);
        EXPECT_EQ(tally.FoldersLeft, c.Expected.FoldersLeft);
        EXPECT_EQ(tally.BytesFreed, goingBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, TrashRemovalRaceTest,
                         ::testing::Values(TRoad::rEmptyTrash, TRoad::rUserFolder), [](const auto& info) {
                             // These names replace the numeric suffixes in the test's name; they
                             // have to be unique and free of spaces and dashes.
                             return info.param == TRoad::rEmptyTrash ? "EmptyTrash" : "UserFolder";
                         });

} // namespace
} // namespace bh
