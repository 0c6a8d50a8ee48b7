// Automatic snapshots: the folder and file names, the decision after a scan
// with every reason to skip, the snapshot itself and the pruning of older ones.

#include "foundation/diagnostic_log.h"
#include "foundation/size_format.h"
#include "platform/file_system.h"
#include "platform/find_data.h"
#include "platform/mount_table.h"
#include "platform/volume_info.h"
#include "savedscans/automatic_snapshot.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_catalog.h"
#include "savedscans/scan_file_builder.h"
#include "scan/file_filters.h"
#include "scan/indexed_root_folder.h"
#include "support/file_helpers.h"
#include "support/run_tool.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace bh {
namespace {

namespace fs = std::filesystem;

// A binary gigabyte, 1,073,741,824 bytes; the disk sizes in the tests below are decimal.
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

TEST(AutomaticSnapshotNamesTest, TheTokenNamesTheMountPoint) {
    // Slashes at the ends are dropped and those inside become hyphens, while spaces stay. The root
    // and an empty mount point would leave nothing to name a folder by, so they have fixed words.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "root"}, {"/media/anna/Backup", "media-anna-Backup"}, {"/mnt/", "mnt"},
        {"", "Drive"}, {"/srv/data disk", "srv-data disk"},
    };
    for (const auto& [mountPoint, token] : cases)
        EXPECT_EQ(AutomaticSnapshotToken(mountPoint), token) << mountPoint;
    EXPECT_EQ(AutomaticSnapshotFolderOf("/s", "/media/anna/Backup"), "/s/Automatic/media-anna-Backup");
    // Each part of the time is padded with zeros, which makes the names of one folder sort in
    // order of time.
    EXPECT_EQ(AutomaticSnapshotFileName("/s/Automatic/root", "root", {2024, 3, 9, 7, 5, 1}),
              "/s/Automatic/root/2024-03-09-07-05-01-root.scan");
}

// Plans snapshots without saving any: Root() makes a small scanned tree, Context() wraps it in
// settings under which a snapshot would launch, and a test then changes what it wants to see
// refused. Scanned paths such as /vol are made up, while the saved scans folder and the files that
// Snapshot() puts there are real.
class AutomaticSnapshotPlanTest : public test::SavedScanTest {
protected:
    // A scanned volume root /vol with one folder and one file.
    std::unique_ptr<TIndexedRootFolder> Root(TScanTarget target = {}) {
        // A target without a root path stands for the ordinary case, a local volume scanned from
        // its root. Callers that pass a target must fill in all four fields, since nothing is
        // merged.
        if (target.RootPath.empty())
            target = {.RootPath = "/vol", .MountPoint = "/vol", .SerialNumber = 7, .DriveType = DRIVE_FIXED};
        target.Space = {.SectorsPerCluster = 8, .BytesPerSector = 512, .TotalNumberOfClusters = 1000};
        target.SpaceError = ERROR_SUCCESS;
        auto root = std::make_unique<TIndexedRootFolder>(target);
        TFindData folder;
        folder.cFileName = "docs";
        folder.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        root->AddChild(folder, -1);
        TFindData file;
        file.cFileName = "a.txt";
        file.SetFileSize(100);
        root->AddChild(file, -1);
        return root;
    }
    // The context keeps a bare pointer, so the scan has to outlive it. The disk space function
    // captures the fixture and reads fTotal, fFree and fSpaceKnown when it is called, so a test
    // may change them after the context is made.
    TAutomaticSnapshotContext Context(TIndexedRootFolder* scan) {
        return {.Scan = scan,
                .VolumeSerialNumber = 7,
                .VolumeRoot = "/vol",
                .ScanFolder = fScans,
                .Now = {2024, 3, 9, 7, 5, 1},
                .GetDiskSpace = [this](const std::string&, uint64_t& total, uint64_t& free) {
                    total = fTotal;
                    free = fFree;
                    return fSpaceKnown;
                }};
    }
    // The snapshot estimate of the tree of Root().
    static uint64_t Estimate() { return (1 + 1) * 90 + 1 * 40 + 1'048'576; }
    // Writes a saved scan without folders or files whose root and serial match Root(), so that the
    // planner takes it for an earlier snapshot of the same volume. The file goes straight into the
    // folder where snapshots of /vol belong.
    std::string Snapshot(const std::string& name, int64_t size = 0) {
        test::HeaderFields h;
        h.RootFolder = "/vol";
        h.VolumeRoot = "/vol";
        h.Serial = 7;
        h.Flags = 0x9;
        const std::string path = fScans + "/Automatic/vol/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << test::MakeFullFile(h, {}, {});
        // The file is stretched with zeros to the size wanted. The header at its front stays
        // readable, so only the size seen by the planner changes.
        if (size)
            fs::resize_file(path, static_cast<uintmax_t>(size));
        return path;
    }

    std::string fScans = GetSavedScansFolder();
    uint64_t fTotal = 100'000'000'000ull;
    uint64_t fFree = 50'000'000'000ull;
    bool fSpaceKnown = true;
};

TEST_F(AutomaticSnapshotPlanTest, EachConditionSkipsWithItsReason) {
    auto root = Root();
    auto cancelled = Root();
    cancelled->SetCancelled(true);
    auto failed = Root();
    failed->AddFailedFolder("/vol/docs", 5, "Access is denied.", true);
    auto sub =
        Root({.RootPath = "/vol/docs", .MountPoint = "/vol", .SerialNumber = 7, .DriveType = DRIVE_FIXED});
    auto network =
        Root({.RootPath = "/vol", .MountPoint = "/vol", .SerialNumber = 7, .DriveType = DRIVE_REMOTE});
    auto noSerial =
        Root({.RootPath = "/vol", .MountPoint = "/vol", .SerialNumber = 0, .DriveType = DRIVE_FIXED});
    // Built by hand because Root() always adds a folder and a file.
    auto empty = std::make_unique<TIndexedRootFolder>(
        TScanTarget{.RootPath = "/vol", .MountPoint = "/vol", .SerialNumber = 7, .DriveType = DRIVE_FIXED});
    struct TCase {
        const char* Reason;
        TAutomaticSnapshotContext Context;
    };
    // Changes one thing in a fresh context. As the unchanged context launches, each skip below can
    // be put down to that change or to the scan passed in.
    auto with = [&](TIndexedRootFolder* scan, auto change) {
        TAutomaticSnapshotContext context = Context(scan);
        change(context);
        return context;
    };
    auto none = [](TAutomaticSnapshotContext&) {};
    const TCase cases[] = {
        {"automatic snapshots are disabled", with(root.get(), [](auto& c) { c.Enabled = false; })},
        {"there is no current scan", with(nullptr, none)},
        {"the scan was cancelled", with(cancelled.get(), none)},
        {"the scan has 1 failure(s)", with(failed.get(), none)},
        {"the scan is filtered", with(root.get(), [](auto& c) { c.FileFilterInEffect = true; })},
        {"the scan path is not a local root volume", with(sub.get(), none)},
        {"the scan path is not a local root volume", with(network.get(), none)},
        {"the volume identity is unavailable", with(noSerial.get(), none)},
        {"the scan is empty", with(empty.get(), none)},
        {"another automatic snapshot is still being saved",
         with(root.get(), [](auto& c) { c.SnapshotRunning = true; })},
    };
    for (const TCase& c : cases) {
        const TAutomaticSnapshotPlan plan = PlanAutomaticSnapshot(c.Context);
        EXPECT_EQ(plan.SkipReason, c.Reason);
        // These skips stay silent towards the user and give a reason only; the skips for lack of
        // free space do carry a message.
        EXPECT_EQ(plan.UserMessage, "") << c.Reason;
        EXPECT_FALSE(plan.ShouldLaunch()) << c.Reason;
    }
    // The counter-check: the same tree without any change must launch, or the cases above would
    // prove nothing.
    const TAutomaticSnapshotPlan plan = PlanAutomaticSnapshot(Context(root.get()));
    EXPECT_TRUE(plan.ShouldLaunch()) << plan.SkipReason;
    EXPECT_EQ(plan.FinalFileName, fScans + "/Automatic/vol/2024-03-09-07-05-01-vol.scan");
    // The folder exists by the time a plan is ready to launch. Saving relies on that, as it does
    // not create a missing folder.
    EXPECT_TRUE(DirectoryExists(fScans + "/Automatic/vol"));
}

TEST_F(AutomaticSnapshotPlanTest, ASnapshotOfTheRootLessThanADayOldSkipsTheNext) {
    auto root = Root();
    const std::string latest = Snapshot("2024-03-09-07-00-00-vol.scan");
    // The clock is set from the creation date that GetHeader reports and not from the date in the
    // file's name.
    const TDateTime created = TSavedScan::GetHeader(latest).CreateDate;
    TAutomaticSnapshotContext context = Context(root.get());
    // Dates count in days, so 0.99 is 23 hours 45 minutes 36 seconds and 1.01 is 24 hours 14
    // minutes 24 seconds. The margin keeps rounding to whole seconds away from the limit.
    context.Now = DecodeDateTime(created + 0.99);
    EXPECT_EQ(PlanAutomaticSnapshot(context).SkipReason,
              "the latest matching snapshot is less than one day old (\"" + latest + "\")");
    context.Now = DecodeDateTime(created + 1.01);
    EXPECT_TRUE(PlanAutomaticSnapshot(context).ShouldLaunch());
}

TEST_F(AutomaticSnapshotPlanTest, FreeSpaceKeepsAReserveOfAtLeast5GiBOrAFifthOfATenth) {
    auto root = Root();
    const std::string location = GetMountPointOfPath(fScans);
    struct TCase {
        uint64_t Total;
        uint64_t Free;
        bool Launch;
    };
    // The reserve is the larger of 5 GiB and a twentieth of the disk. For 100 GB a twentieth is
    // 5,000,000,000, less than 5 GiB = 5,368,709,120, so the minimum holds; for 2 TB it is
    // 100,000,000,000. Estimate() comes to 180 + 40 + 1,048,576 = 1,048,796 bytes, so the first
    // case needs 5,369,757,916 bytes free. Exactly that much launches, and one byte less does not.
    const uint64_t minimum = 5 * kGiB;
    const TCase cases[] = {
        // 100 GB: the reserve is 5 GiB, not 5 GB.
        {100'000'000'000ull, minimum + Estimate(), true},
        {100'000'000'000ull, minimum + Estimate() - 1, false},
        {100'000'000'000ull, 6'000'000'000ull, true},
        // 2 TB: a twentieth.
        {2'000'000'000'000ull, 100'000'000'000ull + Estimate(), true},
        {2'000'000'000'000ull, 100'000'000'000ull + Estimate() - 1, false},
    };
    for (const TCase& c : cases) {
        fTotal = c.Total;
        fFree = c.Free;
        // Planning saves nothing, so the cases do not run into the rule of one snapshot a day.
        const TAutomaticSnapshotPlan plan = PlanAutomaticSnapshot(Context(root.get()));
        EXPECT_EQ(plan.ShouldLaunch(), c.Launch) << c.Total << " " << c.Free;
        if (c.Launch)
            continue;
        const uint64_t reserve = std::max(c.Total / 20, minimum);
        EXPECT_EQ(plan.SkipReason,
                  "insufficient free space; Free=" + FormatByteSize(static_cast<int64_t>(c.Free)) +
                      "; Estimated=" + FormatByteSize(static_cast<int64_t>(Estimate())) +
                      "; Reserve=" + FormatByteSize(static_cast<int64_t>(reserve)));
        // The message names the mount point that holds the saved scans, not the scanned volume,
        // because that is where the space would be used.
        EXPECT_EQ(plan.UserMessage, "The automatic snapshot was skipped to preserve free space on " +
                                        location + " (" + FormatByteSize(static_cast<int64_t>(c.Free)) +
                                        " available). Saved scans use additional space, but you can choose "
                                        "another drive.");
    }
    // When the space cannot be read, the snapshot is skipped instead of being tried on a guess,
    // and the reason differs from that of a full disk.
    fSpaceKnown = false;
    const TAutomaticSnapshotPlan unknown = PlanAutomaticSnapshot(Context(root.get()));
    EXPECT_EQ(unknown.SkipReason,
              "free space is unavailable for snapshot location \"" + fScans + "/Automatic/vol\"");
    EXPECT_EQ(unknown.UserMessage,
              "The automatic snapshot was skipped because Brenhavel could not verify free "
              "space on " +
                  location +
                  ". Saved scans use additional space, but you can choose "
                  "another drive.");
}

TEST_F(AutomaticSnapshotPlanTest, TheLastSnapshotsSizeRaisesTheEstimate) {
    auto root = Root();
    // The name holds no date, yet the file counts as the latest snapshot, so it is found by its
    // header.
    const std::string latest = Snapshot("old.scan", 50'000'000);
    TAutomaticSnapshotContext context = Context(root.get());
    // Two days later, so that the one-day rule does not skip the snapshot before free space is
    // looked at.
    context.Now = DecodeDateTime(TSavedScan::GetHeader(latest).CreateDate + 2);
    fTotal = 100'000'000'000ull;
    // The tree alone is estimated at about 1 MB, for which 40,000,000 bytes above the reserve
    // would do. The skip therefore comes from the 50,000,000 bytes of the last snapshot, and
    // exactly that much above the reserve launches.
    fFree = 5 * kGiB + 40'000'000;
    EXPECT_EQ(PlanAutomaticSnapshot(context).SkipReason.rfind("insufficient free space;", 0), 0u);
    fFree = 5 * kGiB + 50'000'000;
    EXPECT_TRUE(PlanAutomaticSnapshot(context).ShouldLaunch());
}

// Saves real snapshots of a small folder scanned from disk. SetUp scans once, and the tests save
// that same tree repeatedly, so files written to fDisk later are not in fRoot.
class AutomaticSnapshotSaveTest : public test::SavedScanTest {
protected:
    void SetUp() override {
        fDisk.WriteFile("photos/a.jpg", std::string(1000, 'a'));
        fDisk.WriteFile("docs/b.txt", "bbb");
        fRoot = test::ScanFolder(fDisk.Path());
        // The mount point is made up, so the snapshots go to Automatic/test whatever volume the
        // temporary folder is on.
        fFolder = GetAutomaticSnapshotFolder(fScans, "/test");
    }
    std::string SaveNext(int n) {
        // The oldest snapshot is the one to be pruned, so two snapshots must not share a creation
        // time, or their order would be left to chance.
        test::WaitForALaterBirthTime();
        const std::string name = fFolder + "/" + std::to_string(n) + ".scan";
        EXPECT_TRUE(SaveAutomaticSnapshot(fRoot.get(), name, {.ScanFolder = fScans}));
        return name;
    }
    static std::vector<std::string> FilesBelow(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), folder).string());
        // The directory iterator promises no order, so the names are sorted to be compared with a
        // fixed list. Files of any name are listed, which is how a leftover temporary file would
        // show up.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempFolder fDisk;
    std::unique_ptr<TIndexedRootFolder> fRoot;
    std::string fScans = GetSavedScansFolder();
    std::string fFolder;
};

TEST_F(AutomaticSnapshotSaveTest, AfterTheThirdSnapshotTheOldestGoesAndOtherScansStay) {
    // Beside them: a manual save in the snapshots' folder, a flagged scan
    // outside it, and a snapshot of a subfolder.
    {
        // Each of these three lacks one mark of a snapshot that may be pruned: the first the
        // automatic flag, the second the folder, the third the scanned root. They are older than
        // the numbered snapshots, so they would be the first to go if they were counted.
        TSavedScan::SaveScan(fRoot.get(), fFolder + "/manual.scan", TSaveScanOptions{.DisplayName = "Mine"});
        TSavedScan::SaveScan(fRoot.get(), fScans + "/flagged.scan",
                             TSaveScanOptions{.Flags = kScanFlagAutomatic});
        auto sub = test::ScanFolder(fDisk / "photos");
        TSavedScan::SaveScan(sub.get(), fFolder + "/sub.scan", TSaveScanOptions{.Flags = kScanFlagAutomatic});
    }
    int published = 0;
    test::WaitForALaterBirthTime();
    EXPECT_TRUE(SaveAutomaticSnapshot(fRoot.get(), fFolder + "/1.scan",
                                      {.ScanFolder = fScans, .OnPublished = [&] { ++published; }}));
    // The callback runs once for one published snapshot.
    EXPECT_EQ(published, 1);
    const TScanHeader header = TSavedScan::GetHeader(fFolder + "/1.scan");
    EXPECT_EQ(header.Flags & kScanFlagAutomatic, kScanFlagAutomatic);
    EXPECT_EQ(header.DisplayName, "Automatic snapshot");
    EXPECT_EQ(header.RootFolder, fRoot->GetFullPath());
    SaveNext(2);
    EXPECT_EQ(FilesBelow(fScans + "/Automatic"),
              (std::vector<std::string>{"test/1.scan", "test/2.scan", "test/manual.scan", "test/sub.scan"}));
    // Two snapshots are kept: with the third in place, 1.scan goes and 2.scan stays.
    SaveNext(3);
    EXPECT_EQ(FilesBelow(fScans + "/Automatic"),
              (std::vector<std::string>{"test/2.scan", "test/3.scan", "test/manual.scan", "test/sub.scan"}));
    EXPECT_TRUE(FileExists(fScans + "/flagged.scan"));
    EXPECT_NE(LogText().find("Saved automatic snapshot \"" + fFolder + "/3.scan\" for \"" +
                             fRoot->GetFullPath() + "\""),
              std::string::npos);
    // Recorded in the catalog as it was published.
    size_t listed = 0;
    // Adds up the matches, so that a snapshot listed twice fails the check just as a missing one
    // does.
    for (const TScanHeader& h : LoadScanCatalogHeaders(fScans))
        listed += h.FileName == fFolder + "/3.scan";
    EXPECT_EQ(listed, 1u);
}

TEST_F(AutomaticSnapshotSaveTest, AFailedSnapshotIsLoggedAndLeavesNoTemporaryFile) {
    // Neither SetUp nor a plan has made this folder, and the save has to fail without making it.
    const std::string name = fScans + "/Automatic/missing/1.scan";
    EXPECT_FALSE(SaveAutomaticSnapshot(fRoot.get(), name, {.ScanFolder = fScans}));
    // Only the beginning of the entry is compared, as the cause that follows the colon is not
    // fixed here.
    EXPECT_NE(LogText().find("Could not save automatic snapshot \"" + name + "\": "), std::string::npos);
    EXPECT_FALSE(fs::exists(fScans + "/Automatic/missing"));
    // The snapshot's folder holds nothing after a save whose writer failed.
    fRoot->SetCancelled(false);
    // A folder with something in it takes the snapshot's name, so a finished file cannot be moved
    // into its place.
    const std::string blocked = fFolder + "/dir.scan";
    fs::create_directories(blocked + "/inside");
    EXPECT_FALSE(SaveAutomaticSnapshot(fRoot.get(), blocked, {.ScanFolder = fScans}));
    // FilesBelow leaves out folders, so the blocking one does not show; a temporary file left
    // beside it would.
    EXPECT_EQ(FilesBelow(fFolder), (std::vector<std::string>{}));
}

TEST_F(AutomaticSnapshotSaveTest, TwoProcessesSavingOneNameLeaveOneWholeFileAndNoTemporaryFile) {
    // 300 files of 0 to 299 bytes, written after SetUp scanned the disk. They make the save last
    // longer, which gives the two writers more chance to overlap.
    for (int i = 0; i < 300; ++i)
        fDisk.WriteFile("many/file" + std::to_string(i), std::string(static_cast<size_t>(i), 'x'));
    const std::string name = fFolder + "/2024-03-09-07-05-01-test.scan";
    // A moment 400 ms ahead, in milliseconds since the epoch, is handed to both processes so that
    // they can start together in spite of uneven start-up times.
    const auto start =
        std::chrono::duration_cast<std::chrono::milliseconds>(
            (std::chrono::system_clock::now() + std::chrono::milliseconds(400)).time_since_epoch())
            .count();
    test::ToolResult results[2];
    std::thread writers[2];
    // The index is captured by value because the loop goes on changing its own copy, and each
    // thread writes to its own result. The results are read only after both joins.
    for (int i = 0; i < 2; ++i)
        writers[i] = std::thread([&, i] {
            results[i] =
                test::RunTool({BH_SNAPSHOT_WRITER, fDisk.Path(), name, fScans, std::to_string(start)});
        });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(results[0].ExitCode, 0) << results[0].Output;
    EXPECT_EQ(results[1].ExitCode, 0) << results[1].Output;
    EXPECT_EQ(FilesBelow(fFolder), (std::vector<std::string>{"2024-03-09-07-05-01-test.scan"}));
    TSavedScan loaded;
    loaded.LoadScan(name);
    // fRoot was scanned before the 300 files were written, so they are added to its count. A file
    // mixed from two writers or cut short would fail to load or miss the number.
    EXPECT_EQ(loaded.GetHeader().NumFiles, fRoot->GetTotalFileNumber() + 300);
    // Looks up one of the late files by its full path, to show that the entries themselves were
    // saved and not just the totals in the header.
    EXPECT_NE(loaded.FindSavedEntry(fDisk / "many/file299"), nullptr);
}

} // namespace
} // namespace bh
