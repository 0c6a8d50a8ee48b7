/*
 * Provides a throwaway home and bin folder in which tests run tools as an unprivileged user, plus
 * a wait for processes to end. Tools are written first; Run then hands the tree over, sets the
 * environment and calls the body. What the body finds comes back as one bool. ProcessEnded reads
 * /proc, so it works for processes that are not children of the caller.
 */
#include "tool_user.h"

#include "support/as_nobody.h"
#include "support/file_helpers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace bh::test {

ToolUserHome::ToolUserHome() {
    fHome = fFolder.MakeFolder("home");
    fBin = fFolder.MakeFolder("bin");
    for (const char* folder : {"home/.config", "home/.local/share", "home/.cache", "home/tmp"})
        fFolder.MakeFolder(folder);
}

std::string ToolUserHome::WriteTool(const std::string& name, const std::string& script) const {
    const std::string path = fFolder.WriteFile("bin/" + name, "#!/bin/sh\n" + script);
    // The script is run by its path, so it needs the execute bits; others must be able to read it
    // too, since sh opens it.
    SetMode(path, 0755);
    return path;
}

bool ToolUserHome::Run(const std::function<void()>& body, const std::string& path) const {
    // Done while still privileged, and after the tools are written: the user the body runs as must
    // be able to write into the home.
    GiveTree(fFolder.Path(), kNobodyId);
    // The own bin folder comes first, so a test's script wins over an installed tool of the same
    // name. A given path replaces the whole list.
    const std::string search = path.empty() ? fBin + ":/usr/local/bin:/usr/bin:/bin" : path;
    const int result = RunAsNobody([&] {
        ::setenv("HOME", fHome.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (fHome + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (fHome + "/.local/share").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (fHome + "/.cache").c_str(), 1);
        ::setenv("TMPDIR", (fHome + "/tmp").c_str(), 1);
        ::setenv("PATH", search.c_str(), 1);
        // Settings from the caller's environment would point the tools at caches outside the temp
        // home.
        for (const char* name : {"GOCACHE", "GOMODCACHE", "GOPATH", "GOFLAGS", "CONDA_PKGS_DIRS", "CONDA_EXE",
                                 "DOCKER_HOST", "DEBUGINFOD_CACHE_PATH"})
            ::unsetenv(name);
        body();
        // Flushed by hand so that the messages of failed checks are not lost in a buffer when the
        // process ends.
        std::fflush(stdout);
        std::fflush(stderr);
        // Failures are turned into a number here, because that is what RunAsNobody passes back.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    return result == 0;
}

namespace {

// A process without a readable stat file is gone. One in state Z has ended as well and merely
// waits for its parent to collect it.
bool HasEnded(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    // "pid (name) S ...": the state follows the closing parenthesis.
    const size_t close = text.rfind(')');
    // The name may hold a parenthesis itself, hence the search from the end: in "12 (a) b) Z" the
    // last one is at 8 and the state at 10. The length is checked before that character is read.
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

} // namespace

// Looks before it waits, so a process that is already gone gives true even with a limit of 0.
// Otherwise it looks again about every 10 ms until the limit has passed.
bool ProcessEnded(int pid, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!HasEnded(pid)) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace bh::test
