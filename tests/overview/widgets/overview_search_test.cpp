// The overview's search text and what it keeps of the rows.

#include "overview/widgets/overview_search.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Checks how search text is normalized and how it then selects overview entries and their lines.
// Normalizing trims the text and turns anything under three characters into an empty string, which
// stands for no search. Matching ignores case, and filtering applies both steps to a whole list.
TEST(OverviewSearchTest, ShorterThanThreeCharactersIsNoSearch) {
    // Trimming comes before counting, so "  ab \t" has two characters left and becomes empty. The
    // letter case is kept, since matching ignores it anyway.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"ab", ""},
        {"  ab \t", ""},
        {"abc", "abc"},
        {"  ABC  ", "ABC"},
        // Characters, not bytes.
        {"\xC3\xA9\xC3\xA9", ""},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9"},
    };
    for (const auto& [text, normalized] : cases)
        EXPECT_EQ(NormalizeOverviewSearchText(text), normalized) << text;
}

TEST(OverviewSearchTest, MatchesIgnoreCaseInCaptionDetailPathAndLines) {
    const TOverviewEntry entry{.Path = "/home/u/Videos", .Caption = "Videos", .Detail = "Large Media"};
    // The last text occurs nowhere in the entry, so it is the one expected to fail.
    for (const char* text : {"VIDEOS", "videos", "media", "/HOME/u", "ÉCOLE"})
        EXPECT_EQ(EntryMatchesSearch(entry, text), std::string(text) != "ÉCOLE") << text;
    EXPECT_TRUE(EntryMatchesSearch(entry, ""));
    const TOverviewEntry accented{.Caption = "école"};
    EXPECT_TRUE(EntryMatchesSearch(accented, "ÉCOLE"));
    EXPECT_TRUE(LocationMatchesSearch({.Caption = "Cache", .Path = "/var/CACHE"}, "cache"));
    EXPECT_FALSE(LocationMatchesSearch({.Caption = "Logs", .Path = "/var/log"}, "cache"));
}

TEST(OverviewSearchTest, FilteringKeepsOrderMatchingLinesAndDropsThePreview) {
    const std::vector<TOverviewEntry> entries = {
        {.Caption = "Browser caches",
         .LocationPreviewCount = 2,
         .LocationPreviewAction = oaReviewFiles,
         .LocationPreviewActionData = "list",
         .Locations = {{.Caption = "Firefox"}, {.Caption = "Chromium"}, {.Caption = "FIREFOX beta"}}},
        {.Caption = "Downloads"},
        {.Caption = "Firefox profile"},
    };
    // Two characters are no search, so even "Downloads" stays.
    EXPECT_EQ(FilterEntriesForSearch(entries, "fi").size(), 3u); // no search

    // The first row is kept only for its lines, as its own caption lacks the word; two of its
    // three lines remain. The preview settings are cleared, so every match can be shown.
    const std::vector<TOverviewEntry> found = FilterEntriesForSearch(entries, " firefox ");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Caption, "Browser caches");
    ASSERT_EQ(found[0].Locations.size(), 2u);
    EXPECT_EQ(found[0].Locations[1].Caption, "FIREFOX beta");
    EXPECT_EQ(found[0].LocationPreviewCount, 0);
    EXPECT_EQ(found[0].LocationPreviewAction, oaNone);
    EXPECT_EQ(found[0].LocationPreviewActionData, "");
    EXPECT_EQ(found[1].Caption, "Firefox profile");

    // A row matching by itself keeps none of its lines that do not match.
    const std::vector<TOverviewEntry> caches = FilterEntriesForSearch(entries, "caches");
    ASSERT_EQ(caches.size(), 1u);
    EXPECT_TRUE(caches[0].Locations.empty());
}

} // namespace
} // namespace bh
