/*
 * Points the process's environment at a home folder on the test's disk, and builds the options of
 * a mount that answers the window's thread.
 */
#include "main/support/window_test_home.h"

#include <unistd.h>

namespace bh::test {

TestHome::TestHome(const TempFolder& disk, const TTestHomeOptions& options) : fPath(disk.MakeFolder("home")) {
    disk.MakeFolder("home/.local/share");
    fEnvironment.emplace_back("HOME", fPath);
    fEnvironment.emplace_back("XDG_CONFIG_HOME", fPath + "/.config");
    fEnvironment.emplace_back("XDG_DATA_HOME", fPath + "/.local/share");
    fEnvironment.emplace_back("XDG_CACHE_HOME", fPath + "/.cache");
    if (options.TempDir)
        fEnvironment.emplace_back("TMPDIR", *options.TempDir);
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"})
        fEnvironment.emplace_back(name, std::nullopt);
}

TFuseTestServerOptions WindowThreadMountOptions(std::vector<std::pair<std::string, uint64_t>> files) {
    // The thread id is read at the call, so call this on the thread that runs the window.
    return {.Files = std::move(files), .AnsweredThread = static_cast<int>(::gettid())};
}

} // namespace bh::test
