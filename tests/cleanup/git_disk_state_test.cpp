/*
 * Checks the token made from a folder's state on disk, and the question whether an entry may have
 * changed since a given time. A test builds a small repository, takes a time, reads, changes
 * something and reads again with the same time; equal tokens mean that nothing relevant changed.
 * Other tests cover the limit on bytes read, the arithmetic on times of different precision, and a
 * work tree whose times are set back inside a disk image. Where a change is made, the time must be
 * taken before it.
 */
#include "cleanup/git_disk_state.h"
#include "platform/directory_enumerator.h"
#include "platform/file_time.h"
#include "support/run_tool.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace bh {
namespace {

TGitDiskState Read(const std::string& path, uint64_t since) {
    TUniqueFd folder;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(OpenDirectory(path, folder), ERROR_SUCCESS);
    return ReadGitDiskState(folder.Get(), since, {});
}

// Every case changes a fresh repository-like folder after its first read,
// or not: the read from the same time tells whether anything changed.
TEST(GitDiskStateTest, TheSameReadTellsWhetherAnythingBelowTheFolderChanged) {
    struct Case {
        const char* Name;
        // Returns the path because one case moves the folder; the others return the one they were
        // given.
        std::function<std::string(const std::string& folder)> Change; // the folder to read again
        bool Same;
    };
    const auto at = [](const std::string& folder, const char* name) { return folder + "/" + name; };
    const std::vector<Case> cases{
        {"nothing", [](const std::string& folder) { return folder; }, true},
        {"the folder renamed",
         [](const std::string& folder) {
             // The tokens must be equal after this, so the folder's own path or name must not go
             // into them.
             std::filesystem::rename(folder, folder + "-moved");
             return folder + "-moved";
         },
         true},
        {"a file added in the Git folder",
         [&](const std::string& folder) {
             std::ofstream(at(folder, ".git/refs/heads/topic")) << "x";
             return folder;
         },
         false},
        // Named by their bytes, objects never change: what the store gains tells nothing.
        {"a loose object and a pack added to the object stores",
         [&](const std::string& folder) {
             std::ofstream(at(folder, ".git/objects/ab/cdef")) << "blob";
             std::ofstream(at(folder, ".git/objects/pack/pack-1.pack")) << "PACK";
             std::ofstream(at(folder, ".git/modules/lib/objects/cd/ef01")) << "blob";
             return folder;
         },
         true},
        {"the object store's borrowing written",
         [&](const std::string& folder) {
             // Lies inside the object store but is no object: Git takes further object folders
             // from it, so unlike the added objects it has to change the token.
             std::ofstream(at(folder, ".git/objects/info/alternates")) << "/elsewhere/objects\n";
             return folder;
         },
         false},
        {"a folder named like loose objects outside an object store",
         [&](const std::string& folder) {
             // "ab" looks like one of the two-digit folders of loose objects. Only its place below
             // an objects folder may exempt it, otherwise work in src/ab would go unnoticed.
             std::ofstream(at(folder, "src/ab/notes.txt")) << "work";
             return folder;
         },
         false},
        {"a file's bytes rewritten at its size",
         [&](const std::string& folder) {
             // "int y;" has the same 6 bytes in length as "int x;", so the size alone does not
             // reveal the change.
             std::ofstream(at(folder, "src/main.c")) << "int y;";
             return folder;
         },
         false},
        {"a file made executable",
         [&](const std::string& folder) {
             std::filesystem::permissions(at(folder, "src/main.c"), std::filesystem::perms::owner_exec,
                                          std::filesystem::perm_options::add);
             return folder;
         },
         false},
        {"an ignored file removed",
         [&](const std::string& folder) {
             std::filesystem::remove(at(folder, "build/out.o"));
             return folder;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempFolder temp;
        temp.WriteFile("repo/.git/HEAD", "ref: refs/heads/main\n");
        temp.MakeFolder("repo/.git/refs/heads");
        // The store's folders exist before the first read, so the cases that add objects create
        // files only and no new folders.
        for (const char* store : {"repo/.git/objects/", "repo/.git/modules/lib/objects/"})
            for (const char* name : {"ab", "cd", "info", "pack"})
                temp.MakeFolder(std::string(store) + name);
        temp.MakeFolder("repo/src/ab");
        temp.WriteFile("repo/src/main.c", "int x;");
        temp.WriteFile("repo/build/out.o", "object");
        // Taken after the tree is written and used for both reads. With a different time for the
        // second read, the tokens could differ though nothing on disk had changed.
        const uint64_t since = FileTimeTicks(CurrentFileTime());
        const TGitDiskState before = Read(temp / "repo", since);
        // An empty token means that none could be made. Without this check two empty tokens would
        // compare as equal and pass for "nothing changed".
        ASSERT_EQ(before.Token.size(), 64u);
        const TGitDiskState after = Read(c.Change(temp / "repo"), since);
        EXPECT_EQ(after.Token == before.Token, c.Same);
        EXPECT_FALSE(after.Stopped);
    }
}

// Recent files are read for their bytes, up to a bound in all: beyond it, no token.
TEST(GitDiskStateTest, MoreRecentBytesThanItReadsGiveNoToken) {
    test::TempFolder temp;
    temp.WriteFile("repo/a-small", "small");
    // One byte below the limit, so this file fits by itself; with the 5 bytes of "small" the sum
    // is 4 over. The bound thus has to count all files together. Resizing sets the length without
    // writing that much data.
    std::filesystem::resize_file(temp.WriteFile("repo/b-large", ""), kGitDiskStateBytesLimit - 1);
    EXPECT_EQ(Read(temp / "repo", FileTimeTicks(CurrentFileTime())).Token, "");
}

// Times finer than seconds lag a change by at most the clock's tick; whole
// seconds (FAT, small ext4 inodes) by up to the racy margin.
TEST(GitDiskStateTest, AnEntryMayHaveChangedSinceATimeItsTimesCannotRuleOut) {
    constexpr uint64_t kSecond = 10'000'000;
    // Half a second past a whole second. Subtracting kSecond / 2 therefore gives a time with no
    // fraction, which is how the last two rows imitate a file system that stores whole seconds.
    constexpr uint64_t kSince = uint64_t(13'400'000'000) * kSecond + kSecond / 2;
    const struct {
        const char* Name;
        // Either time can give the change away: the fourth row was written a minute before kSince,
        // but its status changed a second after it.
        uint64_t Written, Changed;
        bool MayHaveChanged;
    } cases[] = {
        {"finer times a second before", kSince - kSecond, kSince - kSecond, false},
        {"finer times within the clock's tick", kSince - kSecond / 20, kSince - kSecond / 20, true},
        {"finer times after", kSince + 1, kSince + 1, true},
        {"written long before, its status changed since", kSince - 60 * kSecond, kSince + kSecond, true},
        {"whole seconds two seconds before", kSince - kSecond / 2 - 2 * kSecond,
         kSince - kSecond / 2 - 2 * kSecond, true},
        {"whole seconds four seconds before", kSince - kSecond / 2 - 4 * kSecond,
         kSince - kSecond / 2 - 4 * kSecond, false},
    };
    // Traced for whole seconds: 2.5 seconds before kSince still counts as possibly changed, 4.5
    // seconds before does not. With finer times 50 milliseconds before counts, and a full second
    // before does not.
    for (const auto& c : cases)
        EXPECT_EQ(MayGitEntryHaveChangedSince(c.Written, c.Changed, kSince), c.MayHaveChanged) << c.Name;
}

// The work tree read after a change made since its time tells of it, by the
// entry's times or its folder's; a tree older than that time, unchanged,
// does not. The kernel stamps no time older than now: the tree's times are
// put a minute back in an ext4 image, mounted through a loop device.
TEST(GitDiskStateTest, TheWorkTreesReadTellsWhetherAnyOfItMayHaveChangedSinceItsTime) {
    const struct {
        const char* Name;
        // An empty function also serves as the expected answer: the last check compares with
        // whether there was a change to make.
        std::function<void(const std::string& repo)> Change; // none: nothing changed
    } cases[] = {
        {"nothing since", nullptr},
        {"a file written", [](const std::string& repo) { std::ofstream(repo + "/src/main.c") << "int y;"; }},
        {"a file of a folder removed",
         [](const std::string& repo) { std::filesystem::remove(repo + "/build/out.o"); }},
        {"a file of the top removed",
         [](const std::string& repo) { std::filesystem::remove(repo + "/README"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempFolder temp;
        // Every folder and file of the tree has to be in this list. One left out would keep its
        // present time and could look changed in the row where nothing was.
        std::vector<std::string> entries{"repo", "repo/.git", "repo/src", "repo/build"};
        for (const char* file : {"repo/.git/HEAD", "repo/src/main.c", "repo/build/out.o", "repo/README"}) {
            temp.WriteFile("staging/" + std::string(file), file);
            entries.emplace_back(file);
        }
        const std::string image = temp / "tree.img";
        std::filesystem::resize_file(temp.WriteFile("tree.img", ""), 8 << 20);
        // -d fills the image from the staging folder without mounting it. Inodes of 256 bytes have
        // room for times finer than a second, which the 128-byte ones lack.
        ASSERT_EQ(
            test::RunTool({"mkfs.ext4", "-q", "-F", "-I", "256", "-d", temp / "staging", image}).ExitCode, 0);
        std::string commands;
        const std::string minuteAgo = "@" + std::to_string(::time(nullptr) - 60);
        // Sets both times, as either may tell of a change. Ordinary calls can set back a file's
        // mtime but not its ctime, hence debugfs. A line reads "set_inode_field /repo/src mtime @"
        // and the seconds.
        for (const std::string& entry : entries)
            for (const char* field : {"mtime", "ctime"})
                commands += "set_inode_field /" + entry + " " + field + " " + minuteAgo + "\n";
        const std::string script = temp.WriteFile("times.debugfs", commands);
        // Has to run before the mount, as a mounted file system must not be altered behind the
        // kernel's back.
        ASSERT_EQ(test::RunTool({"debugfs", "-w", "-f", script, image}).ExitCode, 0);
        // Declared after the temporary folder and so destroyed before it, which matters as the
        // image and the mount point both lie inside that folder.
        test::ScopedMount mount = test::ScopedMount::LoopExisting("ext4", image, temp.MakeFolder("tree"));
        if (!mount.Mounted())
            GTEST_SKIP() << "no loop mount here";
        const std::string repo = temp / "tree/repo";
        // Taken after the tree is set back and before the change, so the old entries lie a minute
        // before it and the changed ones after.
        const uint64_t since = FileTimeTicks(CurrentFileTime());
        if (c.Change)
            c.Change(repo);
        TUniqueFd folder;
        ASSERT_EQ(OpenDirectory(repo, folder), ERROR_SUCCESS);
        // Works on the descriptor owned by "folder", which is declared first and so outlives the
        // reader.
        TGitDiskStateReader reader(folder.Get(), since, {});
        reader.Read(TGitDiskStatePart::dpGitFolder);
        reader.Read(TGitDiskStatePart::dpWorkTree);
        ASSERT_EQ(reader.Result().Token.size(), 64u);
        // A removed file has no times left to look at. Its folder's do the telling: build for
        // out.o, and the top folder itself for README.
        EXPECT_EQ(reader.MayHaveChangedSince(TGitDiskStatePart::dpWorkTree), c.Change != nullptr);
    }
}

} // namespace
} // namespace bh
