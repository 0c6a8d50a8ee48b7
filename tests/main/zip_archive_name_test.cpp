// Where the ZIP command puts its archive.

#include "main/zip_archive_name.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

// One path gives its own last name without what follows the final dot, so "Release 1.2" becomes
// "Release 1.zip"; a leading dot, as in ".bashrc", starts no extension. Several paths take the
// name of the folder they share.
TEST(ZipArchiveName, TheNameTable) {
    struct Case {
        std::vector<std::string> Paths;
        const char* Archive;
        const char* Root;
    } cases[] = {
        {{"/docs/report.docx"}, "/docs/report.zip", "/docs"},
        {{"/docs/a.txt", "/docs/b.txt"}, "/docs/docs.zip", "/docs"},
        {{"/data/Release 1.2"}, "/data/Release 1.zip", "/data"},
        {{"/data/Release 1.2/", "/data/x"}, "/data/data.zip", "/data"},
        {{"/data/Makefile"}, "/data/Makefile.zip", "/data"},
        {{"/home/anna/.bashrc"}, "/home/anna/.bashrc.zip", "/home/anna"},
        {{"/home/anna/notes."}, "/home/anna/notes.zip", "/home/anna"},
        {{"/v1.2/file"}, "/v1.2/file.zip", "/v1.2"},
        // Several entries directly in "/": never "/.zip".
        {{"/a", "/b"}, "/Archived Folder.zip", "/"},
        {{"/etc"}, "/etc.zip", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeZipArchiveName(c.Paths), c.Archive) << c.Paths.front();
        EXPECT_EQ(GetZipRootFolder(c.Paths), c.Root) << c.Paths.front();
    }
}

TEST(ZipArchiveName, TheDesktopAlternative) {
    test::TempFolder home;
    // Both variables point into the temporary folder, so the Desktop is looked up there and not in
    // the real home.
    test::ScopedEnv homeEnv("HOME", home.Path());
    test::ScopedEnv config("XDG_CONFIG_HOME", home / ".config");
    home.MakeFolder("Desktop");
    home.WriteFile("Desktop/docs.zip", "taken");
    EXPECT_EQ(GetDesktopZipFileName("/srv/docs/docs.zip"), home / "Desktop/docs (1).zip");
    // The Desktop inside a selected folder, also through a symbolic link.
    EXPECT_TRUE(IsDesktopInsideSelection(home / "Desktop/docs (1).zip", {"/srv", home.Path()}));
    // "Desk" is the beginning of the text "Desktop" but not a folder above it, so names must be
    // compared whole.
    EXPECT_FALSE(IsDesktopInsideSelection(home / "Desktop/docs (1).zip", {"/srv", home / "Desk"}));
    std::filesystem::create_directory_symlink(home.Path(), home / "link");
    // The link stands once in the selection and once in the archive path, so both sides need
    // resolving; x.zip itself does not exist.
    EXPECT_TRUE(IsDesktopInsideSelection(home / "Desktop/x.zip", {home / "link"}));
    EXPECT_TRUE(IsDesktopInsideSelection(home / "link/Desktop/x.zip", {home.Path()}));
}

} // namespace
} // namespace bh
