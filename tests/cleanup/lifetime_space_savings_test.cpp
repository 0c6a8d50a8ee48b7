// The lifetime space savings in the emulated registry: the first credit
// stamps the day once, the total saturates, stored text that is not a
// number reads as 0, the settings store never writes the two values back,
// and two running instances that credit at once both keep their credits.

#include "cleanup/lifetime_space_savings.h"
#include "foundation/options.h"
#include "platform/registry.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

namespace bh {
namespace {

constexpr TDateTime kNewYear2025Evening = 45658.75; // 1 January 2025, 18:00

class LifetimeSpaceSavingsTest : public ::testing::Test {
protected:
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome.Path()};
    int fChanges = 0;

    void SetUp() override {
        SetSpaceSavingsChangedHandler([this] { ++fChanges; });
    }
    void TearDown() override { SetSpaceSavingsChangedHandler({}); }

    static std::string Stored(const char* name) {
        TRegistryKey key;
        std::string text;
        if (TRegistryKey::Open(HKEY_CURRENT_USER, kSettingsKeyPath, TRegAccess::Read, key) == ERROR_SUCCESS)
            key.GetString(name, text);
        return text;
    }
    static void Store(const char* name, const std::string& text) {
        TRegistryKey key;
        ASSERT_EQ(TRegistryKey::Create(HKEY_CURRENT_USER, kSettingsKeyPath, key), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString(name, text), ERROR_SUCCESS);
    }
};

TEST_F(LifetimeSpaceSavingsTest, TheFirstCreditStampsTheDayOnceAndTheTotalGrows) {
    EXPECT_EQ(GetLifetimeSpaceSavings(), 0);
    EXPECT_EQ(GetLifetimeSpaceSavingsSince(), 0);
    AddLifetimeSpaceSavings(0, kNewYear2025Evening);
    AddLifetimeSpaceSavings(-5, kNewYear2025Evening);
    EXPECT_EQ(Stored(kLifetimeSpaceSavingsValue), "") << "nothing credited, nothing written";
    EXPECT_EQ(fChanges, 0);

    AddLifetimeSpaceSavings(1000, kNewYear2025Evening);
    EXPECT_EQ(Stored(kLifetimeSpaceSavingsValue), "1000");
    EXPECT_EQ(Stored(kLifetimeSpaceSavingsSinceValue), "45658");
    AddLifetimeSpaceSavings(24, kNewYear2025Evening + 40);
    EXPECT_EQ(Stored(kLifetimeSpaceSavingsSinceValue), "45658") << "the start day never moves";
    EXPECT_EQ(GetLifetimeSpaceSavings(), 1024);
    EXPECT_EQ(GetLifetimeSpaceSavingsSince(), 45658);
    EXPECT_EQ(fChanges, 2);

    // Without a handler a credit is still stored.
    SetSpaceSavingsChangedHandler({});
    AddLifetimeSpaceSavings(1, kNewYear2025Evening);
    EXPECT_EQ(GetLifetimeSpaceSavings(), 1025);
}

TEST_F(LifetimeSpaceSavingsTest, StoredValuesAreReadAsTheyStandAndTheTotalSaturates) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    Store(kLifetimeSpaceSavingsValue, "12 bytes");
    Store(kLifetimeSpaceSavingsSinceValue, "yesterday");
    EXPECT_EQ(GetLifetimeSpaceSavings(), 0);
    EXPECT_EQ(GetLifetimeSpaceSavingsSince(), 0);

    // Another instance wrote meanwhile: the next read sees it.
    Store(kLifetimeSpaceSavingsValue, std::to_string(kMax - 100));
    Store(kLifetimeSpaceSavingsSinceValue, "45000");
    EXPECT_EQ(GetLifetimeSpaceSavings(), kMax - 100);
    AddLifetimeSpaceSavings(1000, kNewYear2025Evening);
    EXPECT_EQ(GetLifetimeSpaceSavings(), kMax);
    EXPECT_EQ(Stored(kLifetimeSpaceSavingsSinceValue), "45000");
}

// The settings store of a window that loaded long ago and saves at exit
// must not put back the total it saw then.
TEST_F(LifetimeSpaceSavingsTest, SavingTheSettingsKeepsTheSavingsOfOtherInstances) {
    Store(kLifetimeSpaceSavingsValue, "10");
    TOptions options;
    options.SetOption("FileNameWildcard", "*.log");
    EXPECT_EQ(options.GetOption(kLifetimeSpaceSavingsValue), "") << "the store does not load them";
    AddLifetimeSpaceSavings(5, kNewYear2025Evening);
    options.SetOption(kLifetimeSpaceSavingsValue, "10");
    options.Save();
    EXPECT_EQ(Stored(kLifetimeSpaceSavingsValue), "15");
    EXPECT_EQ(Stored(kLifetimeSpaceSavingsSinceValue), "45658");
    EXPECT_EQ(Stored("FileNameWildcard"), "*.log");
}

TEST_F(LifetimeSpaceSavingsTest, TwoProcessesCreditAtOnceAndBothCreditsRemain) {
    AddLifetimeSpaceSavings(7, kNewYear2025Evening);
    constexpr int kCredits = 40;
    // Both start together once the pipe closes.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            ::close(go[1]);
            char byte;
            (void)!::read(go[0], &byte, 1);
            SetSpaceSavingsChangedHandler({});
            for (int n = 0; n < kCredits; ++n)
                AddLifetimeSpaceSavings(i == 0 ? 1 : 1000, kNewYear2025Evening + 1 + i);
            ::_exit(0);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(GetLifetimeSpaceSavings(), 7 + kCredits * 1 + kCredits * 1000);
    EXPECT_EQ(GetLifetimeSpaceSavingsSince(), 45658);
}

} // namespace
} // namespace bh
