#include "foundation/diagnostic_log.h"
#include "platform/blocking_check.h"
#include "platform/file_system.h"
#include "support/diagnostic_log_reading.h"
#include "support/file_helpers.h"
#include "support/fuse_test_server.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <regex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

class DiagnosticLogTest : public ::testing::Test {
protected:
    test::TempFolder fData;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fData.Path()};

    std::string Contents() { return test::DiagnosticLogText(); }
};

// The lines of a log's text without its byte order mark, each without its time stamp.
std::vector<std::string> Unstamped(const std::string& text) {
    std::vector<std::string> lines;
    const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )");
    size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = text.substr(at, end - at);
        std::smatch match;
        if (std::regex_search(line, match, stamp, std::regex_constants::match_continuous))
            lines.push_back(match.suffix());
        else
            lines.push_back("unstamped: " + line);
    }
    if (at != text.size())
        lines.push_back("unended: " + text.substr(at));
    return lines;
}

TEST_F(DiagnosticLogTest, FirstLineCreatesFolderAndByteOrderMarkOnce) {
    EXPECT_EQ(GetDiagnosticLogPath(), fData.Path() + "/Tollerbyworks/Brenhavel/Logs/diagnostic.log");
    LogDiagnostic("Cat", "First=1");
    LogDiagnostic("", "two");
    std::string text = Contents();
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(text.find("\xEF\xBB\xBF", 3), std::string::npos);
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[Cat\] First=1\r\n)"
                    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\] two\r\n)");
    EXPECT_TRUE(std::regex_match(text.substr(3), line)) << text;
}

// The log holds every path scanned and deleted: only its user may read it.
TEST_F(DiagnosticLogTest, TheLogAndItsFoldersAreTheUsersAlone) {
    LogDiagnostic("Cat", "private");
    const std::string log = test::WrittenDiagnosticLogPath();
    for (const char* folder : {"/Tollerbyworks", "/Tollerbyworks/Brenhavel", "/Tollerbyworks/Brenhavel/Logs"})
        EXPECT_EQ(test::ModeOf(fData.Path() + folder), 0700u) << folder;
    EXPECT_EQ(test::ModeOf(log), 0600u);
    // A log left readable by an older build is closed at the next line.
    test::SetMode(log, 0644);
    LogDiagnostic("Cat", "again");
    EXPECT_EQ(test::ModeOf(test::WrittenDiagnosticLogPath()), 0600u);
}

TEST_F(DiagnosticLogTest, BatchSharesOneTimeStampAndEmptyBatchTouchesNothing) {
    LogDiagnosticBatch("Batch", {});
    test::WrittenDiagnosticLogPath();
    EXPECT_FALSE(DirectoryExists(fData.Path() + "/Tollerbyworks"));
    LogDiagnosticBatch("Batch", {"a", "b", "c"});
    std::string text = Contents().substr(3);
    ASSERT_EQ(text.size() % 3, 0u);
    std::string stamp = text.substr(0, 23);
    EXPECT_EQ(text, stamp + " [Batch] a\r\n" + stamp + " [Batch] b\r\n" + stamp + " [Batch] c\r\n");
}

TEST_F(DiagnosticLogTest, FileHeldByAnotherWriterLosesTheLineSilently) {
    LogDiagnostic("Cat", "before");
    int fd = ::open(test::WrittenDiagnosticLogPath().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    LogDiagnostic("Cat", "lost");
    test::WrittenDiagnosticLogPath();
    ::close(fd);
    EXPECT_EQ(Contents().find("lost"), std::string::npos);
}

// Threads that log at once: no line is torn or mixed with another, and each
// thread's lines come in the order it logged them, single lines and batches.
TEST_F(DiagnosticLogTest, LinesOfManyThreadsArriveWholeAndEachThreadsInItsOrder) {
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    const auto body = [](int thread, int line) {
        return "n=" + std::to_string(line) + " " +
               std::string(100 + thread * 37, static_cast<char>('a' + thread));
    };
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::string category = "T" + std::to_string(t);
            start.arrive_and_wait();
            for (int n = 0; n < kLines;) {
                if (n % 25 == 0 && n + 3 <= kLines) {
                    LogDiagnosticBatch(category, {body(t, n), body(t, n + 1), body(t, n + 2)});
                    n += 3;
                } else {
                    LogDiagnostic(category, body(t, n++));
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    std::map<int, int> next;
    const std::regex line(R"(\[T(\d)\] n=(\d+) (.*))");
    for (const std::string& text : Unstamped(Contents())) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        const int t = std::stoi(match[1]);
        ASSERT_EQ(std::stoi(match[2]), next[t]) << "thread " << t;
        ASSERT_EQ("n=" + match[2].str() + " " + match[3].str(), body(t, next[t])) << "thread " << t;
        ++next[t];
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines) << "thread " << t;
}

// However much waits, one text goes whole when nothing waits before it.
TEST_F(DiagnosticLogTest, ABatchLargerThanWhatMayWaitIsWrittenWhole) {
    std::vector<std::string> lines(6000, std::string(1000, 'b'));
    LogDiagnosticBatch("Large", lines);
    EXPECT_EQ(Unstamped(Contents()), std::vector<std::string>(lines.size(), "[Large] " + lines.front()));
}

// The log folder on a mount that stops answering: the data folder's path
// passes through the mount and comes back to the test's own folder, so that
// the writer waits on the mount and what it writes once the mount answers
// lands where the test reads it. The test's thread is the program's UI
// thread: the mount answers it at once and counts its requests.
TEST(DiagnosticLogHeldTest, AHeldWriterHoldsNoCallerAndCountsTheLinesThatFoundNoRoom) {
    test::TempFolder disk;
    const std::string mountPoint = disk.MakeFolder("remote");
    test::FuseTestServer mount(mountPoint,
                               {.Files = {{"d/", 0}}, .AnsweredThread = static_cast<int>(::gettid())});
    if (!mount.Mounted())
        GTEST_SKIP() << "no FUSE mount here";
    test::ScopedEnv data("XDG_DATA_HOME", mountPoint + "/d/../../data");
    mount.Hold(test::TFuseWaits::fwEveryRequest);

    std::vector<std::string> blockingCalls;
    TBlockingReportSink previous =
        SetBlockingReportSink([&](const TBlockingReport& report) { blockingCalls.push_back(report.Line); });
    constexpr int kLines = 5000;
    const std::string filler(1000, 'x');
    bool held = false;
    {
        TNonBlockingThreadMark uiThread;
        LogDiagnostic("Held", "first");
        for (int pass = 0; mount.GetWaiting() == 0 && pass < 30000; ++pass)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held = mount.GetWaiting() == 1;
        if (held) {
            // The writer holds the first line; what comes now waits, up to the bound.
            EXPECT_FALSE(FlushDiagnosticLog(std::chrono::milliseconds(100)));
            for (int n = 0; n < kLines; ++n)
                LogDiagnostic("Held", "n=" + std::to_string(n) + " " + filler);
            LogDiagnosticBatch("Held", {"batch 1", "batch 2"});
            EXPECT_FALSE(FlushDiagnosticLog(std::chrono::milliseconds(0)));
        }
    }
    SetBlockingReportSink(std::move(previous));
    ASSERT_TRUE(held) << "the writer does not wait on the mount";
    EXPECT_TRUE(blockingCalls.empty()) << blockingCalls.front();
    EXPECT_EQ(mount.GetAnsweredThreadRequests(), 0) << "a caller asked the mount";
    EXPECT_EQ(mount.GetWaiting(), 1);
    EXPECT_EQ(mount.Askers().size(), 1u) << "more than the writer waits on the mount";

    // Once the writer went on, lines find room again.
    mount.Hold(test::TFuseWaits::fwNothing);
    test::WrittenDiagnosticLogPath();
    LogDiagnostic("Held", "after");
    const std::vector<std::string> lines = Unstamped(test::DiagnosticLogText());
    EXPECT_EQ(mount.GetGivenUp(), 0);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "[Held] first");
    const int kept = static_cast<int>(lines.size()) - 3;
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, kLines) << "nothing was lost";
    for (int n = 0; n < kept; ++n)
        ASSERT_EQ(lines[1 + n], "[Held] n=" + std::to_string(n) + " " + filler);
    EXPECT_EQ(lines[lines.size() - 2], "[DiagnosticLog] " + std::to_string(kLines - kept + 2) +
                                           " lines were lost while the log could not be written.");
    EXPECT_EQ(lines.back(), "[Held] after");
}

TEST_F(DiagnosticLogTest, SavedScansFolderPrefersThePluralFolder) {
    EXPECT_EQ(GetSavedScansFolder(), fData.Path() + "/Tollerbyworks/Brenhavel/Scans");
    fData.MakeFolder("Tollerbyworks/Brenhavel/Scans");
    fData.MakeFolder("Tollerbyworks/Vuriridavo");
    EXPECT_EQ(GetSavedScansFolder(), fData.Path() + "/Tollerbyworks/Vuriridavo/Scans");
}

} // namespace
} // namespace bh
