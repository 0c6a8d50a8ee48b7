/*
 * Gives the analysis tests scanned trees and a second measure to hold them against. CollectRows
 * scans a folder with ScanFolder and runs the consumer collection over the tree; ExpectRowBelow
 * then compares a row with SumBelow, which walks the disk itself and never asks the tree.
 * FixtureHome has to exist before the tested code reads the environment, as it redirects the
 * user's folders.
 */
#include "storage/analysis_test_support.h"

#include "foundation/scan_target.h"
#include "storage/consumer_storage_collection.h"
#include "support/elevated_child.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <time.h>

namespace bh::test {

std::unique_ptr<TIndexedRootFolder> ScanFolder(const std::string& path, TNameComparison rule) {
    auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(path), rule);
    root->CheckInitialize();
    root->WaitToComplete();
    return root;
}

int64_t UnixNow() {
    return static_cast<int64_t>(::time(nullptr));
}

TDiskSums SumBelow(const std::string& path) {
    TDiskSums sums;
    struct statx status {};
    // A path that cannot be read adds zero instead of failing. A symbolic link is reported as
    // itself, neither file nor folder, and so adds nothing either.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BLOCKS, &status) != 0)
        return sums;
    if (S_ISREG(status.stx_mode)) {
        // statx counts in units of 512 bytes whatever the block size of the file system: 8 blocks
        // are 4096 bytes.
        sums.Allocated += static_cast<int64_t>(status.stx_blocks) * 512;
        ++sums.Files;
        return sums;
    }
    // For a folder only its contents count; its own blocks are left out.
    if (!S_ISDIR(status.stx_mode))
        return sums;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Following these two would make the recursion endless.
            if (name == "." || name == "..")
                continue;
            const TDiskSums below = SumBelow(path + "/" + name);
            sums.Allocated += below.Allocated;
            sums.Files += below.Files;
        }
        ::closedir(dir);
    }
    return sums;
}

void ExpectRowBelow(const TConsumerStorageInfo& row, const std::string& folder,
                    const std::vector<std::string>& relative) {
    SCOPED_TRACE(row.Caption);
    std::vector<std::string> expected;
    TDiskSums sums;
    for (const std::string& path : relative) {
        expected.push_back(folder + "/" + path);
        const TDiskSums below = SumBelow(expected.back());
        sums.Allocated += below.Allocated;
        sums.Files += below.Files;
    }
    // Both lists are sorted, so the order of a row's paths is free, but a missing or repeated path
    // still fails.
    std::vector<std::string> actual = row.Paths;
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(row.Amount, sums.Allocated);
    EXPECT_EQ(row.ItemCount, sums.Files);
}

CollectedRows CollectRows(const std::string& folder) {
    CollectedRows collected;
    collected.Root = ScanFolder(folder);
    // The analysis gets a plain pointer to the tree. Root is declared before Analysis, so the tree
    // outlives it on destruction, and moving the struct leaves the tree at its address.
    collected.Analysis = std::make_unique<TConsumerAnalysis>(collected.Root.get(), nullptr,
                                                             TConsumerStorageCancellationCheck());
    CollectConsumerStorage(*collected.Analysis);
    return collected;
}

FixtureHome::FixtureHome(const std::string& root) : fHome(root + "/home"), fConfig(fHome + "/.config") {
    std::filesystem::create_directories(fConfig);
    // A std::list builds each element in place and does not move it when more are added.
    fVariables.emplace_back("HOME", fHome);
    fVariables.emplace_back("XDG_CONFIG_HOME", fConfig);
    fVariables.emplace_back("XDG_DATA_HOME", fHome + "/.local/share");
    fVariables.emplace_back("XDG_CACHE_HOME", fHome + "/.cache");
    for (const char* name : {"TMPDIR", "npm_config_prefix", "NPM_CONFIG_PREFIX", "PYTHONUSERBASE"})
        fVariables.emplace_back(name, std::nullopt);
    // An elevated test child acts for its fixture user on purpose.
    if (!IsElevatedChild())
        for (const char* name : {"PKEXEC_UID", "SUDO_UID"})
            fVariables.emplace_back(name, std::nullopt);
}

} // namespace bh::test
