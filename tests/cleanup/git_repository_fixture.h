#pragma once
// Real Git repositories for the tests, made with the system's Git in
// temporary folders.

#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bh::test {

// Runs Git in the folder as a user would (no hardening), with an identity
// for commits; a failure fails the test unless it is allowed.
inline std::string RunGit(const std::string& folder, const std::vector<std::string>& arguments,
                          bool allowFailure = false) {
    std::vector<std::string> argv{"git",
                                  "-c",
                                  "user.name=Test",
                                  "-c",
                                  "user.email=test@example.com",
                                  "-c",
                                  "init.defaultBranch=main",
                                  "-c",
                                  "protocol.file.allow=always",
                                  "-C",
                                  folder};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ToolResult result = RunTool(argv);
    if (!allowFailure) {
        EXPECT_EQ(result.ExitCode, 0) << "git " << arguments.front() << ": " << result.Output;
    }
    return result.Output;
}

// A repository with README committed on main.
inline std::string MakeRepository(const TempFolder& temp, const std::string& name) {
    const std::string path = temp.MakeFolder(name);
    RunGit(path, {"init", "-q"});
    temp.WriteFile(name + "/README", "hello\n");
    RunGit(path, {"add", "README"});
    RunGit(path, {"commit", "-q", "-m", "first"});
    return path;
}

inline void Commit(const TempFolder& temp, const std::string& repository, const std::string& file,
                   const std::string& text) {
    temp.WriteFile(repository.substr(temp.Path().size() + 1) + "/" + file, text);
    RunGit(repository, {"add", file});
    RunGit(repository, {"commit", "-q", "-m", file});
}

} // namespace bh::test
