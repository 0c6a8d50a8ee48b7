#include "platform/directory_enumerator.h"
#include "platform/process_held_entries.h"
#include "support/holding_child.h"
#include "support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace bh {
namespace {

THeldEntry EntryOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

bool IsHeld(const THeldEntries& held, const std::string& path) {
    const THeldEntry entry = EntryOf(path);
    return held.Holds(entry.Device, entry.Inode);
}

bool IsFolderOrBelowHeld(const THeldEntries& held, const std::string& folder) {
    TUniqueFd fd;
    EXPECT_EQ(OpenDirectory(folder, fd), ERROR_SUCCESS) << folder;
    return held.HoldsFolderOrBelow(fd.Get(), 256);
}

TEST(HeldEntries, MapsGiveTheDeviceAndInodeOfEachMappedFile) {
    std::vector<THeldEntry> entries;
    ParseMappedEntries("55d0-55d1 r--p 00000000 08:01 1234                       /usr/bin/with space\n"
                       "55d1-55d2 rw-p 00000000 00:00 0                          [heap]\n"
                       "7f00-7f01 rw-p 00000000 00:00 0 \n"
                       "7f01-7f02 r--p 00001000 103:2a 77                        /tmp/m (deleted)\n"
                       "short line\n"
                       "7f02-7f03 r--p 00000000 08:01 99 /last/no/newline",
                       entries);
    EXPECT_EQ(entries, (std::vector<THeldEntry>{
                           {makedev(8, 1), 1234}, {makedev(0x103, 0x2a), 77}, {makedev(8, 1), 99}}));
}

TEST(HeldEntries, OnePassSeesWhatAChildHoldsInAnyMountNamespace) {
    test::TempFolder folder;
    const std::string open = folder.WriteFile("open.txt", "x");
    const std::string mapped = folder.WriteFile("mapped.bin", std::string(8192, 'm'));
    const std::string cwd = folder.MakeFolder("work/deep");
    folder.MakeFolder("other");
    test::HoldingChild child({.OpenFile = open, .WorkingFolder = cwd, .MappedFile = mapped});
    ASSERT_TRUE(child.Started());

    const THeldEntries held = ReadProcessHeldEntries();
    EXPECT_TRUE(IsHeld(held, open));
    EXPECT_TRUE(IsHeld(held, mapped));
    EXPECT_TRUE(IsFolderOrBelowHeld(held, folder / "work"));
    EXPECT_FALSE(IsFolderOrBelowHeld(held, folder / "other"));

    int asked = 0;
    const THeldEntries none = ReadProcessHeldEntries([&asked] { return ++asked > 0; });
    EXPECT_EQ(none.GetCount(), 0u);

    // What the asking process holds itself is left out when asked so.
    const std::string own = folder.WriteFile("own.txt", "o");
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
    EXPECT_TRUE(IsHeld(held, file));
    EXPECT_TRUE(IsFolderOrBelowHeld(held, folder / "private"));
    EXPECT_FALSE(IsFolderOrBelowHeld(held, folder / "elsewhere"));
}

} // namespace
} // namespace bh
