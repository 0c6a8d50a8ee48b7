// The Qt-free state of the "Find Files" commands: the search histories, the
// criteria of a search, the possible-duplicate rows and the texts.

#include "main/find_files_controller.h"
#include "main/find_files_texts.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Checks the find commands' plain logic with no window open: the search history, the conversion of
// ticked options into match sets and a trimmed mask, the decoding of a row's action data into a
// group index, and the wording of captions and messages. Each test builds its own values and
// shares no state with the others, so they can run in any order. The expected texts are compared
// whole, down to line breaks and plurals.
TEST(SearchHistory, KeepsTheNewestTwentyAndMovesARepeatToTheTop) {
    TSearchHistory history;
    history.Load("", "*.*");
    EXPECT_EQ(history.GetEntries(), (std::vector<std::string>{"*.*"}));
    // With the loaded "*.*" this makes 26 entries. The limit of 20 drops the oldest six, "*.*" and
    // "*.0" to "*.4", which leaves "*.5" last.
    for (int i = 0; i < 25; ++i)
        history.Remember("*." + std::to_string(i));
    ASSERT_EQ(history.GetEntries().size(), 20u);
    EXPECT_EQ(history.GetEntries().front(), "*.24");
    EXPECT_EQ(history.GetEntries().back(), "*.5");
    // An older mask in another case moves to the top as typed now.
    history.Remember("*.log");
    // "*.10" is still in the list, so it moves up and nothing is pushed out.
    history.Remember("*.10");
    history.Remember("*.LOG");
    ASSERT_EQ(history.GetEntries().size(), 20u);
    EXPECT_EQ(history.GetEntries()[0], "*.LOG");
    EXPECT_EQ(history.GetEntries()[1], "*.10");
    EXPECT_EQ(std::count(history.GetEntries().begin(), history.GetEntries().end(), "*.log"), 0);
    // An empty mask is ignored, so the top entry stays.
    history.Remember("");
    EXPECT_EQ(history.GetEntries()[0], "*.LOG");

    // The text form must load back to the same entries in the same order. The fallback "*.*" is
    // used when the stored text is empty, so it adds nothing here.
    TSearchHistory again;
    again.Load(history.ToCommaText(), "*.*");
    EXPECT_EQ(again.GetEntries(), history.GetEntries());
    TSearchHistory text;
    text.Load("", "");
    EXPECT_TRUE(text.GetEntries().empty());
    text.Remember("hello world");
    EXPECT_EQ(text.ToCommaText(), "\"hello world\"");
}

TEST(FindFilesCriteria, TextOptionsAndDuplicateCriteria) {
    EXPECT_EQ(TTextSearchOptions{}.ToSearchMatches(),
              (TSearchMatches{smAnsi, smUtf8, smUcs2, smCaseInsensitive}));
    // Every item cleared: single-byte only.
    EXPECT_EQ((TTextSearchOptions{.Ascii = false, .Utf8 = false, .Ucs2 = false, .CaseInsensitive = false})
                  .ToSearchMatches(),
              TSearchMatches{smAnsi});
    // Hex counts as a choice, so the single-byte fallback does not apply. CaseInsensitive isn't
    // named here and keeps its default, true.
    EXPECT_EQ(
        (TTextSearchOptions{.Ascii = false, .Utf8 = false, .Ucs2 = false, .Hex = true}).ToSearchMatches(),
        (TSearchMatches{smHex, smCaseInsensitive}));

    // Unnamed members keep their defaults, so {} means names and sizes. Nothing ticked falls back
    // to that same pair, contents bring the size along, and dates stand alone. The mask counts
    // when NameLike is set, and then without its outer blanks.
    struct TCase {
        TDuplicateCriteria Criteria;
        TDuplicateMatches Matches;
        std::string Mask;
    } cases[] = {
        {{}, {dmName, dmSize}, ""},
        {{.FileNames = false, .FileSizes = false}, {dmName, dmSize}, ""},
        {{.FileNames = false, .FileSizes = false, .FileContents = true}, {dmContent, dmSize}, ""},
        {{.FileNames = false, .FileSizes = false, .FileDates = true}, {dmDate}, ""},
        {{.NameLike = true, .NameMask = "  *.iso "}, {dmName, dmSize}, "*.iso"},
        {{.NameLike = true, .NameMask = "   "}, {dmName, dmSize}, ""},
        {{.NameLike = false, .NameMask = "*.iso"}, {dmName, dmSize}, ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.Criteria.ToMatches(), c.Matches) << c.Criteria.NameMask;
        EXPECT_EQ(c.Criteria.FileMask(), c.Mask) << c.Criteria.NameMask;
    }
}

TEST(PossibleDuplicateRows, OnlyACurrentRowNamesItsSet) {
    // Three groups make 0 to 2 the valid indexes.
    TPossibleDuplicateSource source;
    source.Result.Groups.resize(3);
    source.ResultGeneration = 7;
    source.ScanGeneration = 2;
    source.PresentationGeneration = 4;
    // The action data reads "result generation:group index". "7:2" would be the last group and
    // "7:3" is one past it. A different result, scan or presentation generation gives -1, as do an
    // empty half, a blank after the colon and trailing characters.
    struct TCase {
        const char* ActionData;
        int32_t ScanGeneration;
        int32_t PresentationGeneration;
        int32_t Group;
    } cases[] = {
        {"7:1", 2, 4, 1},  {"7:0", 2, 4, 0},  {"+7:2", 2, 4, 2},  {"7:3", 2, 4, -1},  {"7:-1", 2, 4, -1},
        {"6:1", 2, 4, -1}, {"7:1", 3, 4, -1}, {"7:1", 2, 5, -1},  {":1", 2, 4, -1},   {"7:", 2, 4, -1},
        {"7", 2, 4, -1},   {"x:1", 2, 4, -1}, {"7:1x", 2, 4, -1}, {"7: 1", 2, 4, -1}, {"", 2, 4, -1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(
            CurrentPossibleDuplicateGroup(source, c.ActionData, c.ScanGeneration, c.PresentationGeneration),
            c.Group)
            << c.ActionData;
}

TEST(FindFilesTexts, CaptionsAndNothingFoundMessages) {
    // The file list groups its thousands, "1,234", while the search caption below writes the same
    // number as "1234".
    EXPECT_EQ(FileListCaption(1234), "1,234 files");
    EXPECT_EQ(FileTypesCaption(0, "/data"), "0 file types in \"/data\"");
    EXPECT_EQ(SearchResultsCaption("*.log", 1234, "/var"), "*.log - 1234 matches found in /var");
    EXPECT_EQ(DuplicateSetsCaption(3, "/data"), "3 duplicate sets in \"/data\"");
    EXPECT_EQ(PossibleDuplicatesCaption(12), "12 possible duplicate sets - metadata matches");
    // One takes the singular.
    EXPECT_EQ(FileListCaption(1), "1 file");
    EXPECT_EQ(FileTypesCaption(1, "/data"), "1 file type in \"/data\"");
    EXPECT_EQ(SearchResultsCaption("*.log", 1, "/var"), "*.log - 1 match found in /var");
    EXPECT_EQ(DuplicateSetsCaption(1, "/data"), "1 duplicate set in \"/data\"");
    EXPECT_EQ(PossibleDuplicatesCaption(1), "1 possible duplicate set - metadata matches");
    // None left once the window's deletions took every set.
    EXPECT_EQ(DuplicateSetsCaption(0, "/data"), "No duplicate sets in \"/data\"");
    EXPECT_EQ(PossibleDuplicatesCaption(0), "No possible duplicate sets");
    // The flag tells whether the folder is the scan root, where there is no higher folder to
    // suggest. The number counts the skipped online-only files.
    EXPECT_EQ(NoMatchesMessage("/data", true, 0), "No matches were found in /data");
    EXPECT_EQ(NoMatchesMessage("/data/sub", false, 0), "No matches were found in /data/sub\r\n\r\nYou can "
                                                       "select a higher level folder to try to search in.");
    EXPECT_EQ(
        NoMatchesMessage("/data", true, 1),
        "No matches were found among locally available files in /data\r\n\r\n1 online-only file was skipped "
        "to avoid downloading it.\r\n\r\nMake the file available offline in your cloud storage app, rescan, "
        "and run the operation again to include it.");
    EXPECT_EQ(
        NoDuplicatesMessage("/data/sub", false, 0),
        "No duplicates were found in /data/sub\r\n\r\nYou can select a higher level folder to try to search "
        "for duplicates in.");
}

} // namespace
} // namespace bh
