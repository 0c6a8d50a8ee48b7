#include "storage/analysis_test_support.h"

#include "scan/scan_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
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
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_BLOCKS, &status) != 0)
        return sums;
    if (S_ISREG(status.stx_mode)) {
        sums.Allocated += static_cast<int64_t>(status.stx_blocks) * 512;
        ++sums.Files;
        return sums;
    }
    if (!S_ISDIR(status.stx_mode))
        return sums;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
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

FixtureHome::FixtureHome(const std::string& root) : fHome(root + "/home"), fConfig(fHome + "/.config") {
    std::filesystem::create_directories(fConfig);
    fVariables.emplace_back("HOME", fHome);
    fVariables.emplace_back("XDG_CONFIG_HOME", fConfig);
    fVariables.emplace_back("XDG_DATA_HOME", fHome + "/.local/share");
    fVariables.emplace_back("XDG_CACHE_HOME", fHome + "/.cache");
    for (const char* name : {"TMPDIR", "npm_config_prefix", "NPM_CONFIG_PREFIX", "PYTHONUSERBASE"})
        fVariables.emplace_back(name, std::nullopt);
}

} // namespace bh::test
