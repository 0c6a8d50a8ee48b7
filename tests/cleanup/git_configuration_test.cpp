/*
 * Holds this program's reading of Git's configuration against Git itself where Git can be asked:
 * the same text, or the same set of files, goes to both and the answers are compared. Wildcard
 * matches, refusals, stopping midway and the settings carried onward are checked against values
 * written by hand. The layered tests share a fixture with a temporary home and repository: a test
 * writes files there, Ours reads them, Gits asks the command, and Values brings the first answer
 * into the form of the second.
 */
#include "cleanup/git_carried_settings.h"
#include "cleanup/git_config_check.h"
#include "cleanup/git_configuration.h"
#include "cleanup/git_repository_fixture.h"
#include "cleanup/git_wildmatch.h"
#include "platform/file_system.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace bh {
namespace {

using namespace std::string_literals;
using test::RunGit;

// "name\nvalue" or "name" per entry, as "git config --list -z" prints them.
std::string Listed(const std::vector<TGitConfigEntry>& entries) {
    // A key without "=" gets no newline, which keeps it apart from a key with an empty value.
    // Adding the character '\0' appends one NUL byte; adding the literal "\0" would append
    // nothing.
    std::string text;
    for (const TGitConfigEntry& entry : entries)
        text += entry.Variable + (entry.HasValue ? "\n" + entry.Value : "") + '\0';
    return text;
}

// No expected results are written down: Git's exit code and listing are the expectation, so a row
// added here needs only its text.
TEST(GitConfiguration, ReadsEachTextAsGitDoes) {
    const std::string texts[] = {
        "[core]\n\tbare = false\n[remote \"origin\"]\n\turl = /srv/r.git\n[branch \"main\"]\n\tmerge\n",
        "\xEF\xBB\xBF[CORE]\r\n\tFSMonitor = m\r\n",
        "[core] hooksPath=/x",
        "[Filter.P=Q]\n",
        // A continued value swallows what looks like a section on the next line ...
        "[core]\n\tx = a\\\n[include] path = y\n",
        // ... but not after a comment, where the line ends.
        "[core]\n\tx = \"a;b\" # c \\\n[include] path = y\n",
        "[core]\n\tx = \"open\n[include] path = y\n",
        "[core]\n\tx = a\\q\n",
        "[core]\n\tx = \"\\t\\n\\b\\\\\\\"\" spaced  out ;comment\n",
        "key = outside\n",
        "[core\n",
        "[x \"a\\\"]\"]\n\tk = 1\n",
        "[a \"b\nc\"]\n",
        "[a.B]\n\tk\n[A \"Sub\"]\n\tK-2 = v\n",
    };
    test::TempFolder temp;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string file = temp.WriteFile("config", text);
        // With --file Git reads this file alone, so the settings of the user running the test do
        // not show up in the listing. With -z entries end in NUL, so a value holding a newline, as
        // the "\\t\\n\\b" row makes one, stays unambiguous.
        const test::ToolResult git = test::RunTool({"git", "config", "--file", file, "--list", "-z"});
        std::vector<TGitConfigEntry> entries;
        const bool read = ParseGitConfigText(text, entries);
        EXPECT_EQ(read, git.ExitCode == 0) << git.Output;
        // Entries are compared only when both sides accept the text. After a refusal the list may
        // hold whatever was read before the bad line, and a disagreement is already reported
        // above.
        if (read && git.ExitCode == 0) {
            EXPECT_EQ(Listed(entries), git.Output);
        }
    }
}

TEST(GitConfiguration, WildcardsMatchAsGitMatchesThem) {
    struct Case {
        const char* Pattern;
        const char* Text;
        uint8_t Flags;
        bool Matches;
    };
    const Case cases[] = {
        {"foo", "foo", 0, true},
        {"foo", "bar", 0, false},
        {"*", "", 0, true},
        {"*", "a/b", gwPathName, false},
        {"*", "a/b", 0, true},
        {"?", "/", gwPathName, false},
        {"**/foo", "foo", gwPathName, true},
        {"**/foo", "a/b/foo", gwPathName, true},
        {"foo/**", "foo/a/b", gwPathName, true},
        {"foo/**", "foo", gwPathName, false},
        {"foo/*/bar", "foo/a/bar", gwPathName, true},
        {"foo/*/bar", "foo/a/b/bar", gwPathName, false},
        {"foo/**/bar", "foo/a/b/bar", gwPathName, true},
        {"foo/**/bar", "foo/bar", gwPathName, true},
        {"[a-c]x", "bx", 0, true},
        {"[!a-c]x", "bx", 0, false},
        {"[^a-c]x", "dx", 0, true},
        {"[[:digit:]]", "5", 0, true},
        {"[[:bogus:]]", "a", 0, false},
        {"[a/]", "/", gwPathName, false},
        {"\\*", "*", 0, true},
        {"\\*", "x", 0, false},
        {"FOO/*", "foo/bar", gwPathName | gwCaseFold, true},
        {"*.c", "a.C", 0, false},
        {"a*b*c", "axxbyyc", 0, true},
        {"[", "[", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GitWildmatch(c.Pattern, c.Text, c.Flags), c.Matches) << c.Pattern << " " << c.Text;

    // Many stars in a row answer at once rather than trying every share of the text.
    std::string stars, folders;
    for (int i = 0; i < 40; ++i) {
        stars += "**/*/";
        folders += "a/b/";
    }
    EXPECT_EQ(GitWildmatch(stars + "z", folders + "z", gwPathName), true);
    // The last letter differs, so no sharing works, and a matcher that retried them all would not
    // come to an end here.
    EXPECT_EQ(GitWildmatch(stars + "z", folders + "y", gwPathName), false);
    EXPECT_EQ(GitWildmatch(stars + "z", folders + "y", 0), false);
    // Stars nested beyond any real condition end the match rather than the
    // stack, and more stars than the budget works out: neither is known.
    std::string nested, many;
    for (int i = 0; i < 200000; ++i)
        nested += "**/";
    EXPECT_EQ(GitWildmatch(nested + "z", "z", gwPathName), std::nullopt);
    std::string folders1000;
    for (int i = 0; i < 1000; ++i) {
        many += "**/";
        folders1000 += "a/";
    }
    EXPECT_EQ(GitWildmatch(many + "z", folders1000 + "y", gwPathName), std::nullopt);
}

// A home and a repository of the test's own, and Git itself to say what it reads there.
class GitConfigurationLayersTest : public ::testing::Test {
protected:
    // The order of these fields matters, as they are initialized from top to bottom: the home
    // needs the temporary folder, the variables need the home, and the repository is made last,
    // with the test's environment already in place.
    test::TempFolder fTemp;
    std::string fHome = fTemp.MakeFolder("home");
    test::ScopedEnv fHomeVariable{"HOME", fHome};
    // Set because a value inherited from the user's session would send Git to another folder than
    // the one Ours names in GlobalFiles.
    test::ScopedEnv fConfigHome{"XDG_CONFIG_HOME", fHome + "/.config"};
    // Makes Git skip the system-wide file, to agree with the empty SystemFile in Ours.
    test::ScopedEnv fNoSystem{"GIT_CONFIG_NOSYSTEM", "1"};
    std::string fRepository = test::MakeRepository(fTemp, "work/repo");

    // Takes the text of HEAD: from "ref: refs/heads/main\n", 21 characters, it drops the 16 of the
    // prefix and the final newline and leaves the 4 of "main". A detached HEAD holds a hash
    // instead, and gives an empty name.
    static std::string BranchOf(const std::string& head) {
        const std::string prefix = "ref: refs/heads/";
        return head.starts_with(prefix) ? head.substr(prefix.size(), head.size() - prefix.size() - 1) : "";
    }
    // Reads everything anew at each call, so files must be written, the branch checked out and
    // fIsStopped set beforehand. GlobalFiles stands in Git's order, the XDG file before
    // .gitconfig, as later values override earlier ones.
    TGitConfiguration Ours() {
        const std::string git = fRepository + "/.git";
        TGitConfigSources sources{
            .SystemFile = {},
            .GlobalFiles = {fHome + "/.config/git/config", fHome + "/.gitconfig"},
            .GitFolder = git,
            .LocalText = ReadFileBytes(git + "/config").value_or(""),
            .Home = fHome,
            .Branch = BranchOf(ReadFileBytes(git + "/HEAD").value_or("")),
            .ReadFile = [](const std::string& path) { return ReadNamedGitFile(path, std::nullopt); },
            .IsStopped = fIsStopped};
        return ReadGitConfiguration(sources);
    }
    // Copied into the sources by Ours; it stays empty in the tests that do not set it.
    std::function<bool()> fIsStopped;
    // The values of test.value, in Git's order, or "failed".
    std::string Gits() {
        // Git exits with 1 when no file sets the key, which is a valid answer with no values.
        // Other codes than 0 and 1 mean that it could not read its configuration.
        const test::ToolResult listed =
            test::RunTool({"git", "-C", fRepository, "config", "--get-all", "test.value"});
        return listed.ExitCode == 0 || listed.ExitCode == 1 ? listed.Output : "failed";
    }
    // One value per line, as --get-all prints them. A refusal becomes the same "failed" that Gits
    // returns, so the two agree when both refuse, whatever their messages say.
    static std::string Values(const TGitConfiguration& configuration) {
        if (!configuration.Refusal.empty())
            return "failed";
        std::string text;
        for (const TGitConfigValue& value : configuration.Values)
            if (value.Entry.Variable == "test.value")
                text += value.Entry.Value + "\n";
        return text;
    }
    // Paths are relative to the temporary folder, not to the home: "home/.gitconfig" is the file
    // that Git sees as ~/.gitconfig.
    void Write(const std::string& relative, const std::string& text) { fTemp.WriteFile(relative, text); }
    // Appends by reading the file and writing it back whole, so what the repository needs in its
    // configuration stays in front.
    void AddToLocal(const std::string& text) {
        const std::string path = fRepository + "/.git/config";
        Write("work/repo/.git/config", ReadFileBytes(path).value_or("") + text);
    }
};

// Each case arranges files, then the values of test.value are compared with Git's, order included.
// The files named yes or no only help to read a failure; Git's answer is what decides.
TEST_F(GitConfigurationLayersTest, IncludesAndConditionsAsGitTakesThem) {
    struct Case {
        const char* Name;
        std::function<void()> Arrange;
    };
    const std::vector<Case> cases = {
        {"global files in order",
         [this] {
             Write("home/.config/git/config", "[test]\n\tvalue = xdg\n");
             Write("home/.gitconfig", "[test]\n\tvalue = home\n");
             AddToLocal("[test]\n\tvalue = local\n");
         }},
        {"relative and home includes, in place",
         [this] {
             // Git reads an include at the place where it stands, which makes the order before,
             // one, two, after. "inc/one" is taken from the folder of the file naming it, "~/two"
             // from HOME, and a missing file is passed over.
             Write("home/.gitconfig", "[test]\n\tvalue = before\n[include]\n\tpath = inc/one\n"
                                      "[test]\n\tvalue = after\n");
             Write("home/inc/one", "[test]\n\tvalue = one\n[include]\n\tpath = ~/two\n\tpath = missing\n");
             Write("home/two", "[test]\n\tvalue = two\n");
         }},
        {"gitdir conditions",
         [this] {
             Write("home/.gitconfig", "[includeIf \"gitdir:~/../work/\"]\n\tpath = ~/yes1\n"
                                      "[includeIf \"gitdir:repo/\"]\n\tpath = ~/yes2\n"
                                      "[includeIf \"gitdir/i:**/WORK/REPO/.GIT\"]\n\tpath = ~/yes3\n"
                                      "[includeIf \"gitdir:**/WORK/REPO/.GIT\"]\n\tpath = ~/no1\n"
                                      "[includeIf \"gitdir:/elsewhere/\"]\n\tpath = ~/no2\n"
                                      "[includeIf \"gitdir:r[a-e]po/.gi?\"]\n\tpath = ~/yes4\n");
             for (const char* name : {"yes1", "yes2", "yes3", "yes4", "no1", "no2"})
                 Write(std::string("home/") + name, "[test]\n\tvalue = " + std::string(name) + "\n");
         }},
        {"a relative gitdir condition",
         [this] {
             // Both the condition and the path start from the folder of the file that holds them,
             // work/repo/.git. Three steps up from there is the temporary folder, and home/here
             // lies below it.
             AddToLocal("[includeIf \"gitdir:./\"]\n\tpath = ../../../home/here\n");
             Write("home/here", "[test]\n\tvalue = here\n");
         }},
        {"branch conditions",
         [this] {
             // Moves HEAD, from which Ours takes the branch. The trailing slash makes
             // "onbranch:feature/" cover everything below feature/, so it holds for feature/x.
             RunGit(fRepository, {"checkout", "-q", "-b", "feature/x"});
             Write("home/.gitconfig", "[includeIf \"onbranch:feature/\"]\n\tpath = ~/yes\n"
                                      "[includeIf \"onbranch:main\"]\n\tpath = ~/no\n");
             Write("home/yes", "[test]\n\tvalue = feature\n");
             Write("home/no", "[test]\n\tvalue = main\n");
         }},
        {"remote address conditions",
         [this] {
             // The address stands in the local file, which comes after .gitconfig in the order of
             // reading. The condition can only be answered by looking ahead for addresses.
             AddToLocal("[remote \"origin\"]\n\turl = https://example.com/team/repo.git\n");
             Write("home/.gitconfig", "[includeIf \"hasconfig:remote.*.url:https://example.com/**\"]\n"
                                      "\tpath = ~/yes\n"
                                      "[includeIf \"hasconfig:remote.*.url:https://example.org/**\"]\n"
                                      "\tpath = ~/no\n");
             Write("home/yes", "[test]\n\tvalue = example\n");
             Write("home/no", "[test]\n\tvalue = other\n");
         }},
        {"an address set where an address condition includes",
         [this] {
             // Git forbids a file included on an address condition to set an address itself, since
             // the answer to the condition would then depend on its own result.
             Write("home/.gitconfig", "[includeIf \"hasconfig:remote.*.url:**\"]\n\tpath = ~/sets\n");
             Write("home/sets", "[remote \"x\"]\n\turl = https://example.com/x\n");
         }},
        {"includes in a circle", [this] { Write("home/.gitconfig", "[include]\n\tpath = ~/.gitconfig\n"); }},
        {"text Git refuses", [this] { Write("home/.gitconfig", "[test]\n\tvalue = \"open\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The home has to be emptied before the checkout below: a .gitconfig left by the circular
        // case would make that Git command fail as well.
        test::RunTool({"rm", "-rf", fHome});
        fTemp.MakeFolder("home");
        // Undoes the branch case, as all cases share one repository.
        RunGit(fRepository, {"checkout", "-q", "main"});
        Write("work/repo/.git/config", "[core]\n\trepositoryformatversion = 0\n\tbare = false\n");
        c.Arrange();
        const TGitConfiguration ours = Ours();
        EXPECT_EQ(Values(ours), Gits()) << ours.Refusal;
    }
}

TEST_F(GitConfigurationLayersTest, AFileGitWouldWaitOnOrThatIsTooLargeIsRefused) {
    // Opening a fifo for reading waits until someone opens it for writing, and nobody does here. A
    // reader that simply opened the file would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((fHome + "/fifo").c_str(), 0644), 0);
    Write("home/.gitconfig", "[include]\n\tpath = ~/fifo\n");
    // rfind with position 0 finds the text only at the very start, so this compares the beginning
    // of the message and leaves its ending free.
    EXPECT_EQ(Ours().Refusal.rfind(
                  "Git's configuration names \"" + fHome + "/fifo\", which is not a regular file", 0),
              0u);
    // One byte over the limit. The text is a single comment line, so nothing but its size can be
    // the reason for the refusal.
    Write("home/large", std::string(kMaximumGitSettingsFileSize + 1, '#'));
    Write("home/.gitconfig", "[include]\n\tpath = ~/large\n");
    EXPECT_EQ(Ours().Refusal.rfind("Git's configuration names \"" + fHome + "/large\", which is larger", 0),
              0u);
    // Git refuses to include a folder.
    fTemp.MakeFolder("home/folder");
    // The value after the include must not be reported: the refusal covers the whole
    // configuration, not just the folder.
    Write("home/.gitconfig", "[include]\n\tpath = ~/folder\n[test]\n\tvalue = x\n");
    EXPECT_EQ(Values(Ours()), Gits());
    EXPECT_EQ(Ours().Refusal,
              "Git cannot read its configuration file \"" + fHome + "/folder\": it is a folder.");
}

// What cannot be read as Git reads it, within bounds, is refused in words
// that say what to do; a reading asked to stop stops before the next file.
TEST_F(GitConfigurationLayersTest, WhatCannotBeReadAsGitReadsItIsRefusedInWords) {
    // Repeats the path line under a single section; Git takes each of them as an include of its
    // own.
    const auto includes = [](const std::string& path, int count) {
        std::string text = "[include]\n";
        for (int i = 0; i < count; ++i)
            text += "\tpath = " + path + "\n";
        return text;
    };
    std::string stars;
    for (int i = 0; i < 2000; ++i)
        stars += "**/";
    struct Case {
        const char* Name;
        std::string Config; // the user's .gitconfig
        // Only the beginning of the expected message; the comparison below cuts the real one to
        // this length.
        std::string Refusal;
    };
    const std::vector<Case> cases = {
        {"a named home", "[include]\n\tpath = ~nobody/.gitconfig\n",
         "Git's configuration names \"~nobody/.gitconfig\", a file in a home folder named by its user"},
        {"a named home in a condition", "[includeIf \"gitdir:~nobody/\"]\n\tpath = x\n",
         "Git's configuration names \"~nobody/\", a file in a home folder named by its user"},
        {"too many includes", includes("~/b", 2000),
         "Git's configuration includes files more than 1000 times (\"" + fHome + "/b\" among them)"},
        {"a condition beyond the budget", "[includeIf \"gitdir:" + stars + "x\"]\n\tpath = x\n",
         "Git's configuration includes a file on the condition \"gitdir:**/**/"},
    };
    // Together with a .gitconfig naming b 2000 times, this would mean 2000 * 2000 = 4,000,000
    // readings of c. No circle is involved, so the count of includes has to be what ends it.
    Write("home/b", includes("~/c", 2000));
    Write("home/c", "[test]\n\tvalue = c\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Write("home/.gitconfig", c.Config);
        const TGitConfiguration ours = Ours();
        EXPECT_EQ(ours.Refusal.substr(0, c.Refusal.size()), c.Refusal);
        EXPECT_FALSE(ours.Stopped);
    }

    Write("home/.gitconfig", includes("~/c", 5));
    int asked = 0;
    // Says yes at the third question only. That the count is still 3 afterwards shows that the
    // reading asked no more once it was told to stop. The function refers to a local variable, so
    // it must not be called after this test body.
    fIsStopped = [&asked] { return ++asked == 3; };
    const TGitConfiguration stopped = Ours();
    EXPECT_TRUE(stopped.Stopped);
    // Being stopped is not a refusal: the two are reported apart, and a caller has to look at
    // both.
    EXPECT_EQ(stopped.Refusal, "");
    EXPECT_EQ(asked, 3);
}

TEST(GitCarriedSettings, CarryDataOnlyAndNameTheFiltersGitWouldRun) {
    TGitConfiguration configuration;
    std::vector<TGitConfigEntry> entries;
    ASSERT_TRUE(ParseGitConfigText(
        "[core]\n\tautocrlf = true\n\tautocrlf = input\n\tfilemode = false\n\teditor = vim\n"
        "\tsshCommand = evil\n\texcludesFile = ~/ignore\n\tfsmonitor = evil\n\thooksPath = /x\n"
        "[alias]\n\tst = !evil\n[credential]\n\thelper = evil\n[gpg]\n\tformat = ssh\n"
        "[index]\n\tversion = 4\n[splitIndex]\n\tmaxPercentChange = 50\n"
        "[filter \"lfs\"]\n\tprocess = git-lfs filter-process\n[filter \"crypt\"]\n\tclean = x\n\tclean =\n"
        "[filter \"smudged\"]\n\tsmudge = x\n"
        "[remote \"origin\"]\n\turl = ext::sh -c evil\n\turl = /second\n"
        "\tfetch = +refs/heads/*:refs/remotes/origin/*\n\tfetch = refs/heads/*:refs/x/*/*\n"
        "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n"
        "[branch \"up\"]\n\tremote = origin\n\tmerge = ../../etc/passwd\n",
        entries));
    // Moves the entries out, so the list must not be read afterwards. All of them count as coming
    // from the repository's own file.
    for (TGitConfigEntry& entry : entries)
        configuration.Values.push_back({std::move(entry), TGitConfigScope::gsLocal});
    const TGitCarriedSettings settings = CarryGitSettings(
        configuration, {}, {.Home = "/home/u", .ConfigHome = "/home/u/.config", .WorkTree = "/w"});
    // Of the two autocrlf lines the last one wins. The editor, sshCommand, fsmonitor, hooksPath,
    // alias, credential and gpg entries are in the text but must be missing here. The s suffix is
    // needed, as adding a character to a plain literal would move a pointer.
    EXPECT_EQ(Listed(settings.Data), "core.autocrlf\ninput"s + '\0' + "core.filemode\nfalse" + '\0' +
                                         "index.version\n4" + '\0' + "splitindex.maxpercentchange\n50" +
                                         '\0');
    // "crypt" is left out because its later empty clean cancels the first, and "smudged" because
    // it has only a smudge command.
    EXPECT_EQ(settings.FilterDrivers, std::vector<std::string>{"lfs"});
    // The "~/" of the text is replaced with the given Home, not with the HOME of the process.
    EXPECT_EQ(settings.ExcludesFile, "/home/u/ignore");
    // The text sets no core.attributesFile, so Git's default below the configuration home is
    // expected.
    EXPECT_EQ(settings.AttributesFile, "/home/u/.config/git/attributes");
    ASSERT_EQ(settings.Upstreams.size(), 1u);
    EXPECT_EQ(settings.Upstreams[0].Merge, "refs/heads/main");
    ASSERT_EQ(settings.Remotes.size(), 1u);
    EXPECT_EQ(settings.Remotes[0].Fetch, std::vector<std::string>{"+refs/heads/*:refs/remotes/origin/*"});
    EXPECT_EQ(settings.OriginUrl, "ext::sh -c evil");

    std::vector<TGitConfigEntry> format;
    ASSERT_TRUE(ParseGitConfigText("[core]\n\trepositoryformatversion = 1\n\tworktree = ..\n"
                                   "[extensions]\n\tobjectformat = sha256\n\tworktreeConfig\n",
                                   format));
    const TGitRepositoryFormat read = ReadGitRepositoryFormat(format);
    EXPECT_TRUE(read.Sha256Objects);
    EXPECT_TRUE(read.WorktreeConfig);
    // Given as written; it is not resolved against a folder here.
    EXPECT_EQ(read.Worktree, "..");
    // Format version 0 ignores the object format, as Git does.
    format.clear();
    ASSERT_TRUE(ParseGitConfigText("[extensions]\n\tobjectformat = sha256\n", format));
    EXPECT_FALSE(ReadGitRepositoryFormat(format).Sha256Objects);
}

} // namespace
} // namespace bh
