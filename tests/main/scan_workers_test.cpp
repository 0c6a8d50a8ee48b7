// The scan task's workers against a recording host: the direct FAT32 read of
// a real image, an abandoned launch, a stale scan, and the fallback to
// enumeration when the volume cannot be read directly.

#include "main/scan_tree_builders.h"
#include "main/scan_workers.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "session/closing_flag.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "support/test_data.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>

namespace bh {
namespace {

// Runs the scan workers directly from the test and records what they report to their host, in
// place of a window. A test builds a request stamped with the state's current generation, hands it
// to a worker, and then reads the tree published in the scan state, the host's counters and the
// diagnostic log. Moving the generation on or raising the closing flag makes a request count as
// cancelled. The sources are volume images unpacked into a temporary folder, or plain folders
// there.
class RecordingHost : public IScanHost {
public:
    TScanState State;
    // The counters are atomic and the error list has a lock, so the host can be called from
    // several threads at once. The tests read Errors without the lock, after the worker has
    // returned.
    std::atomic<int> RootsShown{0}, PostReads{0}, MasterFileTablePostReads{0}, Completions{0}, Counted{0};
    std::mutex Lock;
    std::vector<std::string> Errors;

    TScanState& GetScanState() override { return State; }
    bool IsScanCancelled(const TScanRequest& request) override {
        // A request belongs to the generation it was stamped with: one stamped 5 counts as
        // cancelled as soon as the state stands at 6. The closing flag cancels whatever the
        // generation.
        return IsMainWindowClosing() || request.ScanGeneration != State.ScanGeneration;
    }
    void ScanRootInitialized(const TScanRequestPtr&) override { ++RootsShown; }
    void QueuePostReadStep(const TScanRequestPtr&, bool masterFileTable) override {
        // The conditional yields one of the two counters itself, not a copy, and the increment
        // then applies to it. Keeping them apart lets a test see which kind of post-read step was
        // queued.
        ++(masterFileTable ? MasterFileTablePostReads : PostReads);
    }
    void QueueScanCompletion(const TScanRequestPtr&, uint32_t) override { ++Completions; }
    void ShowScanErrorMessage(const TScanRequestPtr&, const std::string& folderName,
                              const std::string& errorMessage) override {
        std::lock_guard lock(Lock);
        // Stored as "folder: message", the form in which the missing-folder test compares the
        // whole entry.
        Errors.push_back(folderName + ": " + errorMessage);
    }
    void CountScan() override { ++Counted; }
};

class ScanWorkersTest : public ::testing::Test {
protected:
    // Must come before fData, whose path is built from it; it is also destroyed after fData.
    test::TempFolder fFolder;
    test::ScopedEnv fData{"XDG_DATA_HOME", fFolder / "data"};
    RecordingHost fHost;

    // The closing flag lives outside the fixture, so it is lowered before each test. Left raised
    // by an earlier test, it would make the host report every request as cancelled.
    void SetUp() override { SetMainWindowClosing(false); }

    // The launch is settled as accepted or abandoned before the request is returned, so a worker
    // finds the decision already made. The generation is copied at this moment; raising the
    // state's generation afterwards turns the request stale.
    TScanRequestPtr Request(const std::string& path, TVolumeFileSystem fileSystem, bool accept = true) {
        auto request = std::make_shared<TScanRequest>();
        request->Target = MakeScanTarget(path);
        request->DirectFileSystem = fileSystem;
        request->ScanGeneration = fHost.State.ScanGeneration;
        request->LaunchLifetime = std::make_shared<TComparisonLoadLifetime>();
        if (accept)
            request->LaunchLifetime->Accept();
        else
            request->LaunchLifetime->Abandon();
        return request;
    }
    std::string Fat32Image() {
        std::string image = fFolder / "fat32.img";
        std::string command = "xz -dc '" + test::TestDataPath("volume/fat32.img.xz") + "' > '" + image + "'";
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a string. The unpacking needs the xz tool.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return image;
    }
    static std::string Log() { return test::DiagnosticLogText(); }
};

TEST_F(ScanWorkersTest, DirectWorkerBuildsTheTreeOfAFat32Image) {
    std::string image = Fat32Image();
    DirectScanWorker(fHost, Request(image, vfsFat32));
    TIndexedRootFolder* root = fHost.State.GetCurrentScan();
    ASSERT_NE(root, nullptr);
    // The fixture's listing: 6 folders and 113 files.
    EXPECT_EQ(root->GetTotalFolderNumber(), 6);
    EXPECT_EQ(root->GetTotalFileNumber(), 113);
    // The root carries the volume's way of comparing names: FAT32 does not distinguish case.
    EXPECT_EQ(root->GetComparison(), TNameComparison::CaseInsensitive);
    EXPECT_EQ(fHost.PostReads, 1);
    EXPECT_EQ(fHost.Completions, 1);
    EXPECT_EQ(fHost.Counted, 1);
    EXPECT_NE(fHost.State.ScanFinishTick.load(), 0u);
    EXPECT_TRUE(fHost.Errors.empty());
    std::string log = Log();
    // The match stops at "Source=", and the next one at "Failures=", so the values that follow are
    // left open while path and counts are fixed.
    EXPECT_NE(log.find("[ScanFolder] Starting direct FAT32 metadata scan. Path=\"" + image + "\"; Source="),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Direct FAT32 tree materialization completed. Path=\"" + image +
                       "\"; Folders=6; Files=113; Failures="),
              std::string::npos)
        << log;
}

// The root of a path that is gone cannot be measured: the failure still
// becomes the scan's failed folder, and the completion still comes.
TEST_F(ScanWorkersTest, AFolderThatIsGoneIsRecordedAsTheScansFailure) {
    std::string missing = fFolder / "gone";
    // Nothing was ever created under this path, so the worker fails at the root itself. A root is
    // published all the same, which gives the failure a place to be recorded.
    Win32ScanWorker(fHost, Request(missing, vfsUnknown));
    TIndexedRootFolder* root = fHost.State.GetCurrentScan();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetFullPath(), missing);
    std::vector<TScanError> failures = root->GetFailedFolders();
    // Asserted, not just expected, because the next line indexes the first element.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].ErrorCode, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The failure is also shown to the user, once, with the system's text for a missing file,
    // while the tree holds the error code.
    EXPECT_EQ(fHost.Errors, std::vector<std::string>{missing + ": No such file or directory"});
    EXPECT_EQ(fHost.Completions, 1);
}

TEST_F(ScanWorkersTest, AnAbandonedLaunchDoesNothing) {
    // The last argument abandons the launch. The folder does exist, so a missing path cannot be
    // the reason why no tree appears.
    Win32ScanWorker(fHost, Request(fFolder.Path(), vfsUnknown, false));
    DirectScanWorker(fHost, Request(fFolder.Path(), vfsFat32, false));
    MftScanWorker(fHost, Request(fFolder.Path(), vfsUnknown, false));
    EXPECT_EQ(fHost.State.GetCurrentScan(), nullptr);
    // Zero across three workers: an abandoned launch does not even queue a completion, unlike a
    // stale scan, which still queues one.
    EXPECT_EQ(fHost.Completions, 0);
    EXPECT_EQ(fHost.Counted, 0);
}

TEST_F(ScanWorkersTest, AStaleDirectScanStopsWithoutAnError) {
    std::string image = Fat32Image();
    TScanRequestPtr request = Request(image, vfsFat32);
    // Raised after the request was built, so the request keeps the older number and the host
    // reports it as cancelled.
    ++fHost.State.ScanGeneration;
    DirectScanWorker(fHost, request);
    // Its root replaced nothing: a newer scan was asked for.
    EXPECT_EQ(fHost.State.GetCurrentScan(), nullptr);
    EXPECT_EQ(fHost.PostReads, 0);
    EXPECT_EQ(fHost.Completions, 1); // the window is not closing
    EXPECT_TRUE(fHost.Errors.empty());
    EXPECT_NE(Log().find("Direct metadata scan cancelled. Path=\"" + image + "\""), std::string::npos);

    // While the window closes nothing is queued.
    SetMainWindowClosing(true);
    // This request is built after the generation was raised and so carries the current one. The
    // closing flag alone cancels it, which separates this case from the stale one above.
    DirectScanWorker(fHost, Request(image, vfsFat32));
    SetMainWindowClosing(false);
    // Still the one completion of the first run.
    EXPECT_EQ(fHost.Completions, 1);
}

TEST_F(ScanWorkersTest, AFailedDirectReadFallsBackToEnumerationAndSaysSo) {
    std::string folder = fFolder.MakeFolder("stick");
    fFolder.WriteFile("stick/a.txt", "a");
    fFolder.WriteFile("stick/sub/b.txt", "b");
    // A folder of the temporary file system: no FAT32 volume to read.
    DirectScanWorker(fHost, Request(folder, vfsFat32));
    TIndexedRootFolder* root = fHost.State.GetCurrentScan();
    ASSERT_NE(root, nullptr);
    // a.txt and sub/b.txt make two files; sub is the one folder, as the scanned root does not
    // count itself.
    EXPECT_EQ(root->GetTotalFileNumber(), 2);
    EXPECT_EQ(root->GetTotalFolderNumber(), 1);
    std::vector<TScanError> failures = root->GetFailedFolders();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].FileName, folder);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The reason in the parentheses is left open; the next check covers the text after it.
    EXPECT_EQ(failures[0].MessageText.rfind("Direct FAT32 metadata scan failed (", 0), 0u)
        << failures[0].MessageText;
    EXPECT_NE(failures[0].MessageText.find("). The scan was completed using folder enumeration."),
              std::string::npos);
    EXPECT_FALSE(fHost.State.LastScanUsedDirect);
    EXPECT_EQ(fHost.Completions, 1);
    // The failed direct read is noted in the tree's failed folders, not shown as an error message,
    // because the scan still produced a result.
    EXPECT_TRUE(fHost.Errors.empty());
    EXPECT_NE(Log().find("Win32 fallback completed after direct metadata failure. Path=\"" + folder + "\""),
              std::string::npos);
}

TEST_F(ScanWorkersTest, TheMftWayBuildsTheTreeFromTheMasterFileTable) {
    std::string image = fFolder / "ntfs.img";
    std::string command = "xz -dc '" + test::TestDataPath("volume/ntfs-small.img.xz") + "' > '" + image + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The way of scanning is set by the caller before the worker runs; LastScanUsedMft is then
    // checked after the run.
    fHost.State.SetLastScanWay(true, true, vfsUnknown);
    MftScanWorker(fHost, Request(image, vfsUnknown));
    TIndexedRootFolder* root = fHost.State.GetCurrentScan();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(fHost.State.LastScanUsedMft);
    // Counted apart from PostReads, since the worker passes the master file table flag to the
    // host.
    EXPECT_EQ(fHost.MasterFileTablePostReads, 1);
    EXPECT_EQ(fHost.Completions, 1);
    EXPECT_TRUE(root->GetFailedFolders().empty());
    // Names of the volume, found without regard to case as NTFS does.
    EXPECT_NE(FindIndexedFolder(root, image + "/COMPRESSED"), nullptr);
    EXPECT_GT(root->GetTotalFileNumber(), 50);
    EXPECT_NE(Log().find("MFT InitializeFromNtfsReader completed."), std::string::npos);
}

TEST_F(ScanWorkersTest, TheMftReaderOfTheScanReadsAnNtfsImage) {
    std::string image = fFolder / "ntfs.img";
    std::string command = "xz -dc '" + test::TestDataPath("volume/ntfs-small.img.xz") + "' > '" + image + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::unique_ptr<IMftScanReader> reader =
        CreateMftScanReader(MakeScanTarget(image), kMftScanRetrieveMode, true);
    // The table has to be processed before the counts and the skipped records below are read.
    reader->ProcessMft();
    EXPECT_GT(reader->GetNodeCount(), 16u);
    EXPECT_GT(reader->GetNumFolders(), 0u);
    EXPECT_EQ(reader->GetSkippedRecords(), 0u);
    EXPECT_TRUE(reader->GetCorruptionInfo(10).empty());
    EXPECT_FALSE(reader->GetDiagnosticState().empty());
    // A missing image must fail while the target and reader are being made, before ProcessMft
    // could be called.
    EXPECT_THROW(CreateMftScanReader(MakeScanTarget(fFolder / "missing.img"), kMftScanRetrieveMode, true),
                 Exception);
}

} // namespace
} // namespace bh
