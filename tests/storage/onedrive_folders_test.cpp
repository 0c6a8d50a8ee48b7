/*
 * Checks how OneDrive folders are gathered from a settings context and how the locally present
 * part of an indexed folder is measured. The gathering tests run against a made-up Windows user
 * whose environment, registry and path mapping are lambdas over two maps, so they need neither a
 * registry nor a Windows volume. Folders reach a path list that drops repeats by the context's
 * comparison rule, environment first and accounts second. The measuring test builds its tree in
 * memory and compares totals.
 */
#include "platform/file_attributes.h"
#include "scan/scan_fixture.h"
#include "storage/onedrive_folders.h"

#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

namespace bh {
namespace {

using TPaths = std::vector<std::string>;

// Both maps are captured by value, so the returned context stays usable after the arguments are
// gone.
TSettingsReadContext WindowsUser(std::map<std::string, std::string> environment,
                                 std::map<std::string, std::string> userFolders) {
    TSettingsReadContext context;
    context.Target = TSettingsTarget::WindowsVolume;
    context.PathComparison = TNameComparison::CaseInsensitive;
    context.LookupEnvironment = [environment](const std::string& name) -> std::optional<std::string> {
        auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional(found->second);
    };
    // An empty result means that a path has no mapping, here whatever is not on drive C.
    // "C:\OneDrive" loses its first two characters and becomes "/mnt/win/OneDrive".
    context.MapWindowsPath = [](const std::string& path) -> std::string {
        if (path.size() < 2 || (path[0] != 'C' && path[0] != 'c'))
            return {};
        std::string rest = path.substr(2);
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        return "/mnt/win" + rest;
    };
    context.ListUserRegistrySubkeys = [userFolders](const std::string& key) {
        EXPECT_EQ(key, "Software\\Microsoft\\OneDrive\\Accounts");
        std::vector<std::string> names;
        for (const auto& [name, folder] : userFolders)
            names.push_back(name);
        // This account is in no map, so reading its folder gives nullopt and each run also meets
        // an account without a folder.
        names.push_back("NoFolder");
        return names;
    };
    context.ReadUserRegistryString = [userFolders](const std::string& key,
                                                   const std::string& value) -> std::optional<std::string> {
        EXPECT_EQ(value, "UserFolder");
        // The account is the last part of the key: "...\Accounts\Business1" gives "Business1".
        std::string account = key.substr(key.rfind('\\') + 1);
        if (account == "Broken")
            throw std::runtime_error("hive damaged");
        auto found = userFolders.find(account);
        return found == userFolders.end() ? std::nullopt : std::optional(found->second);
    };
    return context;
}

TEST(ReadOneDriveFoldersTest, EnvironmentThenAccountsEachOnce) {
    TSettingsReadContext context = WindowsUser({{"OneDrive", "C:\\Users\\ann\\OneDrive\\"},
                                                {"OneDriveCommercial", "C:\\Users\\ann\\OneDrive - Work"}},
                                               {{"Business1", "C:\\Users\\ann\\OneDrive - Work"},
                                                {"Business2", "D:\\Other drive"},
                                                {"Personal", "c:\\users\\ann\\onedrive"}});
    TPathList folders(context.PathComparison);
    ReadOneDriveFolders(folders, context, {});
    // Five sources leave two folders: Business1 repeats the commercial path, Personal differs from
    // the first only in case and the trailing backslash, and Business2 on drive D has no mapping.
    EXPECT_EQ(folders.Items(), (TPaths{"/mnt/win/Users/ann/OneDrive", "/mnt/win/Users/ann/OneDrive - Work"}));
}

TEST(ReadOneDriveFoldersTest, FailuresAndCancellationKeepWhatWasFound) {
    TSettingsReadContext context = WindowsUser({{"OneDriveConsumer", "C:\\OneDrive"}},
                                               {{"A", "C:\\A"}, {"Broken", "C:\\B"}, {"C", "C:\\C"}});
    TPathList folders(context.PathComparison);
    ReadOneDriveFolders(folders, context, {});
    // The map lists A, Broken and C in that order. The exception at Broken ends the reading, so A
    // stays and C is never added.
    EXPECT_EQ(folders.Items(), (TPaths{"/mnt/win/OneDrive", "/mnt/win/A"}));

    TPathList cancelled(context.PathComparison);
    ReadOneDriveFolders(cancelled, context, [] { return true; });
    EXPECT_EQ(cancelled.Items(), TPaths{"/mnt/win/OneDrive"}) << "the environment comes before any check";

    TPathList linux;
    ReadOneDriveFolders(linux, MakeLinuxSettingsReadContext(), {});
    EXPECT_TRUE(linux.Empty());
}

TEST(MeasureLocallyAvailableFilesTest, CountsFilesPresentOnDisk) {
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* cloud = test::AddFolder(root.get(), "OneDrive");
    test::AddFile(cloud, "local.txt", 5000);
    test::AddFile(cloud, "online-only.txt", 9000, 0);
    TIndexedFolder* deep = test::AddFolder(test::AddFolder(cloud, "a"), "b");
    test::AddFile(deep, "deep.bin", 100);
    // Both sizes are 4096, so only the recall attribute can keep this file out of the totals.
    TFindData recalled = test::FileData("recall.bin", 4096, 4096,
                                        FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    deep->AddChild(recalled, -1);
    test::AddFile(root.get(), "outside.txt", 1);

    int64_t amount = 10, items = 1;
    MeasureLocallyAvailableFiles(cloud, amount, items, {});
    // 5000 bytes count as 8192 and 100 as 4096, and the sums are added to the starting values 10
    // and 1 instead of replacing them.
    EXPECT_EQ(amount, 10 + 8192 + 4096);
    EXPECT_EQ(items, 1 + 2);

    int64_t stoppedAmount = 0, stoppedItems = 0;
    int calls = 0;
    // The check lets the first call pass and cancels from the second on, so at most one file may
    // be counted.
    MeasureLocallyAvailableFiles(cloud, stoppedAmount, stoppedItems, [&] { return ++calls > 1; });
    EXPECT_LE(stoppedItems, 1);
    // A null folder must simply be accepted.
    MeasureLocallyAvailableFiles(nullptr, stoppedAmount, stoppedItems, {});
}

} // namespace
} // namespace bh
