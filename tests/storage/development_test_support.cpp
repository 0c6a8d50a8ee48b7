#include "storage/development_test_support.h"

#include "foundation/scan_target.h"
#include "platform/device_volume_serial.h"
#include "platform/file_status.h"
#include "platform/sqlite_database.h"
#include "support/hive_builder.h"
#include "support/run_tool.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>

namespace bh::test {

namespace fs = std::filesystem;

std::unique_ptr<TIndexedRootFolder> ScanFolder(const std::string& path, TNameComparison rule) {
    TScanTarget target = MakeScanTarget(path);
    TFileStatus status;
    EXPECT_EQ(StatPath(path, status), 0u);
    uint32_t serial = 0;
    EXPECT_TRUE(TryGetVolumeSerialOfDevice(status.Device, serial));
    target.SerialNumber = serial;
    auto root = std::make_unique<TIndexedRootFolder>(target, rule);
    root->CheckInitialize();
    return root;
}

TAnalysisTargetPtr LinuxTarget(const TIndexedRootFolder& scan) {
    return TAnalysisTarget::Create(scan, {.FileSystemName = "ext4"});
}

TAnalysisTargetPtr WindowsTarget(const TIndexedRootFolder& scan, const std::string& volumeRoot) {
    return TAnalysisTarget::Create(scan, {.VolumeRoot = volumeRoot, .FileSystemName = "NTFS"});
}

TIndexedFile* FindEntry(TIndexedFolder* folder, const std::string& relative) {
    const size_t slash = relative.find('/');
    TIndexedFile* child = folder ? folder->FindChild(relative.substr(0, slash)) : nullptr;
    if (slash == std::string::npos || !child || !child->IsFolder())
        return child;
    return FindEntry(child->AsFolder(), relative.substr(slash + 1));
}

TIndexedFolder* FindFolderEntry(TIndexedFolder* folder, const std::string& relative) {
    TIndexedFile* entry = FindEntry(folder, relative);
    return entry && entry->IsFolder() ? entry->AsFolder() : nullptr;
}

void SetAge(const std::string& path, int64_t secondsAgo) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - secondsAgo, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed on " + path);
}

void SetTreeAge(const std::string& path, int64_t secondsAgo) {
    for (const auto& entry : fs::recursive_directory_iterator(path))
        SetAge(entry.path().string(), secondsAgo);
    SetAge(path, secondsAgo);
}

int64_t FileTimeSecondsAgo(int64_t secondsAgo) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return (now.tv_sec - secondsAgo + 11644473600LL) * 10000000LL;
}

FixtureHome::FixtureHome(const std::string& root)
    : fHome(root + "/home"), fConfig(fHome + "/.config"), fHomeVar("HOME", fHome),
      fConfigVar("XDG_CONFIG_HOME", fConfig), fDataVar("XDG_DATA_HOME", fHome + "/.local/share"),
      fCacheVar("XDG_CACHE_HOME", fHome + "/.cache") {
    fs::create_directories(fConfig);
}

void Git(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"git",
                                  "-c",
                                  "user.name=Test",
                                  "-c",
                                  "user.email=test@example.invalid",
                                  "-c",
                                  "init.defaultBranch=main"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ToolResult result = RunTool(argv);
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
}

void WriteVSCodeStateDatabase(const std::string& path, const std::string& key, const std::string& value) {
    fs::create_directories(fs::path(path).parent_path());
    TSqliteDatabase db;
    ASSERT_EQ(db.Open(path, kSqliteOpenReadWriteCreateFullMutex), kSqliteOk);
    ASSERT_EQ(
        db.Exec("CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)"),
        kSqliteOk);
    TSqliteStatement insert(db, "INSERT INTO ItemTable (key, value) VALUES (?, ?)");
    insert.BindText(1, key).BindText(2, value);
    ASSERT_EQ(insert.Step(), kSqliteDone);
}

} // namespace bh::test

namespace bh::test {

void MakeWindowsVolume(const std::string& root, const std::vector<std::string>& profiles) {
    fs::create_directories(root + "/Windows/System32/config");
    for (const std::string& name : profiles) {
        const std::string profile = root + "/Users/" + name;
        fs::create_directories(profile + "/AppData/Local");
        fs::create_directories(profile + "/AppData/Roaming");
        HiveWriter hive(profile + "/NTUSER.DAT");
        hive.AddKey("Software");
        hive.Commit();
    }
}

} // namespace bh::test
