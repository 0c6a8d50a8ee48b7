/*
 * Writes the fixtures of the development tests to disk and finds entries in a scanned tree. Files
 * have to be written and dated before the test scans the folder, or the scan does not hold them.
 * Failures of git and SQLite are reported through gtest assertions, which leave the helper but not
 * the test that called it.
 */
#include "storage/development_test_support.h"

#include "platform/sqlite_database.h"
#include "support/hive_builder.h"
#include "support/run_tool.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh::test {

namespace fs = std::filesystem;

TAnalysisTargetPtr LinuxTarget(const TIndexedRootFolder& scan) {
    return TAnalysisTarget::Create(scan, {.FileSystemName = "ext4"});
}

TAnalysisTargetPtr WindowsTarget(const TIndexedRootFolder& scan, const std::string& volumeRoot) {
    return TAnalysisTarget::Create(scan, {.VolumeRoot = volumeRoot, .FileSystemName = "NTFS"});
}

// Goes down one path component per call: for "a/b/c" it finds the folder "a" and then looks for
// "b/c" in it. Without a slash, substr(0, npos) takes the whole text as the last name.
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
    SetModified(path, UnixNow() - secondsAgo);
}

void SetTreeAge(const std::string& path, int64_t secondsAgo) {
    for (const auto& entry : fs::recursive_directory_iterator(path))
        SetAge(entry.path().string(), secondsAgo);
    // The recursive iterator does not yield the folder it starts from, so that date is set
    // separately.
    SetAge(path, secondsAgo);
}

int64_t FileTimeSecondsAgo(int64_t secondsAgo) {
    // FILETIME counts steps of 100 nanoseconds from 1601. The sum shifts the Unix time by the
    // seconds between 1601 and 1970, and the product turns seconds into steps.
    return (UnixNow() - secondsAgo + 11644473600LL) * 10000000LL;
}

void Git(const std::vector<std::string>& arguments) {
    // The -c options have to come before the subcommand. They give commits an author without
    // relying on the user's Git configuration.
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
    // SQLite creates the database file but not the folders above it.
    fs::create_directories(fs::path(path).parent_path());
    TSqliteDatabase db;
    ASSERT_EQ(db.Open(path, kSqliteOpenReadWriteCreateFullMutex), kSqliteOk);
    ASSERT_EQ(
        db.Exec("CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB)"),
        kSqliteOk);
    // The conflict rule of the table replaces a row with the same key, so writing a key twice
    // keeps the later value.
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
