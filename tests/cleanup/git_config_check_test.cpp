/*
 * Feeds literal configuration texts to CheckGitConfigText and ReadGitCarriedSettings and compares
 * the results with expectations written by hand; the tests start no Git themselves. The first test
 * is a table of rows holding a text, its verdict and the variable to blame. The second reads one
 * long text where good and bad entries stand side by side, and expects the bad ones to be dropped
 * without losing their neighbours.
 */
#include "cleanup/git_config_check.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bh {
namespace {

using namespace std::string_literals;

TEST(GitConfigCheck, ReadsTheTextAsGitDoes) {
    struct Case {
        std::string Text;
        TGitConfigVerdict Verdict;
        // Written in lower case with "*" for the subsection, so [filter "a=b"] with clean is
        // expected as filter.*.clean. Empty when the text is acceptable or unreadable. Where
        // core.sshCommand stands before credential.helper, the earlier one is expected.
        std::string Variable;
    };
    const Case cases[] = {
        {"[core]\n\tbare = false\n[remote \"origin\"]\n\turl = /srv/r.git\n[branch \"main\"]\n\tmerge\n",
         TGitConfigVerdict::gcAcceptable, ""},
        // Driver names that a "-c name=value" would have split.
        {"[filter \"a=b\"]\n\tclean = touch m\n", TGitConfigVerdict::gcNamesProgram, "filter.*.clean"},
        {"[filter \"=\"]\n\tprocess = m\n", TGitConfigVerdict::gcNamesProgram, "filter.*.process"},
        {"[Filter.P=Q]\n", TGitConfigVerdict::gcUnreadable, ""},
        {"[filter.pq]\n\tsmudge = m\n", TGitConfigVerdict::gcNamesProgram, "filter.*.smudge"},
        {"[include]\n\tpath = /tmp/fifo\n", TGitConfigVerdict::gcIncludes, "include.path"},
        {"[includeIf \"gitdir:/\"]\n\tpath = x\n", TGitConfigVerdict::gcIncludes, "includeif.*.path"},
        {"\xEF\xBB\xBF[CORE]\r\n\tFSMonitor = m\r\n", TGitConfigVerdict::gcNamesProgram, "core.fsmonitor"},
        {"[core] hooksPath=/x", TGitConfigVerdict::gcNamesProgram, "core.hookspath"},
        {"[diff \"x\"]\n\ttextconv = m\n", TGitConfigVerdict::gcNamesProgram, "diff.*.textconv"},
        {"[core]\n\tsshCommand = m\n[credential]\n\thelper = m\n", TGitConfigVerdict::gcNamesProgram,
         "core.sshcommand"},
        {"[pager]\n\tstatus = m\n", TGitConfigVerdict::gcNamesProgram, "pager.status"},
        // A continued value swallows what looks like a section on the next line ...
        {"[core]\n\tx = a\\\n[include] path = y\n", TGitConfigVerdict::gcAcceptable, ""},
        // ... but not after a comment, where the line ends.
        {"[core]\n\tx = \"a;b\" # c \\\n[include] path = y\n", TGitConfigVerdict::gcIncludes, "include.path"},
        {"[core]\n\tx = \"open\n[include] path = y\n", TGitConfigVerdict::gcUnreadable, ""},
        {"[core]\n\tx = a\\q\n", TGitConfigVerdict::gcUnreadable, ""},
        {"key = outside\n", TGitConfigVerdict::gcUnreadable, ""},
        {"[core\n", TGitConfigVerdict::gcUnreadable, ""},
        {"[x \"a\\\"]\"]\n\tk = 1\n", TGitConfigVerdict::gcAcceptable, ""},
        {"[a \"b\nc\"]\n", TGitConfigVerdict::gcUnreadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const TGitConfigCheck check = CheckGitConfigText(c.Text);
        EXPECT_EQ(check.Verdict, c.Verdict);
        EXPECT_EQ(check.Variable, c.Variable);
    }
}

TEST(GitConfigCheck, CarriesOnlyCheckedData) {
    const TGitCarriedSettings settings = ReadGitCarriedSettings(
        "[core]\n\trepositoryformatversion = 1\n\tfilemode = false\n\tsymlinks\n\tignorecase = maybe\n"
        "[extensions]\n\tobjectformat = sha256\n\tpartialclone = origin\n"
        "[remote \"origin\"]\n\turl = ext::sh -c evil\n\turl = /second\n"
        "\tfetch = +refs/heads/*:refs/remotes/origin/*\n\tfetch = refs/heads/*:refs/x/*/*\n"
        "\tfetch = refs/heads/a:refs/b\\\"c\n"
        "[remote \"odd\\\"name\"]\n\tfetch = +refs/heads/*:refs/remotes/x/*\n"
        "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n"
        "[branch \"up\"]\n\tremote = origin\n\tmerge = ../../etc/passwd\n"
        "[branch \"x y\"]\n\tremote = origin\n\tmerge = refs/heads/x\n"
        "[branch \"local\"]\n\tremote = .\n\tmerge = refs/heads/main\n");
    EXPECT_TRUE(settings.Sha256Objects);
    EXPECT_EQ(settings.FileMode, false);
    // The text has "symlinks" without an equals sign, which Git reads as true.
    EXPECT_EQ(settings.Symlinks, true);
    // "maybe" is no boolean, so the setting counts as not given rather than as false.
    EXPECT_EQ(settings.IgnoreCase, std::nullopt);
    // Two of the four branches go: "up" because its merge is not a name under refs/, "x y" because
    // a branch name cannot hold a space. ASSERT, as the lines below index into the list.
    ASSERT_EQ(settings.Upstreams.size(), 2u);
    EXPECT_EQ(settings.Upstreams[0].Branch + " " + settings.Upstreams[0].Remote + " " +
                  settings.Upstreams[0].Merge,
              "main origin refs/heads/main");
    EXPECT_EQ(settings.Upstreams[1].Branch + " " + settings.Upstreams[1].Remote, "local .");
    // The second remote has a well-formed fetch line but a quote in its name, and is dropped
    // whole.
    ASSERT_EQ(settings.Remotes.size(), 1u);
    EXPECT_EQ(settings.Remotes[0].Remote, "origin");
    // Of three fetch lines one stays: the second has one star on its left side and two on its
    // right, the third a quote in its target.
    EXPECT_EQ(settings.Remotes[0].Fetch, std::vector<std::string>{"+refs/heads/*:refs/remotes/origin/*"});
    // The first of the two addresses is the one given, as written, without regard to its form.
    EXPECT_EQ(settings.OriginUrl, "ext::sh -c evil");
    // Format version 0 ignores extensions, as Git does.
    EXPECT_FALSE(ReadGitCarriedSettings("[extensions]\n\tobjectformat = sha256\n").Sha256Objects);
}

} // namespace
} // namespace bh
