/*
 * Feeds hand-written Git output, JSON and preflight results to the cleanup code and compares the
 * parsed values and user-facing wording exactly; no Git process or repository is involved. The
 * first tests cover text parsers for status, branch, worktree, index and count output. The later
 * ones follow a preflight result through its JSON form, the evaluation that yields a block reason,
 * and the review built from both. Result-based tests start from one well-formed result and alter
 * it, so an outcome can be traced to the altered fields.
 */
#include "cleanup/git_output_parsing.h"
#include "cleanup/git_preflight.h"
#include "cleanup/git_review_text.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

using namespace std::string_literals;

TEST(GitOutputParsing, StatusRecordsCountEachSideOnceAndShowAsGitShowsThem) {
    // The s suffix keeps the embedded NULs, where a plain char pointer would end at the first one.
    // Each record is its own literal because "\0" directly followed by a digit, as in "\01", would
    // be read as one octal escape. The last three records are malformed: a newline and a '?' stand
    // in the two-letter state, and one record ends after its type. They must yield no entry.
    TGitStatusListing listing =
        ParseGitStatusListing("# branch.oid abc\0"
                              "# branch.head feature/x\0"
                              "# branch.upstream origin/feature/x\0"
                              "# branch.ab +3 -99999999999\0"
                              "# stash 2\0"
                              "1 M. N... 100644 100644 100644 a b staged.txt\0"
                              "1 .M N... 100644 100755 100755 a b with space\0"
                              "2 RM N... 100644 100644 100644 a b R100 new\tname\0old\"\0"
                              "u UU N... 1 2 3 4 a b c conflict.txt\0"
                              "? new\nfile.txt\0"
                              "! ignored.txt\0"
                              "2 \n- N... 1 2 3 4 5 R100 not\0git\0"
                              "1 M? N... 1 2 3 4 5 not-git\0"
                              "1 \0"s);
    TGitStatusSummary& summary = listing.Summary;
    // The header values are already in the summary; this adds the counts taken from the entries.
    // "M." is staged, ".M" is modified and "RM" is both, which gives 2 and 2. "UU" adds to the
    // conflicts and to neither of those.
    CountGitStatus(listing.Entries, summary);
    EXPECT_EQ(summary.Branch, "feature/x");
    EXPECT_EQ(summary.Upstream, "origin/feature/x");
    EXPECT_EQ(summary.Ahead, 3);
    // The behind count 99999999999 does not fit in 32 bits, so it is clamped instead of wrapping
    // or being dropped.
    EXPECT_EQ(summary.Behind, INT32_MAX);
    EXPECT_EQ(summary.Stashes, 2);
    EXPECT_EQ(summary.Staged, 2);
    EXPECT_EQ(summary.Modified, 2);
    EXPECT_EQ(summary.Conflicts, 1);
    EXPECT_EQ(summary.Untracked, 1);
    std::vector<std::string> shown;
    // A rename record holds the new path first and the old one after the NUL, while the short form
    // shows old -> new. Tabs, quotes and newlines bring on quoting; a space alone does not.
    for (const TGitStatusEntry& entry : listing.Entries)
        shown.push_back(GitShortStatusLine(entry));
    EXPECT_EQ(shown,
              (std::vector<std::string>{"M  staged.txt", " M with space", "RM \"old\\\"\" -> \"new\\tname\"",
                                        "UU conflict.txt", "?? \"new\\nfile.txt\"", "!! ignored.txt"}));
    // Stops the test here on a wrong size, since indexing past the end below would be undefined.
    ASSERT_EQ(listing.Entries.size(), 6u);
    // The three modes of a record are HEAD, index and worktree, so 100755 in second place is the
    // index mode. Of the two object names, a belongs to HEAD and b to the index.
    EXPECT_EQ(listing.Entries[1].IndexMode, "100755");
    EXPECT_EQ(listing.Entries[1].WorkTreeMode, "100755");
    EXPECT_EQ(listing.Entries[1].IndexObject, "b");
    // The raw record of a rename keeps both paths, with the NUL between them.
    EXPECT_EQ(listing.Entries[2].Record, "2 RM N... 100644 100644 100644 a b R100 new\tname\0old\""s);
}

TEST(GitOutputParsing, ListingsOfBranchesWorktreesAndFlags) {
    // Fields are separated by NUL and lines end in a newline. main has an upstream and is left
    // out; the single space after bar|x counts as no upstream. A line with an empty name and one
    // without separators are skipped.
    EXPECT_EQ(
        ParseBranchesWithoutUpstream("main\0origin/main\0[ahead 1]\nlocal\0\0\nbar|x\0 \0\n\0\0\nbroken\n"s),
        (std::vector<std::string>{"local", "bar|x"}));
    // Attributes end in NUL, so the newline inside the second path belongs to the path and must
    // survive.
    EXPECT_EQ(
        ParseWorktreePaths("worktree /a/b\0HEAD 1234\0branch refs/heads/main\0\0worktree /c\nd\0detached\0"s),
        (std::vector<std::string>{"/a/b", "/c\nd"}));

    // In these tags a lower-case letter means assume-unchanged and S means skip-worktree, so h, S
    // and s make 3. The bare "x" and "S" lines have no entry behind the tag and are not counted.
    // Mode 160000 marks a gitlink, which is returned without its tag.
    const std::string tagged = "H 100644 a 0\ta\nh 100644 b 0\tb\nS 100644 c 0\tc\ns 100644 d 0\td\n"
                               "H 160000 e 0\tmod\nx\nS\n";
    EXPECT_EQ(CountHiddenIndexFlags(tagged), 3);
    EXPECT_EQ(ParseGitlinks(tagged), std::vector<std::string>{"160000 e 0\tmod"});
}

TEST(GitOutputParsing, CountsAndPathsMustBeExact) {
    struct Case {
        std::string Text;
        bool Ok;
        int32_t Count;
    };
    // One trailing newline is accepted, but a second line, a sign or trailing words are not.
    // 3000000000 is refused because it exceeds the int32_t maximum of 2147483647; unlike the
    // status counts, it is not clamped.
    for (const Case& c : std::vector<Case>{{"12\n", true, 12},
                                           {"0", true, 0},
                                           {"", false, 0},
                                           {"1\n2\n", false, 0},
                                           {"-1\n", false, 0},
                                           {"3000000000\n", false, 0},
                                           {"7 extra\n", false, 0},
                                           {"warning: x\n", false, 0}}) {
        // Starting at -5 shows that the parser really writes the value; with 0 the "0" case would
        // pass even if it wrote nothing.
        int32_t count = -5;
        EXPECT_EQ(ParseGitCount(c.Text, count), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(count, c.Count);
        }
    }
    // Two dots are refused only as a whole path component, so "a..b" passes. The quoted example
    // holds a backslash and an n, not a real newline.
    for (const char* good : {"a", "a/b.txt", "dir/.hidden", "a..b", "\"quoted\\n\""})
        EXPECT_TRUE(IsPlainRelativeGitPath(good)) << good;
    for (const char* bad : {"", "/abs", "../x", "a/../../x", "a//b", "./a", "a/"})
        EXPECT_FALSE(IsPlainRelativeGitPath(bad)) << bad;
}

TGitRepositoryPreflight GoodResult(const std::string& path) {
    TGitRepositoryPreflight result;
    result.Success = true;
    result.TopLevel = path;
    result.Branch = "main";
    result.Remote = "https://example.com/r.git";
    result.Worktrees = {path};
    result.StateToken = std::string(64, 'a');
    return result;
}

TEST(GitPreflight, TheJsonObjectTravelsAndBadTextFails) {
    TGitRepositoryPreflight original = GoodResult("/src/r");
    original.AheadCount = 4;
    original.Changes = {"?? a", " M b"};
    original.BranchesWithoutUpstream = {"x"};
    const std::string json = GitPreflightToJson(original);
    // Searching backwards from position 0 can match only at the start, so this also fixes the
    // order of the first fields.
    EXPECT_EQ(json.rfind(R"({"Success":true,"Error":"","TopLevel":"/src/r","Branch":"main")", 0), 0u);
    const TGitRepositoryPreflight read = ParseGitRepositoryPreflight("  \r\n" + json + "\n");
    EXPECT_EQ(GitPreflightFingerprint(read), GitPreflightFingerprint(original));

    struct Case {
        std::string Text;
        bool Success;
        std::string Error;
    };
    for (const Case& c : std::vector<Case>{
             {"[1,2]", false, "The Git inspection did not return valid data."},
             {R"({"Success":"TRUE","Ahead":"5","Behind":1.5,"Worktrees":"/one","Changes":[1,"",null,"x"]})",
              true, ""},
             {R"({"Success":false})", false, "Git could not safely inspect this repository."},
             {R"({"Success":false,"Error":"boom"})", false, "boom"},
         }) {
        // An array is valid JSON but not the expected object. The text "TRUE" is accepted as true,
        // and a failure without its own message gets a general one.
        const TGitRepositoryPreflight result = ParseGitRepositoryPreflight(c.Text);
        EXPECT_EQ(result.Success, c.Success) << c.Text;
        EXPECT_EQ(result.ErrorText, c.Error) << c.Text;
    }
    const TGitRepositoryPreflight lenient = ParseGitRepositoryPreflight(
        R"({"Success":"TRUE","Ahead":"5","Behind":1.5,"Worktrees":"/one","Changes":[1,"",null,"x"]})");
    // Neither the text "5" nor the fraction 1.5 becomes a count; both stay 0. A single string is
    // taken as a list of one, and in a list the number 1 becomes text while empty and null items
    // are dropped.
    EXPECT_EQ(lenient.AheadCount, 0);
    EXPECT_EQ(lenient.BehindCount, 0);
    EXPECT_EQ(lenient.Worktrees, std::vector<std::string>{"/one"});
    EXPECT_EQ(lenient.Changes, (std::vector<std::string>{"1", "x"}));
    // Compares just the fixed 45-character lead; what follows it is left open.
    EXPECT_EQ(ParseGitRepositoryPreflight("{\"Success\":").ErrorText.substr(0, 45),
              "The Git inspection result could not be read: ");
}

TEST(GitPreflight, TheFirstBlockReasonWins) {
    const std::string path = "/src/r";
    struct Case {
        const char* Name;
        std::function<void(TGitRepositoryPreflight&)> Change;
        std::string ScanRoot;
        std::string Block;
    };
    // The submodules case also sets a hidden flag, which shows that submodules are reported first.
    // The scan root still matches with its trailing slash, whereas /src/R and /src/r count as
    // different folders. A single worktree also blocks when it is not the folder being removed.
    const std::vector<Case> cases = {
        {"failed", [](auto& r) { r.Success = false, r.ErrorText = "why"; }, "/", "why"},
        {"other root", [](auto& r) { r.TopLevel = "/src"; }, "/",
         "Git takes the folder \"/src\" as this repository's work tree, not the folder being removed. Review "
         "the repository from that folder instead."},
        {"scan root", [](auto&) {}, "/src/r/", "Brenhavel cannot remove the root of the current scan."},
        {"no worktree", [](auto& r) { r.Worktrees.clear(); }, "/",
         "Git did not report the repository's main worktree."},
        {"no token", [](auto& r) { r.StateToken.clear(); }, "/",
         "Git did not return a complete repository-state token."},
        {"submodules", [](auto& r) { r.SubmoduleCount = 2, r.HiddenIndexFlagCount = 1; }, "/",
         "This repository contains 2 submodules. Remove or archive submodules separately before removing "
         "the "
         "parent repository."},
        {"flags", [](auto& r) { r.HiddenIndexFlagCount = 1; }, "/",
         "1 tracked path uses assume-unchanged or skip-worktree flags. Clear those flags before removing "
         "the "
         "repository."},
        {"linked", [](auto& r) { r.Worktrees.push_back("/elsewhere"); }, "/",
         "This repository has 2 registered worktrees. Remove linked worktrees with Git before removing the "
         "repository."},
        {"moved", [](auto& r) { r.Worktrees = {"/elsewhere"}; }, "/",
         "This repository has 1 registered worktrees. Remove linked worktrees with Git before removing the "
         "repository."},
        {"case differs", [](auto& r) { r.TopLevel = "/src/R"; }, "/",
         "Git takes the folder \"/src/R\" as this repository's work tree, not the folder being removed. "
         "Review the repository from that folder instead."},
    };
    for (const Case& c : cases) {
        TGitRepositoryPreflight result = GoodResult(path);
        c.Change(result);
        std::string block;
        // The old entry proves that the evaluation clears the list it is given instead of
        // appending to it.
        std::vector<std::string> indicators{"stale"};
        EvaluateGitRepositoryPreflight(result, path, c.ScanRoot, block, indicators);
        EXPECT_EQ(block, c.Block) << c.Name;
        EXPECT_TRUE(indicators.empty()) << c.Name;
    }
}

TEST(GitPreflight, TheReviewNeedsTheBoxAndMarksFullLists) {
    TGitRepositoryPreflight result = GoodResult("/src/r");
    // The lists sit on both sides of the limit: 50 changes reach it and get the "(first 50)"
    // heading, while 49 ignored paths keep the plain one.
    result.Changes.assign(50, "?? x");
    result.IgnoredPaths.assign(49, "build/y");
    TGitRepositoryReview review =
        BuildGitRepositoryReview("Brenhavel", result, "/src/r", 2048, 0, "", {"1 staged file"});
    EXPECT_TRUE(review.RequireVerification);
    EXPECT_EQ(review.Request.Title, "Repository may contain unpublished work");
    // 2048 bytes are shown as 2.0 KB, and a modification time of 0 as Unknown.
    EXPECT_EQ(review.Request.Text, "/src/r\r\n\r\n2.0 KB; repository folder modified Unknown.");
    ASSERT_EQ(review.Request.CommandLinks.size(), 2u);
    EXPECT_EQ(review.Request.CommandLinks[0].Caption, "Move repository to Trash");
    EXPECT_EQ(review.Request.CommandLinks[0].Note,
              "Move it to the Trash anyway, including all unpublished work.");
    const std::string& details = review.Request.ExpandedInformation;
    EXPECT_NE(details.find("Changed and untracked paths (first 50):\r\n"), std::string::npos);
    EXPECT_NE(details.find("Ignored paths:\r\n"), std::string::npos);
    EXPECT_NE(details.find("\r\n\r\nPossible unpublished work:\r\n- 1 staged file"), std::string::npos);

    // A non-empty block text turns the review into a refusal: no confirmation is asked for, and
    // the move link gives way to a lone Close.
    review = BuildGitRepositoryReview("Brenhavel", result, "/src/r", 0, 0,
                                      "Brenhavel cannot remove the root of the current scan.", {});
    EXPECT_TRUE(review.Blocked);
    EXPECT_FALSE(review.RequireVerification);
    EXPECT_EQ(review.Request.Title, "Cannot safely remove this repository");
    EXPECT_EQ(review.Footer, "Brenhavel did not change anything.");
    ASSERT_EQ(review.Request.CommandLinks.size(), 1u);
    EXPECT_EQ(review.Request.CommandLinks[0].Caption, "Close");
    EXPECT_NE(review.Request.ExpandedInformation.find(
                  "\r\n\r\nRemoval blocked: Brenhavel cannot remove the root of the current scan."),
              std::string::npos);
}

} // namespace
} // namespace bh
