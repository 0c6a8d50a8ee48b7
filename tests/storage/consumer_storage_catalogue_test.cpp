/*
 * Checks the fixed table that gives each kind of storage its caption, help and detail texts, and
 * the functions that sort the kinds into groups. Most tests run over the whole enumeration by
 * number, so a new kind is covered as soon as the count grows. The groups must fit together: the
 * creation order, the development kinds and the two IIS kinds add up to the whole enumeration.
 * Builders made from the table must carry its texts unchanged.
 */
#include "platform/file_system.h"
#include "storage/consumer_storage_catalogue.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace bh {
namespace {

TEST(ConsumerStorageCatalogueTest, EveryKindHasItsTexts) {
    // Gathers the help texts so that their number can be compared with the number of kinds at the
    // end; a text copied from one kind to another would make the set smaller.
    std::set<std::string> helpTexts;
    for (int i = 0; i < kConsumerStorageKindCount; ++i) {
        const auto kind = static_cast<TConsumerStorageKind>(i);
        const TConsumerStorageCategory& category = GetConsumerStorageCategory(kind);
        // Catches an entry that is returned for the wrong kind, which complete texts alone would
        // not show.
        EXPECT_EQ(category.Kind, kind);
        EXPECT_STRNE(category.Caption, "") << i;
        EXPECT_STRNE(category.HelpTitle, "") << i;
        EXPECT_STRNE(category.HelpText, "") << i;
        helpTexts.insert(category.HelpText);
        // Every text is whole: no value is filled in.
        EXPECT_EQ(std::string(category.HelpText).find('%'), std::string::npos) << i;
        // These five kinds have no fixed detail text, and the check works both ways: an empty
        // detail on another kind fails, and so does a fixed one here.
        const bool computed = kind == cskDownloads || kind == cskVMwareMachines ||
                              kind == cskPossibleOrphanedVMwareDisks || kind == cskIisLogs ||
                              kind == cskIisDeployedSites;
        EXPECT_EQ(std::string(category.Detail).empty(), computed) << i;
    }
    EXPECT_EQ(helpTexts.size(), size_t(kConsumerStorageKindCount));

    // Help titles differ from captions only for Adobe, Outlook and CapCut.
    for (int i = 0; i < kConsumerStorageKindCount; ++i) {
        const auto& c = GetConsumerStorageCategory(static_cast<TConsumerStorageKind>(i));
        // One side must be a std::string, because two C strings would be compared by address and
        // not by content.
        const bool differs = std::string(c.Caption) != c.HelpTitle;
        EXPECT_EQ(differs, i == cskAdobeMediaCache || i == cskOutlookData || i == cskCapCutStorage) << i;
    }
    EXPECT_STREQ(GetConsumerStorageCategory(cskOutlookData).HelpTitle, "Outlook data files");
    EXPECT_STREQ(
        GetConsumerStorageCategory(cskKiroSessions).HelpText,
        "Kiro stores resumable conversations and their execution history under the current user's "
        ".kiro\\sessions folder. This is user-owned history, not disposable cache data. Use Review to "
        "inspect it and prefer Kiro's History controls when removing sessions. Brenhavel never deletes "
        "Kiro sessions automatically.");
    EXPECT_STREQ(
        GetConsumerStorageCategory(cskNpmGlobalPackages).HelpText,
        "This is npm's global installation prefix, not its download cache. Packages here provide "
        "commands on PATH. Review installed tools with \"npm ls -g --depth=0\" and remove unwanted ones "
        "with \"npm uninstall -g <package>\". Brenhavel never deletes the prefix directly.");
    EXPECT_STREQ(GetConsumerStorageCategory(cskUTorrentWebStorage).Caption, "µTorrent Web downloads");
    // The Linux build names its own places: File Manager, Trash.
    EXPECT_NE(
        std::string(GetConsumerStorageCategory(cskDaVinciCache).HelpText).find("Resolve or File Manager"),
        std::string::npos);
    EXPECT_NE(std::string(GetConsumerStorageCategory(cskGitRepositories).HelpText).find("Trash command"),
              std::string::npos);
}

// A row the Linux table fills names no Windows place or program for its user.
TEST(ConsumerStorageCatalogueTest, TextsOfLinuxRowsNameNoWindowsPlace) {
    for (int i = 0; i < kConsumerStorageKindCount; ++i) {
        const auto kind = static_cast<TConsumerStorageKind>(i);
        // Texts of kinds that exist just on Windows may name Windows places, so they are left out.
        if (IsWindowsOnlyConsumerKind(kind))
            continue;
        const TConsumerStorageCategory& c = GetConsumerStorageCategory(kind);
        // The copy into std::string is what makes find available, as the table holds C strings.
        for (const std::string text : {c.Caption, c.Detail, c.HelpText})
            for (const char* windows : {"Windows user", "Windows context menu", "AppData Roaming"})
                EXPECT_EQ(text.find(windows), std::string::npos) << c.Caption << ": " << windows;
    }
    EXPECT_STREQ(GetConsumerStorageCategory(cskPythonUserPackages).Detail,
                 "Packages and scripts installed for the current user");
}

TEST(ConsumerStorageCatalogueTest, CreationOrder) {
    auto order = GetConsumerStorageCreationOrder();
    // 39 kinds here, 14 development kinds and 2 IIS kinds make 55, the size of the enumeration. A
    // new kind therefore has to be placed in one of these groups and its number changed here.
    ASSERT_EQ(order.size(), 39u);
    EXPECT_EQ(order.front(), cskDownloads);
    EXPECT_EQ(order[1], cskWindowsUpdateDownloadCache);
    EXPECT_EQ(order[2], cskVuriridavOavedScans);
    EXPECT_EQ(order.back(), cskCloudStorage);
    std::set<int> seen;
    for (auto kind : order) {
        EXPECT_FALSE(IsDevelopmentKind(kind));
        EXPECT_NE(kind, cskIisLogs);
        EXPECT_NE(kind, cskIisDeployedSites);
        // insert reports false for a value already in the set, so a kind listed twice fails here.
        EXPECT_TRUE(seen.insert(kind).second);
    }
    // With the 14 development kinds and the two IIS kinds that is every kind.
    EXPECT_EQ(seen.size() + 14 + 2, size_t(kConsumerStorageKindCount));
}

TEST(ConsumerStorageCatalogueTest, BuildersCarryTheTextsAndTheRule) {
    // The Git kind appears twice on purpose of the loop: making one builder must not use up or
    // change the table entry for the next.
    for (auto kind : {cskGitRepositories, cskGitRepositories, cskAdobeMediaCache}) {
        auto builder = CreateConsumerStorageBuilder(kind, TNameComparison::CaseInsensitive);
        const auto& category = GetConsumerStorageCategory(kind);
        EXPECT_EQ(builder->GetInfo().Caption, category.Caption);
        EXPECT_EQ(builder->GetInfo().HelpTitle, category.HelpTitle);
        EXPECT_EQ(builder->GetInfo().HelpText, category.HelpText);
        EXPECT_EQ(builder->GetInfo().Detail, category.Detail);
        // The rule is not part of the table; it has to pass from the call into the builder.
        EXPECT_EQ(builder->GetRule(), TNameComparison::CaseInsensitive);
    }
}

TEST(ConsumerStorageCatalogueTest, WindowsOnlyKinds) {
    std::set<int> windowsOnly;
    for (int i = 0; i < kConsumerStorageKindCount; ++i)
        if (IsWindowsOnlyConsumerKind(static_cast<TConsumerStorageKind>(i)))
            windowsOnly.insert(i);
    // Plain numbers pin the position of these 17 kinds in the enumeration, so inserting or moving
    // a kind shifts them and fails the test.
    EXPECT_EQ(windowsOnly, (std::set<int>{1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 23, 24, 45, 46, 47, 48, 54}));

    test::TempFolder data;
    // Redirects the log into the temporary folder before the call below writes its line.
    test::ScopedEnv env("XDG_DATA_HOME", data.Path());
    LogWindowsOnlyCategoriesNotEvaluated();
    EXPECT_NE(test::DiagnosticLogText().find(
                  "[ConsumerStorage] Windows-only categories not evaluated for a Linux volume.\r\n"),
              std::string::npos);
}

} // namespace
} // namespace bh
