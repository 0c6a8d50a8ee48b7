/*
 * Tests the text rules used to match installer records: turning an install command into an
 * uninstall command, packing and unpacking product codes, and building the keys under which apps
 * are grouped. Each function is called directly with strings, and input that does not fit yields
 * an empty string or, for commands, the unchanged text.
 */
#include "apps/classic_apps.h"
#include "apps/msi_evidence.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(MsiEvidenceTest, OnlyMsiexecsInstallSwitchBecomesTheUninstallSwitch) {
    struct {
        const char* Registered;
        const char* Uninstall;
    } cases[] = {
        {"MsiExec.exe /I{11111111-2222-3333-4444-555555555555}",
         "MsiExec.exe /X{11111111-2222-3333-4444-555555555555}"},
        {"  msiexec -I {X}  ", "msiexec -X {X}"},
        {"msiexec.exe /i {X} /qb", "msiexec.exe /X {X} /qb"},
        {"C:\\Tools\\Uninst.exe /S", "C:\\Tools\\Uninst.exe /S"},
        {"\"C:\\Program Files\\App\\unins000.exe\" /i", "\"C:\\Program Files\\App\\unins000.exe\" /i"},
        // Mended: an "/i" or "-i" inside a path is no switch.
        {"msiexec.exe /qb /package \"C:/Tools/installer.msi\"",
         "msiexec.exe /qb /package \"C:/Tools/installer.msi\""},
        {"msiexec.exe /x my-installer.msi", "msiexec.exe /x my-installer.msi"},
        {"\"C:\\Windows\\msiexec.exe\" /qb /i \"C:/Tools/installer.msi\"",
         "\"C:\\Windows\\msiexec.exe\" /qb /X \"C:/Tools/installer.msi\""},
        {"msiexec /io {X}", "msiexec /io {X}"},
        {"", ""},
    };
    // Only a separate /i or -i of msiexec changes, keeping its dash or slash; the same switch
    // after another program stays. Outer blanks are trimmed.
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeUninstallCommand(c.Registered), c.Uninstall) << c.Registered;
}

TEST(MsiEvidenceTest, PackedGuidsRoundTripAndKeysJoinCodeAndContext) {
    const std::string code = "{12345678-9ABC-DEF0-1234-56789ABCDEF0}";
    // The first three groups are reversed whole, so 9ABC becomes CBA9; in the last two the digits
    // swap in pairs, so 1234 becomes 2143.
    EXPECT_EQ(PackMsiGuid(code), "87654321CBA90FED21436587A9CBED0F");
    EXPECT_EQ(UnpackMsiGuid("87654321CBA90FED21436587A9CBED0F"), code);
    EXPECT_EQ(UnpackMsiGuid("87654321cba90fed21436587a9cbed0f"), code);
    // A code without braces is refused, as is a digit that is not hexadecimal.
    EXPECT_EQ(PackMsiGuid("12345678-9ABC-DEF0-1234-56789ABCDEF0"), "");
    EXPECT_EQ(UnpackMsiGuid("00000000000000000000000000000G00"), "");
    // The literal is split because a hex escape would swallow the 4 as one more digit.
    EXPECT_EQ(MsiEvidenceKey("{X}", 4), std::string("{X}\x01") + "4");
}

TEST(MsiEvidenceTest, FamilyKeysArePublisherAndTheFirstTwoNameWords) {
    TInstalledAppInfo app;
    app.Publisher = "Example Corp";
    app.DisplayName = "Example Editor 7 (x64)";
    EXPECT_EQ(GetClassicFamilyKey(app), std::string("example corp\x01") + "example editor");
    app.DisplayName = "Example-Editor";
    EXPECT_EQ(GetClassicFamilyKey(app), std::string("example corp\x01") + "example editor");
    // One word is too little for a family, and so is a name without a publisher.
    app.DisplayName = "Editor";
    EXPECT_EQ(GetClassicFamilyKey(app), "");
    app.DisplayName = "Example Editor";
    app.Publisher = "";
    EXPECT_EQ(GetClassicFamilyKey(app), "");
}

} // namespace
} // namespace bh
