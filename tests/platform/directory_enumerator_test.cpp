/*
 * Checks the listing of folders through an open descriptor: what an entry carries, which paths are
 * refused on opening, and how large, closed, mounted and very deep folders behave. Most tests
 * build a tree in a temporary folder, list it with ListByName and look entries up by name, since a
 * directory has no fixed order. Entries() and Folder() speak of the latest List, so one enumerator
 * serves many folders in turn. The mount test skips itself where mounting is not permitted.
 */
#include "platform/directory_enumerator.h"
#include "support/as_nobody.h"
#include "support/deep_folder.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

// Opens and lists a folder, then keys copies of the entries by name. List is not called when
// opening fails, and the code goes to `error` only if the caller passed one; the callers below
// find a failure through the number of entries. A name listed twice is kept once, so this map
// cannot show duplicates.
std::map<std::string, TDirectoryEntry> ListByName(TDirectoryEnumerator& enumerator, const std::string& path,
                                                  DWORD* error = nullptr) {
    TUniqueFd fd;
    DWORD e = OpenDirectory(path, fd);
    if (e == ERROR_SUCCESS)
        e = enumerator.List(fd.Get());
    if (error)
        *error = e;
    std::map<std::string, TDirectoryEntry> byName;
    for (const TDirectoryEntry& entry : enumerator.Entries())
        byName.emplace(std::string(entry.Name), entry);
    return byName;
}

void SetTimes(const std::string& path, int64_t seconds, long nanoseconds) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    // Sets access and write time to the same moment, and on a symbolic link itself instead of its
    // target. A failed assertion leaves only this helper, not the calling test.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class DirectoryEnumeratorTest : public ::testing::Test {
protected:
    test::TempFolder fTemp;
    TDirectoryEnumerator fEnumerator;
};

TEST_F(DirectoryEnumeratorTest, EntriesCarryKindSizesAttributesAndTimes) {
    std::string file = fTemp.WriteFile("file.txt", "hello");
    fTemp.WriteFile(".hidden", "");
    ASSERT_EQ(::chmod(fTemp.WriteFile("readonly", "x").c_str(), 0444), 0);
    // Grows the file to 1 MiB without writing data, so its size exceeds the blocks it holds and it
    // counts as sparse.
    ASSERT_EQ(::truncate(fTemp.WriteFile("sparse", "").c_str(), 1 << 20), 0);
    fTemp.MakeFolder("sub");
    ASSERT_EQ(::symlink("sub", (fTemp / "link to sub").c_str()), 0);
    // A second name for the same inode, which is why file.txt has a link count of 2 below.
    ASSERT_EQ(::link(file.c_str(), (fTemp / "hard").c_str()), 0);
    fTemp.WriteFile("Größe ファイル", "12");
    fTemp.WriteFile("bad\xff", "");
    SetTimes(file, 1577934245, 123456789); // 2020-01-02 03:04:05.123456789 UTC

    auto entries = ListByName(fEnumerator, fTemp.Path());
    // The nine names made above, so "." and ".." are not among them. This must hold before the
    // lookups that follow, because operator[] adds an empty entry for a name that is missing.
    ASSERT_EQ(entries.size(), 9u);
    for (auto& [name, entry] : entries)
        EXPECT_EQ(entry.StatError, ERROR_SUCCESS) << name;

    const TDirectoryEntry& f = entries["file.txt"];
    EXPECT_EQ(f.Status.Kind, fkFile);
    EXPECT_EQ(f.Status.Size, 5u);
    EXPECT_EQ(f.Status.AllocatedSize % 512, 0u);
    EXPECT_EQ(f.Status.LinkCount, 2u);
    EXPECT_EQ(f.Status.Attributes, FILE_ATTRIBUTE_NORMAL);
    // The byte after the name is a zero, so Name.data() can go to a C call without a copy.
    EXPECT_EQ(f.Name.data()[f.Name.size()], '\0');
    // File times count steps of 100 ns from 1601, which lies 11,644,473,600 seconds before 1970.
    // The 123,456,789 ns become 1,234,567 steps, and the last 89 ns are dropped.
    EXPECT_EQ(FileTimeTicks(f.Status.LastWriteTime), (1577934245ull + 11644473600ull) * 10'000'000 + 1234567);
    EXPECT_EQ(f.Status.LastAccessTime, f.Status.LastWriteTime);
    EXPECT_FALSE(f.IsMountPoint);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(f.Status.Device, st.st_dev);
    EXPECT_EQ(f.Status.Inode, st.st_ino);
    // st_blocks counts units of 512 bytes whatever the block size of the file system.
    EXPECT_EQ(f.Status.AllocatedSize, static_cast<uint64_t>(st.st_blocks) * 512);
    EXPECT_EQ(entries["hard"].Status.Inode, f.Status.Inode);

    EXPECT_EQ(entries[".hidden"].Status.Attributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(entries["readonly"].Status.Attributes, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(entries["sparse"].Status.Size, 1u << 20);
    EXPECT_EQ(entries["sparse"].Status.Attributes, FILE_ATTRIBUTE_SPARSE_FILE);
    EXPECT_EQ(entries["sub"].Status.Kind, fkDirectory);
    EXPECT_EQ(entries["sub"].Status.Attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(entries["sub"].IsMountPoint);
    EXPECT_EQ(entries["Größe ファイル"].Status.Size, 2u);
    // The byte 0xff is not valid UTF-8, yet the name must come back byte for byte, or the file
    // could not be opened by it.
    EXPECT_EQ(entries.count("bad\xff"), 1u);

    // A symbolic link to a folder is the link itself, never its target.
    const TDirectoryEntry& link = entries["link to sub"];
    EXPECT_EQ(link.Status.Kind, fkSymbolicLink);
    EXPECT_EQ(link.Status.Attributes, FILE_ATTRIBUTE_REPARSE_POINT);
    // The size of a symbolic link is the length of its target text, here the 3 bytes of "sub".
    EXPECT_EQ(link.Status.Size, 3u);
    EXPECT_NE(link.Status.Inode, entries["sub"].Status.Inode);
}

TEST_F(DirectoryEnumeratorTest, BirthTimeIsTakenWhenTheFileSystemKeepsOne) {
    // Two seconds of slack, 20,000,000 steps of 100 ns, as the kernel may stamp files from a
    // coarser clock that lags behind the one read here.
    FILETIME before = FileTimeFromTicks(FileTimeTicks(CurrentFileTime()) - 20'000'000);
    fTemp.WriteFile("new", "");
    auto entries = ListByName(fEnumerator, fTemp.Path());
    const FILETIME& created = entries["new"].Status.CreationTime;
    if (IsEmptyFileTime(created))
        GTEST_SKIP() << "no birth times here";
    EXPECT_GE(FileTimeTicks(created), FileTimeTicks(before));
    EXPECT_LE(FileTimeTicks(created), FileTimeTicks(CurrentFileTime()));
}

TEST_F(DirectoryEnumeratorTest, OpeningRefusesLinksAndFiles) {
    fTemp.MakeFolder("sub");
    fTemp.WriteFile("file", "");
    ASSERT_EQ(::symlink("sub", (fTemp / "link").c_str()), 0);
    TUniqueFd parent, fd;
    ASSERT_EQ(OpenDirectory(fTemp.Path(), parent), ERROR_SUCCESS);
    struct Case {
        const char* Name;
        DWORD Expected;
    };
    for (Case c : {Case{"sub", ERROR_SUCCESS}, Case{"link", ERROR_CANT_RESOLVE_FILENAME},
                   Case{"file", ERROR_DIRECTORY}, Case{"missing", ERROR_FILE_NOT_FOUND}}) {
        EXPECT_EQ(OpenDirectoryAt(parent.Get(), c.Name, fd), c.Expected) << c.Name;
        // The descriptor is shared by all cases, and the first one leaves it open. A later refusal
        // must therefore clear it and not leave the caller with the previous folder.
        EXPECT_EQ(fd.Valid(), c.Expected == ERROR_SUCCESS) << c.Name;
    }
    EXPECT_EQ(OpenDirectory(fTemp / "link", fd), ERROR_CANT_RESOLVE_FILENAME);
    // A missing folder on the way gives another code than a missing last name, which is
    // ERROR_FILE_NOT_FOUND above.
    EXPECT_EQ(OpenDirectory(fTemp / "missing/deeper", fd), ERROR_PATH_NOT_FOUND);
}

TEST_F(DirectoryEnumeratorTest, LargeFolderSpansSeveralReadsAndListsAgainFromTheStart) {
    const int count = 3000; // about 250 KB of directory records, several buffers
    TUniqueFd fd;
    ASSERT_EQ(OpenDirectory(fTemp.Path(), fd), ERROR_SUCCESS);
    for (int i = 0; i < count; ++i) {
        std::string name = "entry-" + std::to_string(i) + std::string(60, 'n');
        ::close(::openat(fd.Get(), name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    // The second round uses the same descriptor, whose read position stands at the end after the
    // first; List has to go back to the start or it would find nothing.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(fEnumerator.List(fd.Get()), ERROR_SUCCESS);
        std::set<std::string> names;
        for (const TDirectoryEntry& entry : fEnumerator.Entries())
            names.emplace(entry.Name);
        EXPECT_EQ(names.size(), static_cast<size_t>(count));
        // The set's size above shows missing names; this one shows names listed twice, or entries
        // left over from the first round.
        EXPECT_EQ(fEnumerator.Entries().size(), static_cast<size_t>(count));
        EXPECT_TRUE(names.count("entry-2999" + std::string(60, 'n')));
    }
    // The same enumerator moves on to another folder.
    fTemp.WriteFile("sub/only", "");
    auto entries = ListByName(fEnumerator, fTemp / "sub");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, "only");
}

TEST_F(DirectoryEnumeratorTest, UnreadableFolderIsAccessDenied) {
    // The other user must be able to pass through the temporary folder, or every check below would
    // fail at its top.
    ASSERT_EQ(::chmod(fTemp.Path().c_str(), 0755), 0);
    fTemp.WriteFile("closed/inside", "");
    fTemp.WriteFile("listonly/inside", "");
    fTemp.MakeFolder("listonly/folder");
    ASSERT_EQ(::chmod((fTemp / "closed").c_str(), 0700), 0);
    // Mode 0744 lets others read the names but not pass into the folder, so looking at an entry
    // fails while listing works.
    ASSERT_EQ(::chmod((fTemp / "listonly").c_str(), 0744), 0);
    std::string base = fTemp.Path();
    // The returned number tells which check failed: 1 for the closed folder, 2 to 5 for the one
    // that can only be listed.
    int result = test::RunAsNobody([&] {
        TUniqueFd fd;
        if (OpenDirectory(base + "/closed", fd) != ERROR_ACCESS_DENIED)
            return 1;
        // Names can be read but not looked up: each entry fails with its kind kept.
        TDirectoryEnumerator enumerator;
        if (OpenDirectory(base + "/listonly", fd) != ERROR_SUCCESS ||
            enumerator.List(fd.Get()) != ERROR_SUCCESS)
            return 2;
        if (enumerator.Entries().size() != 2)
            return 3;
        for (const TDirectoryEntry& entry : enumerator.Entries()) {
            if (entry.StatError != ERROR_ACCESS_DENIED)
                return 4;
            // The status call was refused, so the kind can only come from the directory record
            // itself.
            if (entry.Status.Kind != (entry.Name == "folder" ? fkDirectory : fkFile))
                return 5;
        }
        return 0;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(DirectoryEnumeratorTest, MountPointsAreReportedNotEntered) {
    fTemp.MakeFolder("plain");
    fTemp.MakeFolder("tmp");
    fTemp.MakeFolder("bound");
    fTemp.WriteFile("elsewhere/file", "");
    auto tmpfs = test::ScopedMount::Tmpfs(fTemp / "tmp");
    if (!tmpfs.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    // A bind mount of the same file system keeps the device: only the mount root says it.
    auto bind = test::ScopedMount::Bind(fTemp / "elsewhere", fTemp / "bound");
    ASSERT_TRUE(bind.Mounted());

    auto entries = ListByName(fEnumerator, fTemp.Path());
    EXPECT_FALSE(entries["plain"].IsMountPoint);
    EXPECT_FALSE(entries["elsewhere"].IsMountPoint);
    EXPECT_TRUE(entries["tmp"].IsMountPoint);
    EXPECT_NE(entries["tmp"].Status.Device, fEnumerator.Folder().Device);
    EXPECT_TRUE(entries["bound"].IsMountPoint);
    EXPECT_EQ(entries["bound"].Status.Device, fEnumerator.Folder().Device);
}

TEST_F(DirectoryEnumeratorTest, FolderDeeperThanPathMaxOpensByPath) {
    // Forty levels of 151 bytes each add 6040 bytes, well over the 4096 of Linux's PATH_MAX. The
    // kernel refuses such a path in a single call, so OpenDirectory has to reach the folder in
    // shorter steps.
    std::string deep = test::MakeDeepFolder(fTemp.Path(), 40, std::string(150, 'd'));
    ASSERT_GT(deep.size(), 6000u);
    TUniqueFd fd;
    ASSERT_EQ(OpenDirectory(deep, fd), ERROR_SUCCESS);
    ::close(::openat(fd.Get(), "leaf", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    auto entries = ListByName(fEnumerator, deep);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, "leaf");
}

} // namespace
} // namespace bh
