/*
 * Drives the settings store and its comma text format against a registry hive under a temporary
 * folder. Changes made through TOptions stay in memory until Save, so the tests check a save with
 * a second TOptions, which loads on its first read, or by opening the registry keys directly. Raw
 * keys also plant values before a load. The last test forks a second writer and looks for sets
 * that mix two saves.
 */
#include "foundation/comma_text.h"
#include "foundation/options.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace bh {
namespace {

class OptionsTest : public ::testing::Test {
protected:
    test::TempFolder fConfig;
    test::ScopedEnv fEnv{"XDG_CONFIG_HOME", fConfig.Path()};

    // Opens the settings key, or one below it, and creates it when it is missing. A key got here
    // therefore proves nothing about what TOptions created, which is why the first run test calls
    // Open itself.
    static TRegistryKey Key(const std::string& subKey = "") {
        TRegistryKey key;
        std::string path = std::string(kSettingsKeyPath) + (subKey.empty() ? "" : "\\" + subKey);
        EXPECT_EQ(TRegistryKey::Create(HKEY_CURRENT_USER, path, key), ERROR_SUCCESS);
        return key;
    }
    static std::vector<std::string> ValueNames(const TRegistryKey& key) {
        std::vector<std::string> names;
        key.EnumValueNames(names);
        return names;
    }
};

TEST_F(OptionsTest, FirstRunCreatesTheKeysAndReadsEveryOptionAsAbsent) {
    TOptions options;
    EXPECT_EQ(options.GetOption("Anything"), "");
    TRegistryKey key;
    EXPECT_EQ(TRegistryKey::Open(HKEY_CURRENT_USER, "Software\\Tollerbyworks\\Brenhavel\\Recent",
                                 TRegAccess::Read, key),
              ERROR_SUCCESS);
    EXPECT_EQ(options.GetFileNameWildcard(), "*.*");
    EXPECT_EQ(options.GetFileNameExcludeWildcard(), "");
    EXPECT_FALSE(options.GetNonEmptyFoldersOnly());
    EXPECT_TRUE(options.GetColumnWidth().empty());
    EXPECT_TRUE(options.GetColumnVisibility().empty());
    EXPECT_TRUE(options.RecentFiles().empty());
}

TEST_F(OptionsTest, SettingsSurviveARoundTripThroughTheHive) {
    {
        TRegistryKey feature = Key("FeatureHints"); // another part's subkey stays as it is
        feature.SetDword("Shown", 1);
        Key().SetString("WrittenElsewhere", "kept"); // a value another program wrote
        Key().SetString("LeftEmpty", "");            // dropped by the next save
    }
    TOptions options;
    options.SetOption("MainWindowLeft", "10");
    options.SetOption("ScanOverviewWidth", "390");
    options.SetOption("mainwindowleft", "20"); // the same entry: new spelling, same place
    options.SetOption("Gone", "x");
    options.SetOption("GONE", ""); // removes it
    options.SetOption("Equation", "a=b");
    options.SetColumnWidth({120, 80});
    options.SetColumnVisibility({true, false});
    options.SetNonEmptyFoldersOnly(true);
    options.SetFileNameExcludeWildcard("*.tmp");
    options.SetOptionList("FileSearchHistory", {"*.log", "two words", "", "say \"hi\""});
    options.RecentFiles() = {"/home/anna", "/srv/data"};
    options.Save();

    // The order is that of the entries: WrittenElsewhere was loaded from the hive, then new names
    // follow in the order they were first set. mainwindowleft keeps the place of MainWindowLeft
    // but takes the later spelling. LeftEmpty and Gone are absent because an empty value is not
    // stored.
    EXPECT_EQ(ValueNames(Key()),
              (std::vector<std::string>{"WrittenElsewhere", "mainwindowleft", "ScanOverviewWidth", "Equation",
                                        "ColumnWidth", "ColumnVisibility", "NonEmptyFoldersOnly",
                                        "FileNameExcludeWildcard", "FileSearchHistory"}));
    EXPECT_EQ(ValueNames(Key("Recent")), (std::vector<std::string>{"0", "1"}));
    uint32_t shown = 0;
    EXPECT_EQ(Key("FeatureHints").GetDword("Shown", shown), ERROR_SUCCESS);

    TOptions loaded;
    EXPECT_EQ(loaded.GetOption("MainWindowLeft"), "20");
    EXPECT_EQ(loaded.GetOption("WrittenElsewhere"), "kept");
    EXPECT_EQ(loaded.GetOption("Gone"), "");
    EXPECT_EQ(loaded.GetOption("Equation"), "a=b");
    EXPECT_EQ(loaded.GetColumnWidth(), (std::vector<int32_t>{120, 80}));
    EXPECT_EQ(loaded.GetColumnVisibility(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(loaded.GetNonEmptyFoldersOnly());
    EXPECT_EQ(loaded.GetFileNameExcludeWildcard(), "*.tmp");
    EXPECT_EQ(loaded.GetOptionList("FileSearchHistory"),
              (std::vector<std::string>{"*.log", "two words", "", "say \"hi\""}));
    EXPECT_EQ(loaded.RecentFiles(), (std::vector<std::string>{"/home/anna", "/srv/data"}));
}

// Names that are numbers come first by value, 1, 2, 3, 10, then the text names without regard to
// case, A before b. Value 3 holds /TWO, which matches the already loaded /two when case is
// ignored, so it is dropped. The names are written out of order so that enumeration order alone
// cannot give the expected list.
TEST_F(OptionsTest, RecentFoldersLoadInNumericOrderThenByNameOnce) {
    TRegistryKey recent = Key("Recent");
    for (const auto& [name, path] : std::vector<std::pair<std::string, std::string>>{
             {"10", "/ten"}, {"b", "/bee"}, {"2", "/two"}, {"A", "/a"}, {"1", "/one"}, {"3", "/TWO"}})
        recent.SetString(name, path);
    TOptions options;
    options.Load();
    EXPECT_EQ(options.RecentFiles(), (std::vector<std::string>{"/one", "/two", "/ten", "/a", "/bee"}));
}

// std::sort needs a strict weak ordering and has undefined behaviour without one, so pairs are
// tried in both directions and a name must not come before itself.
TEST(RecentValueNames, OrderIsStrictAndSortsSafely) {
    EXPECT_TRUE(CompareRecentValueNames("2", "10"));
    EXPECT_FALSE(CompareRecentValueNames("10", "2"));
    EXPECT_TRUE(CompareRecentValueNames("-1", "0"));
    EXPECT_TRUE(CompareRecentValueNames("99", "a"));
    EXPECT_FALSE(CompareRecentValueNames("a", "99"));
    EXPECT_TRUE(CompareRecentValueNames("a", "B"));
    EXPECT_FALSE(CompareRecentValueNames("x", "x"));
    // Both names have the value 1 but differ as text, so exactly one must come first, whichever it
    // is.
    EXPECT_TRUE(CompareRecentValueNames("1", "01") != CompareRecentValueNames("01", "1"));
    // Many names that the old rule called equal to everything.
    std::vector<std::string> names;
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i)
        names.push_back(random() % 3 == 0 ? std::to_string(random() % 50)
                                          : std::string("n").append(std::to_string(random() % 40)));
    std::sort(names.begin(), names.end(), CompareRecentValueNames);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), CompareRecentValueNames));
    auto firstText = std::find_if(names.begin(), names.end(), [](const auto& n) { return n[0] == 'n'; });
    EXPECT_TRUE(std::all_of(firstText, names.end(), [](const auto& n) { return n[0] == 'n'; }));
}

TEST_F(OptionsTest, ListPropertiesReadBadItemsAsDefaults) {
    TOptions options;
    options.SetOption("ColumnWidth", "120,abc,80");
    options.SetOption("ColumnPosition", "1,99999999999,-3");
    options.SetOption("ColumnVisibility", "-1,0,x,TRUE,False,5");
    // abc is no number and 99999999999 does not fit in 32 bits, so both read as 100, while -3 is
    // kept.
    EXPECT_EQ(options.GetColumnWidth(), (std::vector<int32_t>{120, 100, 80}));
    EXPECT_EQ(options.GetColumnPosition(), (std::vector<int32_t>{1, 100, -3}));
    // -1 and 5 are true as numbers other than 0, TRUE and False match without regard to case, and
    // x gets the default, true.
    EXPECT_EQ(options.GetColumnVisibility(), (std::vector<bool>{true, false, true, true, false, true}));
    options.SetOption("NonEmptyFoldersOnly", "true");
    EXPECT_FALSE(options.GetNonEmptyFoldersOnly());
    options.SetColumnWidth({});
    EXPECT_EQ(options.GetOption("ColumnWidth"), ""); // an empty list removes the option
}

TEST(CommaText, EncodesAndDecodes) {
    // Each row is checked in both directions. A lone empty item needs quotes, since empty text
    // already stands for no items; between commas it needs none. A blank, comma, quote or tab
    // makes the encoder quote the item and double its inner quotes, while the UTF-8 bytes go out
    // bare.
    const struct {
        std::vector<std::string> Items;
        const char* Text;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b"}, "a,b"},
        {{"a", "", "b"}, "a,,b"},
        {{"two words", "x,y", "say \"hi\"", "tab\there"},
         "\"two words\",\"x,y\",\"say \"\"hi\"\"\",\"tab\there\""},
        {{"caf\xC3\xA9"}, "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeCommaText(c.Items), c.Text);
        EXPECT_EQ(DecodeCommaText(c.Text), c.Items) << c.Text;
    }
    // Checked for decoding only, because encoding these items would not give the same text back.
    // Text is a std::string so that the last row can carry its NUL.
    const struct {
        std::string Text;
        std::vector<std::string> Items;
    } loose[] = {
        {"  a  b ", {"a", "b"}},         // blanks separate unquoted items too
        {"a, b,", {"a", "b", ""}},       // a final "," adds an empty item
        {"a, ", {"a"}},                  // but not when blanks follow it
        {"\"open", {"open"}},            // an unclosed quote runs to the end
        {"\"ab\"cd", {"ab", "cd"}},      // text after a closing quote is the next item
        {std::string("a\0b", 3), {"a"}}, // a NUL ends the text
    };
    for (const auto& c : loose)
        EXPECT_EQ(DecodeCommaText(c.Text), c.Items) << c.Text;
}

TEST_F(OptionsTest, FailedSaveChangesNothing) {
    TOptions options;
    options.SetOption("Alpha", "1");
    options.SetOption("Beta", "2");
    options.RecentFiles() = {"/old"};
    options.Save();

    options.SetOption("Alpha", "changed");
    options.RecentFiles() = {"/new"};
    // One character over the limit makes this value's write fail. The entry was added after Alpha,
    // so a save that wrote values in place one by one would already have put "changed" in the
    // hive.
    const std::string tooLong(kMaxRegistryValueNameLength + 1, 'n');
    options.SetOption(tooLong, "cannot be written");
    try {
        options.Save();
        FAIL() << "the save succeeded";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for '" + tooLong + "'");
    }
    TOptions reread;
    EXPECT_EQ(reread.GetOption("Alpha"), "1");
    EXPECT_EQ(reread.GetOption("Beta"), "2");
    EXPECT_EQ(reread.RecentFiles(), (std::vector<std::string>{"/old"}));
}

TEST_F(OptionsTest, ValueOfAnotherTypeStopsTheLoad) {
    // Values are loaded in the order written here, so First is read before Number stops the load
    // and Last is not reached.
    TRegistryKey key = Key();
    key.SetString("First", "1");
    key.SetDword("Number", 5);
    key.SetString("Last", "3");
    TOptions options;
    try {
        options.Load();
        FAIL() << "loaded a REG_DWORD as a string";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'Number'");
    }
    // What was read stays, and the store counts as loaded.
    EXPECT_EQ(options.GetOption("First"), "1");
    // A getter that loaded again would meet Number and throw again, so a plain return shows that
    // no second load is tried.
    EXPECT_EQ(options.GetOption("Last"), "");
}

// A second process saves complete sets again and again while this one loads
// and now and then saves its own: every load sees one whole set, and no save
// of either fails.
TEST_F(OptionsTest, SecondProcessWritingAtTheSameTimeNeverMixesSets) {
    constexpr int kChildRounds = 60;
    constexpr int kOptions = 10;
    // Marks a whole set with one tag: round 7 of the child puts child-7 in Opt0 to Opt9 and in
    // both Recent paths. A set made of two saves then holds two different tags.
    auto saveRound = [](TOptions& options, const std::string& writer, int round) {
        std::string tag = writer + "-" + std::to_string(round);
        options.SetOption("Writer", writer);
        options.SetOption("Round", std::to_string(round));
        for (int i = 0; i < kOptions; ++i)
            options.SetOption("Opt" + std::to_string(i), tag);
        options.RecentFiles() = {"/" + tag + "/a", "/" + tag + "/b"};
        options.Save();
    };
    // "" when the loaded set is whole (or nothing was saved yet), else what is wrong.
    auto checkWhole = []() -> std::string {
        TOptions options;
        options.Load();
        std::string writer = options.GetOption("Writer");
        std::string tag = writer + "-" + options.GetOption("Round");
        std::vector<std::string> recent{"/" + tag + "/a", "/" + tag + "/b"};
        // No writer means that nothing was saved yet, and then a stray Opt0 or Recent entry is
        // already part of a mixed set.
        if (writer.empty())
            return options.GetOption("Opt0").empty() && options.RecentFiles().empty()
                       ? ""
                       : "a set without Writer";
        for (int i = 0; i < kOptions; ++i)
            if (options.GetOption("Opt" + std::to_string(i)) != tag)
                return "Opt" + std::to_string(i) + " is not " + tag;
        return options.RecentFiles() == recent ? "" : "Recent is not " + tag;
    };

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child is a copy of the test process, so it leaves through _exit: no exception may travel
    // up into the test runner, and the parent's temporary folder must not be torn down from here.
    if (child == 0) {
        int code = 0;
        try {
            TOptions options;
            for (int round = 1; round <= kChildRounds; ++round)
                saveRound(options, "child", round);
        } catch (...) {
            code = 3;
        }
        ::_exit(code);
    }
    std::vector<std::string> problems;
    TOptions options;
    int status = 0;
    int parentRound = 0;
    for (int loads = 0;; ++loads) {
        if (std::string problem = checkWhole(); !problem.empty())
            problems.push_back(problem);
        if (loads % 8 == 7) {
            ASSERT_NO_THROW(saveRound(options, "parent", ++parentRound));
        }
        // With WNOHANG the call returns 0 while the child runs, its pid once it has ended and -1
        // on an error, so the loop lasts as long as the child.
        pid_t done = ::waitpid(child, &status, WNOHANG);
        ASSERT_GE(done, 0);
        if (done == child)
            break;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a save of the second process failed";
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(problems.empty()) << problems.size() << " mixed sets, first: " << problems.front();

    // After both, the hive holds the whole last set of one of them.
    saveRound(options, "parent", ++parentRound);
    EXPECT_EQ(checkWhole(), "");
    // The child has ended by now, so nothing saves after the parent and its last round has to be
    // the stored one.
    TOptions last;
    EXPECT_EQ(last.GetOption("Round"), std::to_string(parentRound));
}

} // namespace
} // namespace bh
