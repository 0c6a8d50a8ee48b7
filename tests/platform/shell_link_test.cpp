/*
 * Checks the reading of Windows shortcut files, whose bytes a helper builds. ReadShellLink takes a
 * path and ParseShellLink the bytes themselves, so damaged variants can be tried without writing a
 * file.
 */
#include "platform/shell_link.h"
#include "support/shell_link_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(ShellLinkTest, ReadsTargetAndArgumentsOfARealShortcut) {
    test::TempFolder folder;
    const std::string path = folder.WriteFile(
        "Comet.lnk",
        test::ShellLinkBytes("C:\\Users\\Ann\\AppData\\Local\\Perplexity\\Comet\\Application\\comet.exe",
                             "--user-data-dir=\"D:\\Profiles\\Comet\" --flag"));
    TShellLink link;
    ASSERT_EQ(ReadShellLink(path, link), ERROR_SUCCESS);
    EXPECT_EQ(link.TargetPath, "C:\\Users\\Ann\\AppData\\Local\\Perplexity\\Comet\\Application\\comet.exe");
    EXPECT_EQ(link.Arguments, "--user-data-dir=\"D:\\Profiles\\Comet\" --flag");

    const std::string plain = folder.WriteFile("plain.lnk", test::ShellLinkBytes("C:\\Tools\\tool.exe", ""));
    // The link object is used again on purpose: the arguments of the first shortcut must not
    // survive into one that has none.
    ASSERT_EQ(ReadShellLink(plain, link), ERROR_SUCCESS);
    EXPECT_EQ(link.TargetPath, "C:\\Tools\\tool.exe");
    EXPECT_EQ(link.Arguments, "");
}

TEST(ShellLinkTest, RefusesWhatIsNotAShortcutAndSymbolicLinks) {
    test::TempFolder folder;
    TShellLink link;
    EXPECT_EQ(ReadShellLink(folder.WriteFile("text.lnk", "not a shortcut"), link), ERROR_BAD_FORMAT);
    const std::string bytes = test::ShellLinkBytes("C:\\Tools\\tool.exe", "-x");
    EXPECT_EQ(ParseShellLink(bytes.substr(0, 80), link), ERROR_BAD_FORMAT);
    // A LinkInfo block that claims 4 GiB in a file of a few hundred bytes.
    std::string huge = bytes;
    // These four bytes follow the 76-byte header and, all set to FF, read as the size 4294967295.
    huge[76] = huge[77] = huge[78] = huge[79] = '\xFF';
    EXPECT_EQ(ParseShellLink(huge, link), ERROR_BAD_FORMAT);
    std::string longArguments = bytes;
    // Counted from the end: 4 closing bytes, 2 characters of 2 bytes for "-x", then the 2-byte
    // count. Its low byte goes from 2 to 127, which asks for 254 bytes where 8 remain.
    longArguments[longArguments.size() - 4 - 2 * 2 - 2] = '\x7F'; // the argument count, far past the end
    EXPECT_EQ(ParseShellLink(longArguments, link), ERROR_BAD_FORMAT);
    const std::string real = folder.WriteFile("real.lnk", bytes);
    ASSERT_EQ(::symlink(real.c_str(), (folder / "link.lnk").c_str()), 0);
    // The link's target is a valid shortcut, so the refusal is due to the link alone.
    EXPECT_EQ(ReadShellLink(folder / "link.lnk", link), ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_EQ(ReadShellLink(folder / "missing.lnk", link), ERROR_FILE_NOT_FOUND);
}

} // namespace
} // namespace bh
