/*
 * Checks that the light theme setting is read from the current user's registry key only when
 * stored as a DWORD: a missing value and the string \"1\" both give nothing.
 */
#include "platform/registry.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/theme_mode.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(AppsUseLightTheme, ReadOnlyAsDwordFromTheUsersHive) {
    // A fresh configuration folder keeps the user's own settings out, so the first read finds no
    // value.
    test::TempFolder config;
    test::ScopedEnv env("XDG_CONFIG_HOME", config.Path());
    EXPECT_FALSE(ReadAppsUseLightThemeValue().has_value());

    TRegistryKey key;
    ASSERT_EQ(TRegistryKey::Create(HKEY_CURRENT_USER,
                                   "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", key),
              ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("AppsUseLightTheme", 1), ERROR_SUCCESS);
    EXPECT_EQ(ReadAppsUseLightThemeValue(), 1);

    ASSERT_EQ(key.SetString("AppsUseLightTheme", "1"), ERROR_SUCCESS);
    EXPECT_FALSE(ReadAppsUseLightThemeValue().has_value());
}

} // namespace
} // namespace bh
