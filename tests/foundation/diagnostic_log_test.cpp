#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"
#include "support/file_helpers.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/file.h>
#include <unistd.h>

namespace bh {
namespace {

class DiagnosticLogTest : public ::testing::Test {
protected:
    test::TempFolder fData;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fData.Path()};

    std::string Contents() { return ReadFileBytes(GetDiagnosticLogPath()).value_or(""); }
};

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
    for (const char* folder : {"/Tollerbyworks", "/Tollerbyworks/Brenhavel", "/Tollerbyworks/Brenhavel/Logs"})
        EXPECT_EQ(test::ModeOf(fData.Path() + folder), 0700u) << folder;
    EXPECT_EQ(test::ModeOf(GetDiagnosticLogPath()), 0600u);
    // A log left readable by an older build is closed at the next line.
    test::SetMode(GetDiagnosticLogPath(), 0644);
    LogDiagnostic("Cat", "again");
    EXPECT_EQ(test::ModeOf(GetDiagnosticLogPath()), 0600u);
}

TEST_F(DiagnosticLogTest, BatchSharesOneTimeStampAndEmptyBatchTouchesNothing) {
    LogDiagnosticBatch("Batch", {});
    EXPECT_FALSE(DirectoryExists(fData.Path() + "/Tollerbyworks"));
    LogDiagnosticBatch("Batch", {"a", "b", "c"});
    std::string text = Contents().substr(3);
    ASSERT_EQ(text.size() % 3, 0u);
    std::string stamp = text.substr(0, 23);
    EXPECT_EQ(text, stamp + " [Batch] a\r\n" + stamp + " [Batch] b\r\n" + stamp + " [Batch] c\r\n");
}

TEST_F(DiagnosticLogTest, FileHeldByAnotherWriterLosesTheLineSilently) {
    LogDiagnostic("Cat", "before");
    int fd = ::open(GetDiagnosticLogPath().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    LogDiagnostic("Cat", "lost");
    ::close(fd);
    EXPECT_EQ(Contents().find("lost"), std::string::npos);
}

TEST_F(DiagnosticLogTest, SavedScansFolderPrefersThePluralFolder) {
    EXPECT_EQ(GetSavedScansFolder(), fData.Path() + "/Tollerbyworks/Brenhavel/Scans");
    fData.MakeFolder("Tollerbyworks/Brenhavel/Scans");
    fData.MakeFolder("Tollerbyworks/Vuriridavo");
    EXPECT_EQ(GetSavedScansFolder(), fData.Path() + "/Tollerbyworks/Vuriridavo/Scans");
}

} // namespace
} // namespace bh
