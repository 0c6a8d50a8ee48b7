/*
 * Runs the temporary folder clean-up on real files, sockets, links and child processes. A
 * selection lists the top-level items that may go, a plan made from it records the entries below
 * them as well, and a check compares each entry with that plan just before it is removed. The
 * tally then needs the selection, the deletion result, the check and the plan of the same run. The
 * tests change the folder between these steps, so the order of selecting, planning, changing and
 * deleting matters.
 */
#include "cleanup/temp_folder_cleanup.h"
#include "fileops/permanent_delete.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "support/file_helpers.h"
#include "support/holding_child.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace bh {
namespace {

// Sorted, because a folder listing comes in no fixed order and the tests compare whole lists.
std::vector<std::string> NamesOf(const TTempCleanupSelection& selection) {
    std::vector<std::string> names;
    for (const TListedItem& item : selection.Items)
        names.push_back(item.Name);
    std::sort(names.begin(), names.end());
    return names;
}

// Binding creates the socket's entry in the folder, and closing the descriptor does not remove it,
// so the entry outlives this call.
void MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be strictly shorter than sun_path, so that the zeroed address still ends it
    // with a null character. Below a long temporary path little room is left, which a short socket
    // name helps with.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// A shared temporary folder as a running desktop leaves it.
class SharedTempFolder : public ::testing::Test {
protected:
    // Makes nine top-level entries, the EntryCount a test expects: two plain ones, another user's
    // file, a link, a FIFO, a socket and three that a child process can hold.
    void SetUp() override {
        fTemp.WriteFile("plain.txt", std::string(10000, 'p'));
        fTemp.WriteFile("plain-folder/a/b.txt", "b");
        fTemp.WriteFile("plain-folder/c.txt", "cc");
        fTemp.WriteFile("other-user.txt", "o");
        test::GiveTree(fTemp / "other-user.txt", 65534);
        test::MakeSymlink(fOutside.Path(), fTemp / "link-to-outside");
        ASSERT_EQ(::mkfifo((fTemp / "fifo").c_str(), 0600), 0);
        MakeSocket(fTemp / "s");
        fTemp.WriteFile("held-open.txt", "h");
        fTemp.WriteFile("working/inner/file.txt", "w");
        fTemp.WriteFile("mapped/lib.so", std::string(4096, 'l'));
    }

    test::TempFolder fOutside;
    test::TempFolder fTemp;
};

TEST_F(SharedTempFolder, OnlyThePlainOwnItemsThatNoProcessHoldsAreOffered) {
    // The child holds one item in each of three ways: an open file, a working folder and a
    // mapping. The last two lie below the top level, yet they keep the whole of "working" and
    // "mapped" out, which makes HeldCount 3.
    test::HoldingChild child({.OpenFile = fTemp / "held-open.txt",
                              .WorkingFolder = fTemp / "working/inner",
                              .MappedFile = fTemp / "mapped/lib.so"});
    ASSERT_TRUE(child.Started());
    // Held entries are read only once the child is known to run. The folder is passed with a
    // trailing slash and comes back without it.
    const TTempCleanupSelection selection =
        SelectTempCleanupItems(fTemp.Path() + "/", ::getuid(), ReadProcessHeldEntries());
    EXPECT_EQ(selection.Error, ERROR_SUCCESS);
    EXPECT_EQ(selection.Folder, fTemp.Path());
    EXPECT_EQ(NamesOf(selection), (std::vector<std::string>{"plain-folder", "plain.txt"}));
    EXPECT_EQ(selection.HeldCount, 3);
    EXPECT_EQ(selection.EntryCount, 9);
}

TEST_F(SharedTempFolder, TotalsMeasureTheSelectionOnly) {
    // With empty held entries nothing counts as in use, so the three items a child could hold are
    // selected too. The other user's file, the link, the FIFO and the socket add no files to the
    // six.
    const TTempCleanupSelection selection = SelectTempCleanupItems(fTemp.Path(), ::getuid(), THeldEntries());
    const TTempFolderTotals totals = MeasureTempCleanupItems(selection, {});
    // plain.txt, b.txt, c.txt, held-open.txt, working/inner/file.txt, mapped/lib.so.
    EXPECT_EQ(totals.Files, 6);
    EXPECT_GE(totals.Size, 10000);
    EXPECT_FALSE(totals.Cancelled);

    // The callback asks for cancelling from its first call on, and the totals must say so, since
    // they may then be incomplete.
    const TTempFolderTotals cancelled = MeasureTempCleanupItems(selection, [] { return true; });
    EXPECT_TRUE(cancelled.Cancelled);
}

TEST_F(SharedTempFolder, SharedAndServiceFoldersAndDisplayLocksAreNeverOffered) {
    // What an X session leaves, and the private /tmp of running services,
    // made by the user the clean-up acts for.
    for (const auto& [name, mode] :
         {std::pair{".X11-unix", 01777},
          {".ICE-unix", 01755},
          {"open", 0777},
          {"systemd-private-3f2a9c0d5e6b4a718293a4b5c6d7e8f9-cups.service-Xy1Zq2", 0700},
          {"snap-private-tmp", 0700}}) {
        fTemp.MakeFolder(name);
        // Unlike the mode given when a folder is created, chmod is not cut by the umask, so 0777
        // and the sticky bit arrive as written. "open" has a harmless name and must be refused for
        // its mode, while the 0700 folders must be refused for their names.
        ASSERT_EQ(::chmod((fTemp / name).c_str(), mode), 0);
    }
    fTemp.WriteFile(".X0-lock", "       812\n");
    // Resembles a display lock but has no display number and does not end in "-lock", so it must
    // still be offered.
    fTemp.WriteFile(".X-lockless", "x");
    const std::vector<std::string> names =
        NamesOf(SelectTempCleanupItems(fTemp.Path(), ::getuid(), THeldEntries()));
    for (const char* never :
         {".X11-unix", ".ICE-unix", "open", ".X0-lock",
          "systemd-private-3f2a9c0d5e6b4a718293a4b5c6d7e8f9-cups.service-Xy1Zq2", "snap-private-tmp"})
        EXPECT_EQ(std::count(names.begin(), names.end(), never), 0) << never;
    EXPECT_EQ(std::count(names.begin(), names.end(), ".X-lockless"), 1);
}

TEST_F(SharedTempFolder, AnEntryIsCheckedByOwnerKindAndIdentity) {
    const TTempCleanupSelection selection = SelectTempCleanupItems(fTemp.Path(), ::getuid(), THeldEntries());
    const TRemovalPlan plan = PlanTempCleanupRemoval(selection, ::getuid());
    TPlannedRemovalCheck check(
        plan, ::getuid(), [] { return THeldEntries(); }, "TempFolderCleanup");
    // The entry as the deletion finds it just before it goes.
    auto verify = [&](const std::string& name) {
        const std::string path = fTemp / name;
        TFileStatus status;
        EXPECT_EQ(StatPath(path, status), ERROR_SUCCESS) << name;
        // The item describes what lies at the path now. Its PlannedEntry is set only if the plan
        // holds that path, so other-user.txt reaches the check without one and is refused.
        TFileOperationItem item = MakeFileOperationItem(path, status);
        for (size_t i = 0; i < plan.Entries.size(); ++i)
            if (plan.PathOf(i) == path)
                item.PlannedEntry = static_cast<int32_t>(i);
        TUniqueFd folder;
        // The identity is read by name relative to the opened parent folder, so it belongs to the
        // entry now in that folder.
        EXPECT_EQ(OpenDirectory(ExtractFileDir(path), folder), ERROR_SUCCESS);
        EXPECT_EQ(ReadEntryIdentityAt(folder.Get(), ExtractFileName(path).c_str(), item.Identity),
                  ERROR_SUCCESS);
        return check.Verify(item);
    };
    for (const char* listed : {"plain.txt", "plain-folder", "plain-folder/a/b.txt", "held-open.txt"})
        EXPECT_TRUE(verify(listed)) << listed;

    // Replaced by another file, handed to another user, swapped for a link.
    // (made before the old one goes, so that its inode number cannot be reused)
    ASSERT_EQ(::rename(fTemp.WriteFile("plain.new", "new").c_str(), (fTemp / "plain.txt").c_str()), 0);
    EXPECT_FALSE(verify("plain.txt"));
    // The owner changes for the whole tree, so the nested file is refused along with its folder.
    test::GiveTree(fTemp / "plain-folder", 65534);
    EXPECT_FALSE(verify("plain-folder"));
    EXPECT_FALSE(verify("plain-folder/a/b.txt"));
    ASSERT_EQ(::unlink((fTemp / "held-open.txt").c_str()), 0);
    test::MakeSymlink(fOutside.Path(), fTemp / "held-open.txt");
    EXPECT_FALSE(verify("held-open.txt"));
    // Never listed: another user's file.
    EXPECT_FALSE(verify("other-user.txt"));
}

// Gives the space taken on disk, not the file length: Linux counts st_blocks in units of 512 bytes
// whatever the block size. lstat measures a link itself, not its target.
int64_t AllocatedOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<int64_t>(st.st_blocks) * 512;
}

// Between the question and the answer each item but the first two meets
// one change; the removal then takes only what is still as it was listed.
TEST(TempFolderRemoval, OnlyWhatIsStillAsListedGoesAndTheOutcomeCountsItExactly) {
    test::TempFolder temp;
    temp.WriteFile("plain.txt", std::string(9000, 'p'));
    temp.WriteFile("plain-folder/a/b.txt", std::string(5000, 'b'));
    temp.WriteFile("opened.txt", "o");
    temp.WriteFile("appended.txt", "a");
    temp.WriteFile("rewritten.txt", "w");
    temp.WriteFile("replaced.txt", "r");
    temp.WriteFile("grown-folder/old.txt", std::string(3000, 'g'));
    temp.WriteFile("held-inside/deep/file.txt", "h");
    const TTempCleanupSelection selection = SelectTempCleanupItems(temp.Path(), ::getuid(), THeldEntries());
    ASSERT_EQ(selection.Items.size(), 8u);
    const TRemovalPlan plan = PlanTempCleanupRemoval(selection, ::getuid());
    int heldReadings = 0;
    TPlannedRemovalCheck check(
        plan, ::getuid(),
        [&heldReadings] {
            // Counts the readings of the process table. The test later expects exactly one, so the
            // check has to reuse the first reading for all items.
            ++heldReadings;
            return ReadProcessHeldEntries({}, "/proc", TOwnProcess::opSkip);
        },
        "TempFolderCleanup");
    // Summed before the deletion, while the entries still exist. The folders that go count with
    // their own blocks, but grown-folder is left out because it stays.
    int64_t expectedFreed = 0;
    for (const char* going :
         {"plain.txt", "plain-folder", "plain-folder/a", "plain-folder/a/b.txt", "grown-folder/old.txt"})
        expectedFreed += AllocatedOf(temp / going);

    struct Change {
        const char* Path;
        std::function<void()> Make;
    };
    // Declared out here so that the child starts only when its change is made, after the plan, and
    // keeps holding its files until the test ends.
    std::optional<test::HoldingChild> child;
    // Some changes are hard to notice: rewritten.txt keeps its size and times, and replaced.txt
    // gets the same content in a new file.
    const Change changes[] = {
        {"opened.txt",
         [&] {
             // One child holds two items, opened.txt and held-inside through its working folder.
             // That gives Held 2, with "editor" named once among the holders.
             child.emplace(test::HeldByChild{.OpenFile = temp / "opened.txt",
                                             .WorkingFolder = temp / "held-inside/deep",
                                             .MappedFile = "",
                                             .Name = "editor"});
         }},
        {"appended.txt", [&] { std::ofstream(temp / "appended.txt", std::ios::app) << "more"; }},
        {"rewritten.txt", [&] { test::RewriteKeepingSizeAndTimes(temp / "rewritten.txt"); }},
        {"replaced.txt",
         [&] { std::rename(temp.WriteFile("replaced.new", "r").c_str(), (temp / "replaced.txt").c_str()); }},
        {"grown-folder/new.txt", [&] { temp.WriteFile("grown-folder/new.txt", "n"); }},
    };
    for (const Change& change : changes)
        change.Make();
    ASSERT_TRUE(child && child->Started());

    std::vector<std::string> paths;
    for (const TListedItem& item : selection.Items)
        paths.push_back(TempItemPath(selection.Folder, item));
    TFileOperationResult result;
    // The plan and the check must describe the same entries as these paths. With lcKeep, new.txt,
    // made after the plan, survives and keeps grown-folder in place, while the planned old.txt
    // beside it goes.
    ExecutePermanentDeleteFiles(
        result, {.FileNames = paths,
                 .PreparedEntries = plan.Entries,
                 .VerifyItem = [&check](const TFileOperationItem& item) { return check.Verify(item); },
                 .LateContent = TLateContent::lcKeep});

    for (const char* gone : {"plain.txt", "plain-folder", "grown-folder/old.txt"})
        EXPECT_FALSE(test::EntryExists(temp / gone)) << gone;
    for (const Change& change : changes)
        EXPECT_TRUE(test::EntryExists(temp / change.Path)) << change.Path;
    // Nothing has this file open. It stays because the child works in the folder around it.
    EXPECT_TRUE(test::EntryExists(temp / "held-inside/deep/file.txt"));
    EXPECT_EQ(heldReadings, 1);
    const TListedRemovalTally outcome = TallyTempCleanup(selection, result, check, plan);
    // plain.txt, plain-folder with what it held (a, a/b.txt), and old.txt from inside the folder that stays.
    EXPECT_EQ(outcome.FilesRemoved, 3);
    EXPECT_EQ(outcome.FoldersRemoved, 2);
    // What stayed is counted by listed item, not by entry inside it: four top-level files and two
    // folders. These six match the reasons below, 2 held and 4 changed.
    EXPECT_EQ(outcome.FilesLeft, 4);
    EXPECT_EQ(outcome.FoldersLeft, 2);
    EXPECT_EQ(outcome.BytesFreed, expectedFreed);
    // Keeps the comparison above from passing as 0 equal to 0.
    EXPECT_GT(outcome.BytesFreed, 0);
    // Each that stayed, once by its first reason: held by the child, changed since.
    EXPECT_EQ(outcome.Stayed.Held, 2);
    EXPECT_EQ(outcome.Stayed.Holders, std::vector<std::string>{"editor"});
    EXPECT_EQ(outcome.Stayed.Changed, 4);
}

TEST(TempFolderEmptiness, OnlyAFolderWithoutAnyEntryIsEmpty) {
    test::TempFolder temp;
    EXPECT_TRUE(IsFolderWithoutEntries(temp.Path()));
    temp.WriteFile(".hidden", "");
    EXPECT_FALSE(IsFolderWithoutEntries(temp.Path()));
    // A missing folder is not called empty, so false does not prove that there is content.
    EXPECT_FALSE(IsFolderWithoutEntries(temp / "missing"));
}

} // namespace
} // namespace bh
