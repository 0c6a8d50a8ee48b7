/*
 * Covers the Trash in two parts: plain checks of how Unix uids become SID strings and account
 * names, and fixture tests that recycle, measure and empty real files. The larger fixture tests
 * mount a tmpfs inside a temporary folder, move files to its Trash through the shell file
 * operation, and compare what the code reports with what is found on disk. Emptying works on a
 * listing made beforehand, so anything that changes between listing and emptying is part of what
 * is tested. It also finishes asynchronously through a callback, which is why the tests pump the
 * fixture's loop. Tests that need a mount or root skip themselves where they cannot have it.
 */
#include "fileops/recycle_bin.h"
#include "fileops/shell_file_operation.h"
#include "platform/mount_table.h"
#include "platform/user_account.h"
#include "platform/volume_info.h"
#include "support/as_nobody.h"
#include "support/file_helpers.h"
#include "support/plain_ui_loop_test.h"
#include "support/scoped_mount.h"
#include "support/scripted_user_interaction.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

using test::EntryExists;

// Longest time the loop is pumped for an emptying to report back; running out fails the test
// instead of hanging it.
constexpr uint32_t kPatienceMs = 10000;

TEST(RecycleBinUserTest, SidsOfUnixUsers) {
    EXPECT_EQ(FormatUserSid(1000), "S-1-22-1-1000");
    EXPECT_EQ(GetCurrentUserSid(), "S-1-22-1-" + std::to_string(::getuid()));
    uint32_t uid = 0;
    // The prefix is matched without regard to case, and the largest 32-bit uid still has to fit.
    EXPECT_TRUE(TryParseUserSid("s-1-22-1-4294967295", uid));
    EXPECT_EQ(uid, 4294967295u);
    // Refused are a missing uid, 4294967296 (one past the 32-bit maximum), a trailing letter, a
    // well-formed SID that is not a Unix user's, and empty text.
    for (const char* bad : {"S-1-22-1-", "S-1-22-1-4294967296", "S-1-22-1-12a", "S-1-5-18", ""})
        EXPECT_FALSE(TryParseUserSid(bad, uid)) << bad;
}

TEST(RecycleBinUserTest, ResolvesTheCurrentUserServiceAccountsAndUnixUsers) {
    std::string current = GetCurrentUserSid();
    TRecycleBinUserInfo me = ResolveRecycleBinUser(current, current);
    EXPECT_TRUE(me.IsCurrentUser);
    EXPECT_TRUE(me.IsResolved);
    EXPECT_FALSE(me.IsSystemAccount);
    EXPECT_FALSE(me.DisplayName.empty());
    // A Unix account has no domain part, so both names agree; the service account below differs in
    // this.
    EXPECT_EQ(me.QualifiedName, me.DisplayName);

    TRecycleBinUserInfo system = ResolveRecycleBinUser("s-1-5-18", current);
    EXPECT_EQ(system.DisplayName, "SYSTEM");
    EXPECT_EQ(system.QualifiedName, "NT AUTHORITY\\SYSTEM");
    EXPECT_TRUE(system.IsSystemAccount && system.IsResolved && !system.IsCurrentUser);

    TRecycleBinUserInfo nobody = ResolveRecycleBinUser(FormatUserSid(test::kNobodyId), "");
    EXPECT_EQ(nobody.DisplayName, "nobody");
    EXPECT_TRUE(nobody.IsResolved);

    // Root and the accounts below the first regular user's uid are system accounts.
    TRecycleBinUserInfo root = ResolveRecycleBinUser("S-1-22-1-0", FormatUserSid(GetUidMin()));
    EXPECT_TRUE(root.IsSystemAccount && root.IsResolved && !root.IsCurrentUser);
    EXPECT_EQ(root.DisplayName, "root");
    // The boundary itself: with a minimum of 1000, uid 999 is a system account and 1000 is not.
    EXPECT_TRUE(ResolveRecycleBinUser(FormatUserSid(GetUidMin() - 1), "").IsSystemAccount);
    EXPECT_FALSE(ResolveRecycleBinUser(FormatUserSid(GetUidMin()), "").IsSystemAccount);
    // Only the lower bound counts, so the high uid of nobody does not make it a system account.
    EXPECT_FALSE(nobody.IsSystemAccount);

    // The uid fits in 32 bits, so the SID parses, but the test relies on no account having it. The
    // SID is handed back unchanged while the display name falls back to a fixed text.
    TRecycleBinUserInfo gone = ResolveRecycleBinUser("S-1-22-1-3999999999", current);
    EXPECT_EQ(gone.Sid, "S-1-22-1-3999999999");
    EXPECT_EQ(gone.DisplayName, "Unknown or deleted user");
    EXPECT_EQ(gone.QualifiedName, "");
    EXPECT_FALSE(gone.IsResolved || gone.IsCurrentUser || gone.IsSystemAccount);
}

class RecycleBinTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fTemp;
    std::shared_ptr<test::ScriptedUserInteraction> fUser = std::make_shared<test::ScriptedUserInteraction>();
    // Has to follow fUser, because members are initialized in declaration order and this one is
    // built from it.
    TUserInteractionInstallation fUserInstallation{fUser};

    // Only the names, undo and the error display are set, so the request's default operation has
    // to be a deletion; AllowUndo is what sends the items to the Trash. A failing ASSERT_EQ leaves
    // just this helper, and the calling test runs on.
    void Recycle(const std::vector<std::string>& paths) {
        TShellFileOperationRequest request;
        request.FileNames = paths;
        request.AllowUndo = true;
        request.NoErrorUi = true;
        TFileOperationResult result;
        RunShellFileOperation(result, request);
        ASSERT_EQ(result.HResult, S_OK);
    }

    // `mounts` are the file systems whose Trash is listed (none given: the machine's).
    TFileOperationResult Empty(const std::string& root, uint32_t flags, uint32_t serial,
                               const std::optional<std::vector<std::string>>& mounts = {}) {
        // The listing is taken here and then moved into the emptying, so what may be removed is
        // settled before any question is asked.
        TRecycleBinListing listing;
        EXPECT_EQ(ListRecycleBin(root, listing, {.MountPoints = mounts}), S_OK);
        TFileOperationResult seen;
        bool done = false;
        // The 4 is the owner window; it turns up again as "enable 4" in the recorded window calls.
        EmptyRecycleBinAsync(
            4, root, std::move(listing), flags,
            [&](const TFileOperationResult& r, const TListedRemovalTally&) {
                seen = r;
                done = true;
            },
            serial);
        EXPECT_TRUE(fLoop->RunUntil([&] { return done; }, kPatienceMs));
        // Once the callback has run, the operation must no longer count as active.
        EXPECT_FALSE(IsFileOperationActive());
        return seen;
    }

    // A file system of its own, so that its Trash holds only what a test puts there.
    std::string MountScratchVolume(std::optional<test::ScopedMount>& mount) {
        // The tmpfs covers "volume" in fTemp, so later writes to "volume/..." land on the new file
        // system. The mount is kept in the caller's optional to outlast this call, and an empty
        // result tells the caller to skip.
        std::string top = fTemp.MakeFolder("volume");
        mount.emplace(test::ScopedMount::Tmpfs(top));
        return mount->Mounted() ? top : std::string();
    }
};

// A Trash folder is recognized by its name together with its place: ".Trash-uid" or ".Trash/uid"
// directly in the top folder of a file system, or "Trash" in the user's data folder.
TEST_F(RecycleBinTest, UserFoldersAreTheTrashesOfTopFoldersAndHomes) {
    const std::string uid = std::to_string(::getuid());
    EXPECT_EQ(GetRecycleBinFolderOwnerSid("/.Trash-1000"), "S-1-22-1-1000");
    EXPECT_EQ(GetRecycleBinFolderOwnerSid("/.Trash-1000/"), "S-1-22-1-1000");
    EXPECT_EQ(GetRecycleBinFolderOwnerSid("/.Trash/1001"), "S-1-22-1-1001");
    // This path holds no uid, so the owner has to come from whose data folder it is.
    EXPECT_EQ(GetRecycleBinFolderOwnerSid(fData / "Trash"), GetCurrentUserSid());
    // The first five lack a usable uid or any Trash name. The last three are named correctly but
    // sit in a plain folder, neither the top of a file system nor the data folder.
    for (const std::string& path :
         {std::string("/.Trash"), std::string("/.Trash-"), std::string("/.Trash-x1"), std::string("/"),
          std::string(""), fTemp / ".Trash-1000", fTemp / ".Trash/1000", fTemp / "Trash"})
        EXPECT_FALSE(IsRecycleBinUserFolder(path)) << path;

    std::optional<test::ScopedMount> mount;
    std::string top = MountScratchVolume(mount);
    if (top.empty())
        GTEST_SKIP() << "mounting is not permitted here";
    // Nothing has been created on the volume yet, so the path and the mounts decide without the
    // folder having to exist. A level further down, in "sub", the same name no longer counts.
    EXPECT_TRUE(IsRecycleBinUserFolder(top + "/.Trash-" + uid));
    EXPECT_TRUE(IsRecycleBinUserFolder(top + "/.Trash/7/"));
    EXPECT_FALSE(IsRecycleBinUserFolder(top + "/sub/.Trash-" + uid));
}

TEST_F(RecycleBinTest, SizeAndCountFollowTheTrash) {
    std::optional<test::ScopedMount> mount;
    std::string top = MountScratchVolume(mount);
    if (top.empty())
        GTEST_SKIP() << "mounting is not permitted here";
    // Starting at -1 shows that the query writes both values even when the Trash is empty.
    int64_t size = -1, count = -1;
    EXPECT_EQ(QueryRecycleBin(top, size, count), S_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(count, 0);

    std::string file = fTemp.WriteFile("volume/five.txt", "12345");
    std::string folder = fTemp.MakeFolder("volume/folder");
    fTemp.WriteFile("volume/folder/a", "123");
    fTemp.WriteFile("volume/folder/sub/b", "1234");
    Recycle({file, folder});
    EXPECT_EQ(QueryRecycleBin(top, size, count), S_OK);
    // Only top-level items count: the folder is one item whatever it holds, so five.txt and folder
    // make 2.
    EXPECT_EQ(count, 2);
    // The space the items take, as du counts it.
    int64_t allocated = 0;
    // Walks "files" alone, so the .trashinfo files must not be part of the reported size.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             top + "/.Trash-" + std::to_string(::getuid()) + "/files")) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        // st_blocks is in units of 512 bytes whatever the file system's block size, so a 5-byte
        // file stored in one 4096-byte page has 8 blocks and adds 4096, not 5.
        allocated += st.st_blocks * 512;
    }
    EXPECT_EQ(size, allocated);
    EXPECT_GT(size, 0);
    // Every file system together counts them too: here, this volume's beside the test's home Trash.
    TTrashUsage all;
    EXPECT_EQ(QueryRecycleBin("", THeldEntries{}, all, {}, std::vector<std::string>{top}), S_OK);
    // The sum equals the volume's own figures because the home Trash is empty in this test.
    EXPECT_EQ(all.NumItems, 2);
    EXPECT_EQ(all.Size, size);

    // A failed query resets both outputs, so the 2 from the earlier call must not linger.
    EXPECT_EQ(QueryRecycleBin(fTemp / "missing", size, count), HResultFromWin32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(count, 0);
}

// Where the user's Trash of a volume would be, another user's folder, or
// one everybody may write into, holds nothing of the user's: emptying the
// Trash leaves what is in it.
TEST_F(RecycleBinTest, EmptyingLeavesATrashFolderThatIsNotTheUsersOwn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to the user nobody";
    std::optional<test::ScopedMount> mount;
    const std::string top = MountScratchVolume(mount);
    if (top.empty())
        GTEST_SKIP() << "mounting is not permitted here";
    const std::string name = "volume/.Trash-" + std::to_string(::getuid());
    const std::string trash = fTemp / name;
    // The right serial number is passed, so the volume check cannot be what protects the planted
    // file.
    const uint32_t serial = GetVolumeSerialNumber(*GetMountOfPath(top));
    // Each case breaks one condition only: a private folder of another owner, then the user's own
    // folder with mode 0777.
    for (const auto& [owner, mode] : {std::pair{65534u, 0700u}, {::getuid(), 0777u}}) {
        SCOPED_TRACE(mode == 0777u ? "writable by everybody" : "the user nobody's");
        // The file gets a matching .trashinfo so that it looks like a genuine item, and only the
        // folder's owner or mode can speak against it.
        const std::string planted = fTemp.WriteFile(name + "/files/x", "x");
        fTemp.WriteFile(name + "/info/x.trashinfo", "[Trash Info]\nPath=x\n");
        test::GiveTree(trash, owner);
        test::SetMode(trash, mode);
        Empty(top, SHERB_NOCONFIRMATION, serial);
        EXPECT_TRUE(EntryExists(planted));
        // Clears the folder so that the second round does not inherit the first one's owner and
        // mode.
        std::filesystem::remove_all(trash);
    }
}

TEST_F(RecycleBinTest, EmptyingChecksTheVolumeAndRemovesOnlyWhatIsInTheTrash) {
    std::optional<test::ScopedMount> mount;
    std::string top = MountScratchVolume(mount);
    if (top.empty())
        GTEST_SKIP() << "mounting is not permitted here";
    // Lies beside the volume and is reachable from the Trash only through the link made below.
    // Emptying has to remove the link and not follow it.
    std::string outside = fTemp.WriteFile("outside/keep.txt", "keep");
    std::string folder = fTemp.MakeFolder("volume/folder");
    fTemp.WriteFile("volume/folder/a", "a");
    test::MakeSymlink(fTemp / "outside", folder + "/link");
    Recycle({folder, fTemp.WriteFile("volume/b.txt", "b")});
    std::string trash = top + "/.Trash-" + std::to_string(::getuid());
    // Without the link in the Trash, the later check on the outside file would prove nothing.
    ASSERT_TRUE(EntryExists(trash + "/files/folder/link"));

    uint32_t serial = GetVolumeSerialNumber(*GetMountOfPath(top));
    // Flipping the lowest bit gives a number that is certain to differ from the real one.
    TFileOperationResult result = Empty(top, SHERB_NOCONFIRMATION, serial ^ 1);
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x80070011u);
    EXPECT_FALSE(result.AnyOperationsAborted);
    EXPECT_TRUE(EntryExists(trash + "/files/b.txt"));
    // The whole Trash, listed on this volume only, is no volume to check the serial number against.
    EXPECT_EQ(
        static_cast<uint32_t>(Empty("", SHERB_NOCONFIRMATION, serial, std::vector<std::string>{top}).HResult),
        0x80004005u);
    // A root on none of the mounts the listing was given: its Trash is neither listed nor emptied.
    result = Empty(top, SHERB_NOCONFIRMATION, serial, std::vector<std::string>{});
    // Success alone does not mean that something was removed. An empty vector stands for no mounts
    // at all, unlike the absent one, which stands for the machine's.
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_TRUE(EntryExists(trash + "/files/b.txt"));

    // Flags of 0 leave out SHERB_NOCONFIRMATION, so the question is asked and gets this answer.
    // Declining sets the aborted flag, which the wrong serial number above left clear.
    fUser->Answer({idNo});
    result = Empty(top, 0, 0);
    EXPECT_EQ(static_cast<uint32_t>(result.HResult), 0x800704C7u);
    EXPECT_TRUE(result.AnyOperationsAborted);
    // One box in all: the earlier calls, made with SHERB_NOCONFIRMATION, asked nothing.
    ASSERT_EQ(fUser->Boxes().size(), 1u);
    EXPECT_EQ(fUser->Boxes()[0].Text,
              "Are you sure you want to permanently delete all of the items in the Trash?");
    EXPECT_TRUE(EntryExists(trash + "/files/b.txt"));

    // Info files without their items: one left long ago, one of a recycle
    // that has not moved its item in yet.
    std::ofstream(trash + "/info/stale.trashinfo") << "[Trash Info]\n";
    // Both info files have the same text and lack an item, so age alone must tell them apart. The
    // time comes from the file clock because last_write_time takes its time points.
    const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(trash + "/info/stale.trashinfo", hourAgo);
    std::ofstream(trash + "/info/under-way.trashinfo") << "[Trash Info]\n";

    result = Empty(top, SHERB_NOCONFIRMATION, serial);
    EXPECT_EQ(result.HResult, S_OK);
    EXPECT_TRUE(result.Successful());
    EXPECT_TRUE(std::filesystem::is_empty(trash + "/files"));
    std::vector<std::string> infoLeft;
    for (const auto& entry : std::filesystem::directory_iterator(trash + "/info"))
        infoLeft.push_back(entry.path().filename());
    EXPECT_EQ(infoLeft, std::vector<std::string>{"under-way.trashinfo"});
    EXPECT_TRUE(EntryExists(outside));
    int64_t size = -1, count = -1;
    EXPECT_EQ(QueryRecycleBin(top, size, count), S_OK);
    // The info file left behind has no item in "files", so it does not count.
    EXPECT_EQ(count, 0);
    // The owner window ends enabled.
    EXPECT_EQ(fUser->WindowCalls().back(), "enable 4");
}

// The question lists the Trash; before the answer another item is trashed,
// a listed one is replaced under its name and a file system is mounted in
// a listed folder. Only the listed entries go.
TEST_F(RecycleBinTest, EmptyingRemovesTheListedEntriesOnlyAndCountsThemExactly) {
    std::optional<test::ScopedMount> mount;
    std::string top = MountScratchVolume(mount);
    if (top.empty())
        GTEST_SKIP() << "mounting is not permitted here";
    fTemp.WriteFile("volume/folder/x", std::string(3000, 'x'));
    fTemp.WriteFile("volume/folder/sub/y", "y");
    fTemp.WriteFile("volume/busy/z", std::string(7000, 'z'));
    // An empty folder that later serves as a mount point inside an item already in the Trash.
    fTemp.MakeFolder("volume/busy/mnt");
    Recycle({fTemp.WriteFile("volume/a.txt", std::string(9000, 'a')), fTemp / "volume/folder",
             fTemp.WriteFile("volume/swapped.txt", "s"), fTemp / "volume/busy"});
    const std::string trash = top + "/.Trash-" + std::to_string(::getuid());
    TRecycleBinListing listing;
    ASSERT_EQ(ListRecycleBin(top, listing), S_OK);
    ASSERT_EQ(listing.Offered, 4);
    // Measured before the emptying, while lstat can still find the entries. Left out are
    // swapped.txt, busy and its mnt, which are expected to stay.
    int64_t expectedFreed = 0;
    // The .trashinfo files of the items that go, go with them.
    for (const char* going :
         {"files/a.txt", "files/folder", "files/folder/x", "files/folder/sub", "files/folder/sub/y",
          "files/busy/z", "info/a.txt.trashinfo", "info/folder.trashinfo"}) {
        struct stat st {};
        ASSERT_EQ(::lstat((trash + "/" + going).c_str(), &st), 0);
        expectedFreed += st.st_blocks * 512;
    }

    Recycle({fTemp.WriteFile("volume/late.txt", "l")});
    // The rename puts a different file under the listed name and leaves its .trashinfo untouched,
    // so the name alone would still match.
    ASSERT_EQ(::rename(fTemp.WriteFile("volume/new", "n").c_str(), (trash + "/files/swapped.txt").c_str()),
              0);
    // Being declared after the outer mount, this one is destroyed first; the outer volume could
    // not be unmounted normally with another still inside it.
    const test::ScopedMount inner = test::ScopedMount::Tmpfs(trash + "/files/busy/mnt");
    ASSERT_TRUE(inner.Mounted());
    TListedRemovalTally emptying;
    bool done = false;
    // Called directly because Empty would make a fresh listing at this point, including the late
    // changes, and would drop the tally.
    EmptyRecycleBinAsync(
        4, top, std::move(listing), SHERB_NOCONFIRMATION,
        [&](const TFileOperationResult&, const TListedRemovalTally& e) {
            emptying = e;
            done = true;
        },
        GetVolumeSerialNumber(*GetMountOfPath(top)));
    ASSERT_TRUE(fLoop->RunUntil([&] { return done; }, kPatienceMs));

    for (const char* gone : {"files/a.txt", "files/folder", "info/a.txt.trashinfo", "info/folder.trashinfo"})
        EXPECT_FALSE(EntryExists(trash + "/" + gone)) << gone;
    EXPECT_FALSE(EntryExists(trash + "/files/busy/z"));
    // An item that stays keeps its .trashinfo, even busy, which has lost part of its content.
    for (const char* kept : {"files/late.txt", "info/late.txt.trashinfo", "files/swapped.txt",
                             "info/swapped.txt.trashinfo", "files/busy/mnt", "info/busy.trashinfo"})
        EXPECT_TRUE(EntryExists(trash + "/" + kept)) << kept;
    // a.txt, folder with what it held (x, sub, sub/y), and busy/z from inside the folder that stays.
    EXPECT_EQ(emptying.FilesRemoved, 4);
    // These are folder and folder/sub. The two removed .trashinfo files add to the bytes freed but
    // not to the file count, which would otherwise be 6.
    EXPECT_EQ(emptying.FoldersRemoved, 2);
    // The replaced item is no longer the listed one: it stays, and counts as
    // left as on every road; so does the folder a mount came into.
    EXPECT_EQ(emptying.FilesLeft, 1);
    EXPECT_EQ(emptying.FoldersLeft, 1);
    // One file and one folder make 2. The late item appears in no count because it was never
    // listed.
    EXPECT_EQ(emptying.Stayed.Changed, 2);
    EXPECT_EQ(emptying.BytesFreed, expectedFreed);
    // Keeps the comparison above from passing with 0 on both sides.
    EXPECT_GT(emptying.BytesFreed, 0);
}

} // namespace
} // namespace bh
