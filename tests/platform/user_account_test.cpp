/*
 * Checks how the lowest uid of a regular user is read from login.defs text, and how the right of a
 * given identity to read a path is worked out from permission bits.
 */
#include "platform/user_account.h"
#include "support/as_nobody.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace bh {
namespace {

TEST(UserAccountTest, TheLeastUidOfARegularUser) {
    // The fallback is 1000 when the setting is commented out, not a number, without a value, or
    // only the beginning of a longer name. SYS_UID_MIN must not be taken for UID_MIN either, so
    // the fourth text gives 500 and not 101.
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 1000},
        {"# UID_MIN 500\nUID_MAX 60000\n", 1000},
        {"UID_MIN\t\t\t 1000\n", 1000},
        {"MAIL_DIR /var/mail\n  UID_MIN   500   # old systems\nSYS_UID_MIN 101\n", 500},
        {"UID_MIN 500\r\n", 500},
        {"UID_MIN five\n", 1000},
        {"UID_MINIMUM 5\nUID_MIN\n", 1000},
    };
    for (const auto& [text, uidMin] : cases)
        EXPECT_EQ(ParseLoginDefsUidMin(text), uidMin) << text;
    EXPECT_GT(GetUidMin(), 0u);
}

// What another user may read, told by permission bits along the whole path.
TEST(UserAccountTest, WhatAnotherUserMayRead) {
    test::TempFolder temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    const std::string open = temp.WriteFile("open/file", "x");
    const std::string closedFile = temp.WriteFile("open/closed", "x");
    const std::string hidden = temp.WriteFile("hidden/file", "x");
    // Modes are set outright so that the umask of the test run has no say.
    ASSERT_EQ(::chmod((temp / "open").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(closedFile.c_str(), 0600), 0);
    // The file inside is 0644, yet a 0700 folder cannot be passed by others. The link in the open
    // folder leads to the same file and must be refused as well.
    ASSERT_EQ(::chmod((temp / "hidden").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(hidden.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(hidden.c_str(), (temp / "open/link").c_str()), 0);
    const TProcessIdentity nobody{test::kNobodyId, test::kNobodyId, {}};
    const std::pair<std::string, bool> cases[] = {{open, true},
                                                  {closedFile, false},
                                                  {hidden, false},
                                                  {temp / "open/link", false},
                                                  {temp / "none", false}};
    for (const auto& [path, readable] : cases)
        EXPECT_EQ(MayUserRead(path, nobody), readable) << path;
    // The owner reads a 0600 file whatever group is given.
    EXPECT_TRUE(MayUserRead(closedFile, TProcessIdentity{GetCurrentUserId(), 0, {}}));
}

} // namespace
} // namespace bh
