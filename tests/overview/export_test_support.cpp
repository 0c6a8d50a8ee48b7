/*
 * Runs Python as a child process so that independent readers can judge the exported files, and
 * gathers file bytes and folder names for the tests to compare.
 */
#include "overview/export_test_support.h"

#include "support/run_tool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace bh::test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

} // namespace

nlohmann::json RunReader(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{kPython, "-W", "ignore", std::string(BH_OVERVIEW_READERS) + "/" + script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ToolResult result = RunTool(argv);
    EXPECT_EQ(result.ExitCode, 0) << script << ": " << result.Output;
    // The failure is already recorded above; null lets the calling test carry on.
    if (result.ExitCode != 0)
        return nullptr;
    // With exceptions turned off, output that is not JSON gives a discarded value instead of
    // throwing.
    return nlohmann::json::parse(result.Output, nullptr, false);
}

bool HasPythonModule(const std::string& module) {
    return RunTool({kPython, "-c", "import " + module}).ExitCode == 0;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator promises no order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace bh::test
