#pragma once
// Runs a tool of the system (python3, unzip, mkfs, mount) with an argument
// vector, looked up in PATH, and collects what it prints.

#include <string>
#include <vector>

namespace bh::test {

struct ToolResult {
    int ExitCode = -1;  // -1 when the tool could not be started
    std::string Output; // standard output and error together
};

ToolResult RunTool(const std::vector<std::string>& argv);

} // namespace bh::test
