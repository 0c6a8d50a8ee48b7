// Publishing through a temporary file, a writer killed midway, and renaming
// saved scans in place.

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/process_spawn.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_file_builder.h"
#include "scan/scan_fixture.h"
#include "support/run_tool.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

class SavedScanPublicationTest : public test::SavedScanTest {
protected:
    std::string SaveSmallScan(const std::string& path, const std::string& name = {}) {
        auto root = test::MakeRoot("/scan");
        test::AddFile(test::AddFolder(root.get(), "a"), "x", 123);
        TSavedScan::SaveScan(root.get(), path, {.DisplayName = name});
        return path;
    }
};

TEST_F(SavedScanPublicationTest, TemporaryFilesArePrivateAndUnique) {
    const std::string destination = fFolder / "result.scan";
    const std::string first = TSavedScan::CreatePublicationTempFileName(destination);
    const std::string second = TSavedScan::CreatePublicationTempFileName(destination);
    EXPECT_NE(first, second);
    for (const std::string& temp : {first, second}) {
        EXPECT_EQ(ExtractFileDir(temp), fFolder.Path());
        EXPECT_TRUE(std::regex_match(ExtractFileName(temp), std::regex("[0-9A-F]{32}\\.tmp"))) << temp;
        struct stat st {};
        ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
    }
    EXPECT_FALSE(fs::exists(destination));
    try {
        TSavedScan::CreatePublicationTempFileName("");
        ADD_FAILURE();
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), "A saved-scan destination is required");
    }
    try {
        TSavedScan::CreatePublicationTempFileName(fFolder / "missing/result.scan");
        ADD_FAILURE();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message().rfind("Could not create the temporary saved scan: ", 0), 0u) << e.Message();
    }
}

TEST_F(SavedScanPublicationTest, PublishingReplacesTheDestination) {
    const std::string destination = Write("result.scan", "old");
    const std::string temp = TSavedScan::CreatePublicationTempFileName(destination);
    SaveSmallScan(temp);
    const std::string saved = test::ReadBytes(temp);
    TSavedScan::PublishTemporaryFile(temp, destination);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(test::ReadBytes(destination), saved);

    // Another folder: nothing moves.
    const std::string elsewhere = fData.WriteFile("other/x.tmp", "new");
    try {
        TSavedScan::PublishTemporaryFile(elsewhere, destination);
        ADD_FAILURE();
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), "The temporary saved scan must be in the destination folder");
    }
    EXPECT_EQ(test::ReadBytes(elsewhere), "new");
    EXPECT_EQ(test::ReadBytes(destination), saved);
    try {
        TSavedScan::PublishTemporaryFile(fFolder / "gone.tmp", destination);
        ADD_FAILURE();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message().rfind("Could not flush the saved scan: ", 0), 0u) << e.Message();
    }
}

// Run by the test below in a process of its own: renders a scan of more
// than 1 MiB into a temporary file and stops for good once the file holds
// its first MiB, after saying so in the marker file.
TEST(SavedScanPublicationChild, DISABLED_RendersUntilKilled) {
    const char* destination = std::getenv("BH_TEST_SAVE_DESTINATION");
    const char* marker = std::getenv("BH_TEST_SAVE_MARKER");
    ASSERT_TRUE(destination && marker);
    auto root = test::MakeRoot("/scan");
    for (int f = 0; f < 100; ++f) {
        TIndexedFolder* folder = test::AddFolder(root.get(), "folder" + std::to_string(f));
        for (int i = 0; i < 1000; ++i)
            test::AddFile(folder, "file" + std::to_string(i), 1000000 + i);
    }
    const std::string temp = TSavedScan::CreatePublicationTempFileName(destination);
    TSaveScanOptions options;
    options.IsCancelled = [&] {
        if (!root->HasStableReader() && GetFileSizeFromPath(temp) >= 1048576) {
            std::FILE* file = std::fopen(marker, "w");
            std::fputs(temp.c_str(), file);
            std::fclose(file);
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
        return false;
    };
    TSavedScan::SaveScan(root.get(), temp, options);
    TSavedScan::PublishTemporaryFile(temp, destination);
}

TEST_F(SavedScanPublicationTest, AWriterKilledMidwayLeavesTheDestinationAsItWas) {
    const std::string destination = SaveSmallScan(fFolder / "result.scan", "before");
    const std::string before = test::ReadBytes(destination);
    const std::string marker = fFolder / "marker";
    test::ScopedEnv env1("BH_TEST_SAVE_DESTINATION", destination);
    test::ScopedEnv env2("BH_TEST_SAVE_MARKER", marker);
    int pid = 0;
    ASSERT_EQ(StartProcess({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                            "--gtest_filter=SavedScanPublicationChild.DISABLED_RendersUntilKilled"},
                           {.NewSession = false, .OutputFile = fFolder / "child.log"}, pid),
              ERROR_SUCCESS);
    // Waits for the child's word, not for a time: a busy machine only makes it later.
    for (int i = 0; i < 6000 && !fs::exists(marker) && !TryGetProcessExitCode(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(marker)) << test::ReadBytes(fFolder / "child.log");
    ::kill(pid, SIGKILL);
    EXPECT_EQ(WaitForProcessExit(pid), 128 + SIGKILL);

    EXPECT_EQ(test::ReadBytes(destination), before);
    EXPECT_EQ(TSavedScan::GetHeader(destination).DisplayName, "before");
    const std::string temp = test::ReadBytes(marker);
    EXPECT_EQ(ExtractFileDir(temp), fFolder.Path());
    EXPECT_EQ(GetFileSizeFromPath(temp), 1048576); // cut off midway
}

TEST_F(SavedScanPublicationTest, RenamingChangesOnlyTheNameField) {
    const std::string path = SaveSmallScan(fFolder / "named.scan", "old name");
    const std::string before = test::ReadBytes(path);
    TSavedScan::SetDisplayName(path, std::string(300, 'N'));
    const std::string after = test::ReadBytes(path);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        if (i < 16 || i >= 528) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_NE(after.substr(16, 512), before.substr(16, 512));
    EXPECT_EQ(TSavedScan::GetHeader(path).DisplayName, std::string(255, 'N'));

    test::HeaderFields v4;
    v4.Version = 4;
    const std::string old4 = Write("v4.scan", test::MakeFullFile(v4, {}, {}));
    TSavedScan::SetDisplayName(old4, "Vier");
    EXPECT_EQ(TSavedScan::GetHeader(old4).DisplayName, "Vier");

    test::HeaderFields v2;
    v2.Version = 2;
    const std::string old2 = Write("v2.scan", test::MakeFullFile(v2, {}, {}));
    try {
        TSavedScan::SetDisplayName(old2, "x");
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), "This saved scan does not support editable names.");
    }
    EXPECT_THROW(TSavedScan::SetDisplayName(fFolder / "missing.scan", "x"), EStreamError);
}

TEST_F(SavedScanPublicationTest, ARenameThatCannotBeWrittenIsReported) {
    const std::string path = SaveSmallScan(fFolder / "fixed.scan", "kept");
    const std::string before = test::ReadBytes(path);
    if (test::RunTool({"chattr", "+i", path}).ExitCode != 0)
        GTEST_SKIP() << "no immutable files here";
    try {
        TSavedScan::SetDisplayName(path, "lost");
        ADD_FAILURE();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message().rfind("Could not update the saved scan: ", 0), 0u) << e.Message();
    }
    test::RunTool({"chattr", "-i", path});
    EXPECT_EQ(test::ReadBytes(path), before);
}

TEST_F(SavedScanPublicationTest, AVersion3FileIsUpgradedInPlace) {
    test::HeaderFields v3;
    v3.Version = 3;
    v3.RootFolder = "/data";
    test::RecordFields root;
    root.Path = "/data";
    root.Folder = true;
    root.Attributes = 0x10;
    root.Sums[0] = 5;
    root.Sums[4] = 4096;
    test::RecordFields file;
    file.Path = "/data/x";
    file.Size = 5;
    file.Allocated = 4096;
    const std::string records = test::MakeRecord(v3, root) + test::MakeRecord(v3, file);
    const std::string bytes = test::MakeFullFile(v3, {root}, {file});
    for (const std::string& folder : {fFolder.Path(), GetSavedScansFolder() + "/Automatic"}) {
        fs::create_directories(folder);
        const std::string path = folder + "/old.scan";
        {
            std::FILE* out = std::fopen(path.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        struct utimbuf times {
            1000000000, 1200000000
        };
        ASSERT_EQ(::utime(path.c_str(), &times), 0);

        TSavedScan::SetDisplayName(path, "Renamed");
        const TScanHeader header = TSavedScan::GetHeader(path);
        EXPECT_EQ(header.Version, 5);
        EXPECT_EQ(header.DisplayName, "Renamed");
        EXPECT_EQ(header.VolumeRoot, "");
        EXPECT_EQ(header.RootFolder, "/data");
        EXPECT_EQ(header.CreateDate != 0, true);
        EXPECT_EQ(header.Flags, folder == fFolder.Path() ? 0u : uint32_t{kScanFlagAutomatic});
        const std::string after = test::ReadBytes(path);
        EXPECT_EQ(after.substr(after.size() - records.size()), records);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1200000000);
        EXPECT_FALSE(fs::exists(path + ".metadata.tmp"));
        TSavedScan scan;
        scan.LoadScan(path);
        EXPECT_EQ(scan.FindSavedEntry("/DATA/X")->GetSize(), 5);
    }
}

} // namespace
} // namespace bh
