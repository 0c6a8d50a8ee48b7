/*
 * Starts small shell scripts through TToolRun and checks output, outcome and what is left running.
 * As root no tool may start, so the main test writes its scripts first and then runs the checks as
 * nobody through ToolUserHome::Run. Each run is built with a path and arguments and then taken;
 * Take returns true for success alone, and GetOutcome tells the failures apart.
 */
#include "apps/tool_caches_run.h"
#include "tool_user.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

using Clock = std::chrono::steady_clock;

// Gives 0 when the file is missing or holds no number, which no real process here can have.
int ReadPid(const std::string& file) {
    std::ifstream in(file);
    int pid = 0;
    in >> pid;
    return pid;
}

TEST(ToolRunTest, NoToolStartsAsRoot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    EXPECT_FALSE(MayRunTools());
    TToolRun run("/bin/echo", {"hello"});
    std::string output;
    EXPECT_FALSE(run.Take({}, output));
    EXPECT_EQ(run.GetOutcome(), TToolRunOutcome::NotStarted);
}

TEST(ToolRunTest, ToolsRunInAGroupOfTheirOwnWithOurRules) {
    test::ToolUserHome home;
    // The output starts with a byte-order mark; standard input is empty.
    const std::string tell = home.WriteTool(
        "tell", "printf '\\357\\273\\277'\necho \"$GOTOOLCHAIN $LC_ALL $(pwd) $1\"\ncat\necho err >&2\n");
    const std::string fail = home.WriteTool("fail", "echo /some/path\nexit 1\n");
    const std::string flood = home.WriteTool("flood", "head -c 52428800 /dev/zero\n");
    // The inner shell writes its own id and then becomes sleep through exec, so the id in
    // grandchild.pid is that of the sleeping process itself.
    const std::string linger =
        home.WriteTool("linger", "sh -c 'echo $$ > \"$HOME/grandchild.pid\"; exec sleep 60' &\necho $$ > "
                                 "\"$HOME/tool.pid\"\nsleep 60\n");
    const std::string slow = home.WriteTool("slow", "sleep 60\n");
    // A failed ASSERT leaves just this lambda; the outcome reaches the test through the value of
    // Run at the end.
    auto checks = [&] {
        ASSERT_TRUE(MayRunTools());
        EXPECT_EQ(FindOnSearchPath("tell"), tell);
        // The file can be reached that way from the bin folder, but a name with a slash is not
        // searched for.
        EXPECT_EQ(FindOnSearchPath("../bin/tell"), "");
        EXPECT_EQ(FindOnSearchPath("missing-tool"), "");

        std::string output;
        ASSERT_TRUE(RunToolAndCapture(tell, {"a b"}, kToolRunTimeoutMs, {}, output));
        // In order: GOTOOLCHAIN, LC_ALL, the working folder / and the one argument, whose blank
        // did not split it. The mark at the start is gone, cat ended at once on empty input, and
        // standard error is part of the output.
        EXPECT_EQ(output, "local C.UTF-8 / a b\nerr\n");

        // A tool that prints its path and exits with 1 counts as failed.
        TToolRun failed(fail, {});
        EXPECT_FALSE(failed.Take({}, output));
        // The string still held the text of tell, so this shows that a failed run clears it.
        EXPECT_EQ(output, "");
        EXPECT_EQ(failed.GetOutcome(), TToolRunOutcome::Failed);

        // 50 MiB of output: ended as soon as it passes 1 MiB, nothing read.
        auto start = Clock::now();
        TToolRun flooded(flood, {});
        EXPECT_FALSE(flooded.Take({}, output));
        EXPECT_EQ(flooded.GetOutcome(), TToolRunOutcome::OutputTooLarge);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kToolRunTimeoutMs));

        // The time limit ends the whole group: the grandchild goes with the tool.
        start = Clock::now();
        TToolRun lingering(linger, {}, 400);
        EXPECT_FALSE(lingering.Take({}, output));
        EXPECT_EQ(lingering.GetOutcome(), TToolRunOutcome::TimedOut);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
        const int grandchild = ReadPid(home / "grandchild.pid");
        // Process 0 has no entry in /proc and would pass as ended, so a missing id must stop the
        // test here.
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(test::ProcessEnded(grandchild));
        EXPECT_TRUE(test::ProcessEnded(ReadPid(home / "tool.pid")));

        // Cancellation is asked while the tool runs.
        int asked = 0;
        TToolRun cancelled(slow, {});
        // The third question answers yes, and the count below shows that it is not asked again
        // after that.
        EXPECT_FALSE(cancelled.Take([&] { return ++asked >= 3; }, output));
        EXPECT_EQ(cancelled.GetOutcome(), TToolRunOutcome::Cancelled);
        EXPECT_EQ(asked, 3);

        TToolRun missing(home.Bin() + "/missing", {});
        EXPECT_FALSE(missing.Take({}, output));
        EXPECT_EQ(missing.GetOutcome(), TToolRunOutcome::NotStarted);
        // tell is on the search path, but a bare name is not looked up here. The outcome is
        // already known without a Take.
        TToolRun relative("tell", {});
        EXPECT_EQ(relative.GetOutcome(), TToolRunOutcome::NotStarted);
    };
    EXPECT_TRUE(home.Run(checks));
}

} // namespace
} // namespace bh
