/*
 * Checks the reading of procfs that tells which files and folders running processes hold, by
 * device and inode and not by name. The parser of maps text is tested on fixed input; the other
 * tests start a child that holds chosen files, take one reading, and compare it with lstat's
 * numbers for the same paths. Two cases need root: a child that sees a folder under another name
 * through a bind mount, and file systems whose files report a device of their own.
 */
#include "platform/directory_enumerator.h"
#include "platform/process_held_entries.h"
#include "support/as_nobody.h"
#include "support/holding_child.h"
#include "support/run_tool.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bh {
namespace {

// lstat describes a link itself, not its target. A failed lstat is recorded as a test failure and
// the function still returns an entry, with zeros from the initialised struct.
THeldEntry EntryOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

bool IsHeld(const THeldEntries& held, const std::string& path) {
    const THeldEntry entry = EntryOf(path);
    return held.Holds(entry.Device, entry.Inode);
}

// The folder is passed as an open descriptor, so the search below it starts from the folder that
// was opened here.
bool IsFolderOrBelowHeld(const THeldEntries& held, const std::string& folder) {
    TUniqueFd fd;
    EXPECT_EQ(OpenDirectory(folder, fd), ERROR_SUCCESS) << folder;
    return held.HoldsFolderOrBelow(fd.Get(), 256);
}

TEST(HeldEntries, MapsGiveEachMappedFileOnceWithItsLinkAndPath) {
    // The range becomes a name as map_files spells it, without leading zeros: 0055d0-55d1 gives
    // 55d0-55d1 and 00000000-00001000 gives 0-1000. Device numbers are hexadecimal, so 103:2a is
    // makedev(0x103, 0x2a). The second line for inode 1234 adds nothing, lines with inode 0 are
    // passed over, and a deleted file keeps its numbers but loses its path.
    const std::vector<TMappedFile> files =
        ParseMappedFiles("0055d0-55d1 r--p 00000000 08:01 1234                       /usr/bin/with space\n"
                         "55d1-55d2 rw-p 00000000 00:00 0                          [heap]\n"
                         "7f00-7f01 rw-p 00000000 00:00 0 \n"
                         "55d2-55d3 r-xp 00001000 08:01 1234                       /usr/bin/with space\n"
                         "7f01-7f02 r--p 00001000 103:2a 77                        /tmp/m (deleted)\n"
                         "short line\n"
                         // A range that names no address would name no map_files entry either.
                         "/../fd/3-55d9 r--p 00000000 08:01 4321 /not/an/address\n"
                         "00000000-00001000 r--p 00000000 08:01 99 /last/no/newline");
    EXPECT_EQ(files, (std::vector<TMappedFile>{{{makedev(8, 1), 1234}, "55d0-55d1", "/usr/bin/with space"},
                                               {{makedev(0x103, 0x2a), 77}, "7f01-7f02", ""},
                                               {{makedev(8, 1), 99}, "0-1000", "/last/no/newline"}}));
}

TEST(HeldEntries, OnePassSeesWhatAChildHoldsInAnyMountNamespace) {
    test::TempFolder folder;
    const std::string open = folder.WriteFile("open.txt", "x");
    const std::string mapped = folder.WriteFile("mapped.bin", std::string(8192, 'm'));
    const std::string cwd = folder.MakeFolder("work/deep");
    folder.MakeFolder("other");
    // One child holds three things in three ways: a descriptor, a working folder and a mapping.
    // The reading below has to find each of them and name the child by the name given here.
    test::HoldingChild child(
        {.OpenFile = open, .WorkingFolder = cwd, .MappedFile = mapped, .Name = "holder"});
    ASSERT_TRUE(child.Started());

    const THeldEntries held = ReadProcessHeldEntries();
    EXPECT_TRUE(IsHeld(held, open));
    EXPECT_TRUE(IsHeld(held, mapped));
    for (const std::string& path : {open, mapped, cwd}) {
        const THeldEntry entry = EntryOf(path);
        EXPECT_EQ(held.HolderOf(entry.Device, entry.Inode), "holder") << path;
    }
    TUniqueFd work;
    ASSERT_EQ(OpenDirectory(folder / "work", work), ERROR_SUCCESS);
    // The child sits in work/deep, so work itself is not held; the answer has to come from the
    // folder below it.
    EXPECT_EQ(held.FindHolderOfFolderOrBelow(work.Get(), 256), std::optional<std::string>("holder"));
    EXPECT_TRUE(IsFolderOrBelowHeld(held, folder / "work"));
    EXPECT_FALSE(IsFolderOrBelowHeld(held, folder / "other"));

    int asked = 0;
    // The callback answers true at its first call, since asked goes from 0 to 1. The reading stops
    // there and gives no entries.
    const THeldEntries none = ReadProcessHeldEntries([&asked] { return ++asked > 0; });
    EXPECT_EQ(none.GetCount(), 0u);

    // What the asking process holds itself is left out when asked so.
    const std::string own = folder.WriteFile("own.txt", "o");
    // The stream stays open to the end of the test, so both readings below are taken while this
    // process holds the file. They differ in the own-process option alone.
    std::ifstream holding(own);
    ASSERT_TRUE(holding.is_open());
    EXPECT_TRUE(IsHeld(ReadProcessHeldEntries(), own));
    const THeldEntries others = ReadProcessHeldEntries({}, "/proc", TOwnProcess::opSkip);
    EXPECT_FALSE(IsHeld(others, own));
    EXPECT_TRUE(IsHeld(others, open));
}

TEST(HeldEntries, AProcessInAMountNamespaceOfItsOwnHoldsWhatItSeesUnderOtherNames) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    test::TempFolder folder;
    const std::string file = folder.WriteFile("private/tmp/service.sock.lock", "s");
    folder.MakeFolder("private/tmp/work");
    folder.MakeFolder("elsewhere");
    // The service sees its private folder at "elsewhere".
    test::HoldingChild service({.OpenFile = folder / "elsewhere/service.sock.lock",
                                .WorkingFolder = folder / "elsewhere/work",
                                .MappedFile = "",
                                .BindSource = folder / "private/tmp",
                                .BindTarget = folder / "elsewhere"});
    if (!service.Started())
        GTEST_SKIP() << "mount namespaces are not permitted here";
    const THeldEntries held = ReadProcessHeldEntries();
    // Device and inode are the same under either name, so the path seen from here finds the entry.
    // A comparison of names would miss it.
    EXPECT_TRUE(IsHeld(held, file));
    EXPECT_TRUE(IsFolderOrBelowHeld(held, folder / "private"));
    // In this namespace elsewhere is still the empty folder made above, a different inode from the
    // one the child sees there.
    EXPECT_FALSE(IsFolderOrBelowHeld(held, folder / "elsewhere"));
}

} // namespace
} // namespace bh

namespace bh {
namespace {

// A file system whose files report another device than its super block,
// mounted for the test below `folder`: a btrfs subvolume, or an overlay.
struct OwnDeviceMount {
    std::string Name;
    // Returns the folder to put files in, or an empty string when the mount could not be made. The
    // mount itself is handed over in mounts, which the caller keeps for as long as the files are
    // used.
    std::function<std::string(const test::TempFolder& folder, std::vector<test::ScopedMount>& mounts)> Mount;
};

std::string MountBtrfsSubvolume(const test::TempFolder& folder, std::vector<test::ScopedMount>& mounts) {
    const std::string top = folder.MakeFolder("btrfs");
    mounts.push_back(test::ScopedMount::LoopImage("btrfs", folder / "btrfs.img", 128, top));
    // The subvolume command runs only when the image is mounted; otherwise it would work on the
    // plain folder. The mount stays in the vector if the command fails.
    if (!mounts.back().Mounted() ||
        test::RunTool({"btrfs", "-q", "subvolume", "create", top + "/sub"}).ExitCode != 0)
        return {};
    return top + "/sub";
}

std::string MountOverlay(const test::TempFolder& folder, std::vector<test::ScopedMount>& mounts) {
    // An overlay needs its upper and work folders on one file system, which holds here as both lie
    // in the same temporary folder.
    for (const char* name : {"lower", "upper", "work", "overlay"})
        folder.MakeFolder(name);
    mounts.push_back(test::ScopedMount::Command({"mount", "-t", "overlay", "overlay", "-o",
                                                 "lowerdir=" + (folder / "lower") + ",upperdir=" +
                                                     (folder / "upper") + ",workdir=" + (folder / "work"),
                                                 folder / "overlay"},
                                                folder / "overlay"));
    return mounts.back().Mounted() ? folder / "overlay" : std::string();
}

// A library or a database is held through its mapping alone once its
// descriptor is closed: the reading must give the numbers statx gives, as
// root through the mapping's link and as the holder's own user (who may not
// follow it) through the maps text and the process's root.
TEST(HeldEntries, AFileMappedWithItsDescriptorClosedIsHeldWhereFilesReportTheirOwnDevice) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    const OwnDeviceMount cases[] = {{"btrfs subvolume", MountBtrfsSubvolume}, {"overlay", MountOverlay}};
    for (const OwnDeviceMount& kind : cases) {
        SCOPED_TRACE(kind.Name);
        test::TempFolder folder;
        // The holder and the second reading run as another user, who has to pass through this
        // folder to reach the mapped file.
        ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
        // Declared after folder and before child: destruction runs in reverse, so the child goes
        // first, then the mounts, then the folder they lie in.
        std::vector<test::ScopedMount> mounts;
        const std::string where = kind.Mount(folder, mounts);
        // A kind that cannot be mounted counts as a failure, not a skip, and the loop goes on to
        // the next kind.
        if (where.empty()) {
            ADD_FAILURE() << kind.Name << " cannot be mounted here";
            continue;
        }
        ASSERT_EQ(::chmod(where.c_str(), 0777), 0);
        const std::string mapped = where + "/mapped.db";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the child maps the file.
        std::ofstream(mapped) << std::string(8192, 'm');
        const THeldEntry entry = EntryOf(mapped);
        // With no open file and no working folder given, the mapping is the one hold on the file
        // that the readings can report.
        test::HoldingChild child({.OpenFile = "",
                                  .WorkingFolder = "",
                                  .MappedFile = mapped,
                                  .Name = "database",
                                  .Uid = test::kNobodyId});
        ASSERT_TRUE(child.Started());

        const THeldEntries asRoot = ReadProcessHeldEntries();
        EXPECT_TRUE(asRoot.Holds(entry.Device, entry.Inode));
        EXPECT_EQ(asRoot.HolderOf(entry.Device, entry.Inode), "database");
        // The lambda tells its outcome by its return value, 0 for found, and the expectation is
        // checked out here. The entry was taken before, as root.
        EXPECT_EQ(test::RunAsNobody([&entry] {
                      const THeldEntries own = ReadProcessHeldEntries();
                      return own.HolderOf(entry.Device, entry.Inode) == "database" ? 0 : 1;
                  }),
                  0);
    }
}

} // namespace
} // namespace bh
