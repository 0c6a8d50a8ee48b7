/*
 * Checks the variant of the held-file reading that works with path texts. Link targets and maps
 * lines are turned into absolute paths, and an item counts as held when its own path or one below
 * it is among them. The last test takes the same route through the real procfs with a child that
 * holds a file, a mapping and a working folder.
 */
#include "platform/process_held_paths.h"
#include "support/holding_child.h"
#include "support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(HeldPaths, AnItemIsHeldByItselfAndByWhatLiesBelowItOnly) {
    // The neighbours are chosen to mislead a sorted search: a space sorts before a slash, so
    // "/tmp/a b" stands between "/tmp/a" and "/tmp/a/x/y". "/tmp/a" is held through the latter,
    // while "/tmp/c2" merely starts like "/tmp/c". Holding "/tmp/a/x/y" says nothing of
    // "/tmp/a/x/y/z", and the constructor does not cut " (deleted)" off.
    const THeldPaths held({"/tmp/a b", "/tmp/a/x/y", "/tmp/c", "/tmp/ab", "/tmp/d (deleted)"});
    struct Case {
        const char* Path;
        bool Held;
    };
    for (const Case& c :
         {Case{"/tmp/a", true}, Case{"/tmp/a/x", true}, Case{"/tmp/a/x/y", true}, Case{"/tmp/a/x/y/z", false},
          Case{"/tmp/c", true}, Case{"/tmp/c2", false}, Case{"/tmp/a b", true}, Case{"/tmp/b", false},
          Case{"/tmp/d", false}, Case{"/tmp", true}})
        EXPECT_EQ(held.IsAtOrBelowHeld(c.Path), c.Held) << c.Path;
}

TEST(HeldPaths, LinkTextsAndMapsGiveOnlyAbsolutePaths) {
    std::vector<std::string> paths;
    for (const char* link :
         {"socket:[1234]", "pipe:[9]", "anon_inode:[eventfd]", "/tmp/f", "/tmp/g (deleted)", ""})
        AddLinkTargetPath(link, paths);
    // A file's real name may end in " (deleted)", so the text alone cannot decide: both readings
    // of it are kept.
    EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/f", "/tmp/g (deleted)", "/tmp/g"}));

    paths.clear();
    ParseMappedPaths("55d0-55d1 r--p 00000000 08:01 1234                       /usr/bin/with space\n"
                     "55d1-55d2 rw-p 00000000 00:00 0                          [heap]\n"
                     "7f00-7f01 rw-p 00000000 00:00 0 \n"
                     "7f01-7f02 r--p 00001000 00:2a 77                         /tmp/m (deleted)\n"
                     "short line\n"
                     "7f02-7f03 r--p 00000000 08:01 99 /last/no/newline",
                     paths);
    // Paths run to the end of the line, spaces included, and a last line without a newline counts
    // too.
    EXPECT_EQ(paths, (std::vector<std::string>{"/usr/bin/with space", "/tmp/m (deleted)", "/tmp/m",
                                               "/last/no/newline"}));
}

TEST(HeldPaths, OnePassSeesAChildsDescriptorWorkingFolderAndMapping) {
    test::TempFolder folder;
    const std::string open = folder.WriteFile("open.txt", "x");
    const std::string mapped = folder.WriteFile("mapped.bin", std::string(8192, 'm'));
    const std::string cwd = folder.MakeFolder("work/deep");
    test::HoldingChild child({.OpenFile = open, .WorkingFolder = cwd, .MappedFile = mapped});
    ASSERT_TRUE(child.Started());

    const THeldPaths held = ReadProcessHeldPaths();
    EXPECT_TRUE(held.IsAtOrBelowHeld(open));
    EXPECT_TRUE(held.IsAtOrBelowHeld(mapped));
    // The held path is work/deep, so work is found as a folder above it.
    EXPECT_TRUE(held.IsAtOrBelowHeld(folder / "work"));
    EXPECT_FALSE(held.IsAtOrBelowHeld(folder / "other"));

    int asked = 0;
    // The callback says stop at its first call, so no path is gathered.
    const THeldPaths none = ReadProcessHeldPaths([&asked] { return ++asked > 0; });
    EXPECT_EQ(none.GetCount(), 0u);

    // What the asking process holds itself is left out when asked so.
    const std::string own = folder.WriteFile("own.txt", "o");
    std::ifstream holding(own);
    ASSERT_TRUE(holding.is_open());
    EXPECT_TRUE(ReadProcessHeldPaths().IsAtOrBelowHeld(own));
    // The stream above is still open; leaving this process out must drop own.txt and keep what the
    // child holds.
    const THeldPaths others = ReadProcessHeldPaths({}, "/proc", TOwnProcess::opSkip);
    EXPECT_FALSE(others.IsAtOrBelowHeld(own));
    EXPECT_TRUE(others.IsAtOrBelowHeld(open));
}

} // namespace
} // namespace bh
