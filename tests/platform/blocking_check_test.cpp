/*
 * Checks that file calls on a thread marked as non-blocking are reported, that an allowance
 * silences them for its scope, and that unmarked threads are left alone. The fixture swaps in a
 * sink that gathers reports in a vector; a test marks its thread, makes file calls and reads what
 * was gathered. The last test turns on fatal mode inside death-test children, so neither the mode
 * nor the ended process reaches the parent.
 */
#include "platform/blocking_check.h"
#include "platform/file_system.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bh {
namespace {

// Collects the reports of the check for the fixture's life.
class BlockingCheckTest : public ::testing::Test {
protected:
    BlockingCheckTest()
        : fPreviousSink(
              SetBlockingReportSink([this](const TBlockingReport& report) { fReports.push_back(report); })) {}
    // Runs before the members are destroyed, so the sink that points at this object is replaced
    // while fReports still exists.
    ~BlockingCheckTest() override { SetBlockingReportSink(std::move(fPreviousSink)); }

    test::TempFolder fFolder;
    std::vector<TBlockingReport> fReports;

private:
    // Declared last on purpose: its initializer installs the new sink, which writes to fReports,
    // so that vector must be constructed by then.
    TBlockingReportSink fPreviousSink;
};

TEST_F(BlockingCheckTest, AMarkedThreadIsReportedOncePerCallSite) {
    // Written before the mark, so whatever the helper does on disk happens on a thread not yet
    // marked.
    const std::string file = fFolder.WriteFile("a", "x");
    TNonBlockingThreadMark mark;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(FileExists(file));
    ASSERT_EQ(fReports.size(), 1u);
    EXPECT_EQ(fReports[0].What, "stat");
    EXPECT_NE(fReports[0].Line.find("Blocking call on the UI thread: stat"), std::string::npos)
        << fReports[0].Line;

    // Another place of the program that makes the same call is a site of its own.
    EXPECT_TRUE(ReadFileBytes(file).has_value());
    EXPECT_TRUE(FileExists(file));
    // One report from the loop's three calls, one for the open in ReadFileBytes, and one for the
    // second FileExists site.
    ASSERT_EQ(fReports.size(), 3u);
    EXPECT_EQ(fReports[1].What, "open");
    EXPECT_NE(fReports[2].Site, fReports[0].Site);
}

TEST_F(BlockingCheckTest, AnAllowanceLetsTheCallsOfItsScopeThrough) {
    const std::string file = fFolder.WriteFile("a", "x");
    TNonBlockingThreadMark mark;
    {
        TBlockingAllowed allowed(TBlockingAllowance::TestFixture);
        EXPECT_TRUE(FileExists(file));
        EXPECT_TRUE(ForceDirectories(fFolder / "b/c"));
    }
    // Must come before the next line: that DirectoryExists runs outside the allowance and adds the
    // one report expected after it.
    EXPECT_TRUE(fReports.empty());
    EXPECT_TRUE(DirectoryExists(fFolder / "b/c"));
    EXPECT_EQ(fReports.size(), 1u);
}

TEST_F(BlockingCheckTest, AnUnmarkedThreadIsNeverReported) {
    const std::string file = fFolder.WriteFile("a", "x");
    // Before any mark, after the mark went, and on another thread while this one is marked.
    EXPECT_TRUE(FileExists(file));
    { TNonBlockingThreadMark mark; }
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(IsNonBlockingThread());
    TNonBlockingThreadMark mark;
    bool found = false;
    // Both flags start at the value that fails the test, so a worker that left them untouched
    // would show.
    bool workerMarked = true;
    std::thread worker([&] {
        workerMarked = IsNonBlockingThread();
        found = FileExists(file) && DirectoryExists(fFolder.Path());
    });
    worker.join();
    EXPECT_TRUE(found);
    EXPECT_FALSE(workerMarked);
    EXPECT_TRUE(fReports.empty());
}

using BlockingCheckDeathTest = BlockingCheckTest;

TEST_F(BlockingCheckDeathTest, FatalModeEndsTheProcessAtTheCallAndSparesTheAllowed) {
    const std::string file = fFolder.WriteFile("a", "x");
    // In this style the child runs the test binary anew up to the death statement instead of going
    // on from a bare fork, which matters as the second statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SetBlockingCheckMode(TBlockingCheckMode::Fatal);
            TNonBlockingThreadMark mark;
            FileExists(file);
        },
        "Blocking call on the UI thread: stat");
    // Exit code 0 needs both the allowed call and the unmarked worker's call to return true; an
    // end by the check would not give that code.
    EXPECT_EXIT(
        {
            SetBlockingCheckMode(TBlockingCheckMode::Fatal);
            TNonBlockingThreadMark mark;
            bool found = false;
            {
                TBlockingAllowed allowed(TBlockingAllowance::TestFixture);
                found = FileExists(file);
            }
            std::thread worker([&] { found = found && FileExists(file); });
            worker.join();
            std::exit(found ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace bh
