/*
 * Checks two name tests used on settings and project entries: a suffix comparison that ignores
 * case, and the recognition of VS Code folders and workspace files.
 */
#include "storage/settings_name_tests.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(SettingsNameTestsTest, SuffixesAndVSCodeEntries) {
    EXPECT_TRUE(EndsWithText(".SLN", "App.sln"));
    EXPECT_TRUE(EndsWithText("", "anything"));
    EXPECT_TRUE(EndsWithText("", ""));
    // The suffix is longer than the text, which must give false.
    EXPECT_FALSE(EndsWithText(".sln", "sln"));
    EXPECT_FALSE(EndsWithText(".slnx", "App.sln"));

    using enum TProjectEntryKind;
    EXPECT_TRUE(IsVSCodeProjectEntry(".vscode", Folder));
    EXPECT_TRUE(IsVSCodeProjectEntry(".VSCode", Folder));
    // The name alone is not enough; the entry kind has to fit as well.
    EXPECT_FALSE(IsVSCodeProjectEntry(".vscode", File));
    EXPECT_TRUE(IsVSCodeProjectEntry("team.Code-Workspace", File));
    EXPECT_FALSE(IsVSCodeProjectEntry("team.code-workspace", Folder));
    // Without the dot the name lacks the full suffix .code-workspace.
    EXPECT_FALSE(IsVSCodeProjectEntry("code-workspace", File));
    EXPECT_FALSE(IsVSCodeProjectEntry("a.code-workspace.bak", File));
}

} // namespace
} // namespace bh
