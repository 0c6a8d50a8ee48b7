#include "foundation/recycle_bin_monitor.h"
#include "platform/trash_folders.h"
#include "support/plain_ui_loop_test.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPatienceMs = 10000;

// Only the home trash below the test's own data folder, whatever the machine mounts.
std::vector<std::string> NoMounts() {
    return {};
}

// What du -B1 counts: blocks x 512 of the entry and of everything below it.
int64_t DiskUsage(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    int64_t total = st.st_blocks * 512;
    if (S_ISDIR(st.st_mode))
        for (const auto& entry : fs::recursive_directory_iterator(path))
            if (::lstat(entry.path().c_str(), &st) == 0)
                total += st.st_blocks * 512;
    return total;
}

// Moves an item into a trash the way a file manager does: the .trashinfo
// file first, then the item into files/.
std::string Trash(const std::string& item, const std::string& trash) {
    std::string name = fs::path(item).filename();
    fs::create_directories(trash + "/info");
    fs::create_directories(trash + "/files");
    std::ofstream(trash + "/info/" + name + ".trashinfo")
        << "[Trash Info]\nPath=" << item << "\nDeletionDate=2024-05-01T10:00:00\n";
    fs::rename(item, trash + "/files/" + name);
    return trash + "/files/" + name;
}

class RecycleBinMonitorTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fOrigin; // where items are deleted from; same file system as the trash
    std::string fTrash = fData / "Trash";

    std::string MakeFile(const std::string& name, size_t size) {
        return fOrigin.WriteFile(name, std::string(size, 'x'));
    }
    bool WaitForItems(TRecycleBinMonitor& monitor, int64_t count) {
        return fLoop->RunUntil([&] { return monitor.GetNumItems() == count; }, kPatienceMs);
    }
};

TEST_F(RecycleBinMonitorTest, FollowsItemsMovedIntoAndOutOfTheTrashWithoutBeingAsked) {
    TRecycleBinMonitor monitor(NoMounts);
    EXPECT_EQ(monitor.GetNumItems(), 0);
    EXPECT_EQ(monitor.GetSize(), 0);

    // The trash does not exist yet: its appearance is noticed too.
    std::string file = Trash(MakeFile("report.txt", 10000), fTrash);
    ASSERT_TRUE(WaitForItems(monitor, 1));
    int64_t fileSize = DiskUsage(file);
    EXPECT_GT(fileSize, 0);
    EXPECT_EQ(monitor.GetSize(), fileSize);

    fOrigin.WriteFile("project/src/main.c", std::string(20000, 'y'));
    fOrigin.WriteFile("project/README", "read me");
    std::string folder = Trash(fOrigin / "project", fTrash);
    ASSERT_TRUE(WaitForItems(monitor, 2));
    EXPECT_EQ(monitor.GetSize(), fileSize + DiskUsage(folder));

    fs::remove_all(folder);
    ASSERT_TRUE(WaitForItems(monitor, 1));
    EXPECT_EQ(monitor.GetSize(), fileSize);
    fs::remove(file);
    ASSERT_TRUE(WaitForItems(monitor, 0));
    EXPECT_EQ(monitor.GetSize(), 0);
}

TEST_F(RecycleBinMonitorTest, AValidDirectorySizesEntryStandsInForTheWalk) {
    fOrigin.WriteFile("my dir/inner", std::string(5000, 'z'));
    std::string folder = Trash(fOrigin / "my dir", fTrash);
    struct stat info {};
    ASSERT_EQ(::stat((fTrash + "/info/my dir.trashinfo").c_str(), &info), 0);
    const struct {
        const char* Name;
        int64_t InfoModified;
        bool Used;
    } cases[] = {
        {"valid entry", info.st_mtime, true},
        {"trashinfo changed since", info.st_mtime - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(fTrash + "/directorysizes") << "123456 " << c.InfoModified << " my%20dir\n";
        TRecycleBinMonitor monitor(NoMounts);
        EXPECT_EQ(monitor.GetNumItems(), 1);
        EXPECT_EQ(monitor.GetSize(), c.Used ? 123456 : DiskUsage(folder));
    }
}

TEST_F(RecycleBinMonitorTest, AFailedReadingKeepsThePreviousNumbers) {
    std::string file = Trash(MakeFile("kept", 3000), fTrash);
    TRecycleBinMonitor monitor(NoMounts);
    int64_t size = monitor.GetSize();
    ASSERT_EQ(monitor.GetNumItems(), 1);
    ASSERT_GT(size, 0);

    // files/ that cannot be listed.
    fs::remove_all(fTrash + "/files");
    std::ofstream(fTrash + "/files") << "not a folder";
    monitor.Refresh();
    EXPECT_EQ(monitor.GetNumItems(), 1);
    EXPECT_EQ(monitor.GetSize(), size);
}

TEST_F(RecycleBinMonitorTest, TrashFoldersOfOtherFileSystemsCountByTheirRules) {
    test::TempFolder top; // stands for the top folder of another mounted file system
    std::string uid = std::to_string(::getuid());
    const struct {
        const char* Name;
        mode_t SharedMode; // of $topdir/.Trash; 0: a symbolic link to a folder
        int64_t Items;     // counted from .Trash/$UID
    } cases[] = {
        {"sticky shared trash", 01777, 1},
        {"shared trash without the sticky bit", 0777, 0},
        {"shared trash that is a symbolic link", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(top / ".Trash");
        fs::remove_all(top / ".Trash-target");
        if (c.SharedMode != 0) {
            fs::create_directory(top / ".Trash");
            ASSERT_EQ(::chmod((top / ".Trash").c_str(), c.SharedMode), 0);
        } else {
            fs::create_directory(top / ".Trash-target");
            fs::create_directory_symlink(top / ".Trash-target", top / ".Trash");
        }
        Trash(top.WriteFile("shared-item", "s"), top / (".Trash/" + uid));
        TRecycleBinMonitor monitor([&] { return std::vector<std::string>{top.Path()}; });
        EXPECT_EQ(monitor.GetNumItems(), c.Items);

        // The per-user trash of that file system always counts, and is
        // noticed when it first appears.
        Trash(top.WriteFile("own-item", "o"), top / (".Trash-" + uid));
        EXPECT_TRUE(WaitForItems(monitor, c.Items + 1));
        fs::remove_all(top / (".Trash-" + uid));
        EXPECT_TRUE(WaitForItems(monitor, c.Items));
    }
}

// Under AddressSanitizer a reading that ran after the monitor went would show.
TEST_F(RecycleBinMonitorTest, AReadingOnItsWayWhenTheMonitorGoesIsDropped) {
    auto monitor = std::make_unique<TRecycleBinMonitor>(NoMounts);
    Trash(MakeFile("late", 100), fTrash);
    // Not pumping: the reader thread posts its message meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    monitor.reset();
    fLoop->RunFor(20);
}

} // namespace
} // namespace bh
