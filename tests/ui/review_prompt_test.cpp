// The review prompt's state in the settings and the software centre's page.

#include "platform/registry.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/feature_hint_store.h"
#include "ui/review_prompt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace bh {
namespace {

// Points the settings, data and runtime folders and PATH into temporary folders, so lookups
// through these variables do not reach the user's own. Members are initialised in the order they
// stand: fHome and fTools must come before the variables that take their paths.
class ReviewPromptTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::ScopedEnv fRuntime{"XDG_RUNTIME_DIR", fHome.MakePrivateFolder("runtime")};
    test::TempFolder fTools;
    // PATH holds nothing but fTools, so a tool exists for a test only after AddTool wrote it. The
    // scripts get by with the shell's built-in echo and exit.
    test::ScopedEnv fPath{"PATH", fTools.Path()};

    void AddTool(const std::string& name, const std::string& body) {
        const std::string path = fTools.WriteFile(name, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
    }
};

TEST_F(ReviewPromptTest, TheStateReadsEmptyUntilWrittenAndFailsForAnotherType) {
    TFeatureHintSession session("S-1-22-1-1000");
    // A leftover text shows that the read empties the value and does not merely leave it alone.
    std::string value = "stale";
    EXPECT_TRUE(GetReviewPromptState(session, value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(SetReviewPromptState(session, kReviewPromptDismissed));
    EXPECT_TRUE(GetReviewPromptState(session, value));
    EXPECT_EQ(value, "dismissed");
    TRegistryKey key;
    ASSERT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, kReviewKeyPath, TRegAccess::ReadWrite, key),
              ERROR_SUCCESS);
    // The value is now a number where a string is expected: the read fails, and it also empties
    // the "dismissed" that the earlier read left in value.
    ASSERT_EQ(key.SetDword("WhatChangedPrompt", 1), ERROR_SUCCESS);
    EXPECT_FALSE(GetReviewPromptState(session, value));
    EXPECT_EQ(value, "");
    // Held by another: the wait gives up.
    TNamedLock busy;
    ASSERT_EQ(busy.Acquire(session.LockName("ReviewState"), 0), ERROR_SUCCESS);
    EXPECT_FALSE(SetReviewPromptState(session, kReviewPromptRateLinkOpened));
}

TEST_F(ReviewPromptTest, TheSoftwareCentrePageOpensThroughItsAppStreamLink) {
    TFeatureHintSession session("S-1-22-1-1000");
    EXPECT_EQ(StoreReviewUri(), "appstream://com.tollerbyworks.Brenhavel");
    // No handler: no review hint and no link.
    EXPECT_FALSE(IsStoreReviewAvailable());
    AddTool("xdg-mime", "echo org.gnome.Software.desktop");
    // Named, but not installed: still none.
    test::ScopedEnv systemData("XDG_DATA_DIRS", fHome / "none");
    EXPECT_FALSE(IsStoreReviewAvailable());
    // The entry lies below XDG_DATA_HOME, and its Exec names the program that the next tool puts
    // into PATH.
    fHome.WriteFile("data/applications/org.gnome.Software.desktop",
                    "[Desktop Entry]\nExec=gnome-software %u\n");
    AddTool("gnome-software", "exit 0");
    EXPECT_TRUE(IsStoreReviewAvailable());

    // The tool's exit status decides the result: 3 counts as failure, while the script below ends
    // with 0 and counts as success.
    AddTool("xdg-open", "exit 3");
    EXPECT_FALSE(OpenStoreReviewPage());

    const std::string seen = fTools / "opened";
    AddTool("xdg-open", "echo \"$1\" > '" + seen + "'");
    EXPECT_TRUE(OpenStoreReviewPage());
    // Opening records nothing: its caller does, on the UI thread.
    std::string value;
    ASSERT_TRUE(GetReviewPromptState(session, value));
    EXPECT_EQ(value, "");
    RecordStoreReviewPageOpened(session);
    ASSERT_TRUE(GetReviewPromptState(session, value));
    EXPECT_EQ(value, "rate-link-opened");
    TRegistryKey key;
    ASSERT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, kFeatureHintsKeyPath, TRegAccess::Read, key),
              ERROR_SUCCESS);
    std::string states;
    ASSERT_EQ(key.GetString("States", states), ERROR_SUCCESS);
    // The same record also marks the review hint as used, under kFeatureHintsKeyPath.
    EXPECT_EQ(states, "leave-review=used");
}

} // namespace
} // namespace bh
