#pragma once
// Helpers of the development-row tests, besides those of every analysis
// test: analysis targets, entries of a scan by path, dates relative to now,
// Git run by the test, and VS Code state databases written with libsqlite3.

#include "storage/analysis_target.h"
#include "storage/analysis_test_support.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bh::test {

// The analysis target of a scan: a Linux volume, or with `windowsVolume` a
// Windows volume whose root is `volumeRoot` (a folder the test wrote).
TAnalysisTargetPtr LinuxTarget(const TIndexedRootFolder& scan);
TAnalysisTargetPtr WindowsTarget(const TIndexedRootFolder& scan, const std::string& volumeRoot);

// The entry at a path relative to the folder ("a/b/c"), or null.
TIndexedFile* FindEntry(TIndexedFolder* folder, const std::string& relative);
TIndexedFolder* FindFolderEntry(TIndexedFolder* folder, const std::string& relative);

// Sets the last-write time of the entry (not following a link) to `secondsAgo` seconds ago.
void SetAge(const std::string& path, int64_t secondsAgo);
// The same for the folder and everything below it.
void SetTreeAge(const std::string& path, int64_t secondsAgo);
// The FILETIME count of `secondsAgo` seconds ago.
int64_t FileTimeSecondsAgo(int64_t secondsAgo);

// Runs git with the arguments; fails the test when it fails.
void Git(const std::vector<std::string>& arguments);

// A VS Code state database with ItemTable holding the key and value.
void WriteVSCodeStateDatabase(const std::string& path, const std::string& key, const std::string& value);

} // namespace bh::test

namespace bh::test {

// A Windows volume in the folder: Windows/System32/config, and for each
// profile name Users/<name>/NTUSER.DAT (empty) with AppData/Local and
// AppData/Roaming. The letter is C.
void MakeWindowsVolume(const std::string& root, const std::vector<std::string>& profiles);

} // namespace bh::test
