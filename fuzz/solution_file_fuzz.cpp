// A classic solution file's text: its layout rules and its project lines.
#include "storage/solution_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> projects;
    const bool valid = bh::ParseSolutionProjects(text, projects);
    // A refused text must leave the list empty, so that nothing half read can reach a caller.
    if (!valid && !projects.empty())
        __builtin_trap();
    // A project is taken out of the text itself, so it can be neither empty nor longer than the
    // input.
    for (const std::string& project : projects)
        if (project.empty() || project.size() > size)
            __builtin_trap();
    std::string path;
    if (bh::ParseSolutionProjectLine(text, path) && (path.empty() || path.size() > size))
        __builtin_trap();
    // Only a crash can fail these two calls, as their answers are not checked.
    bh::IsKnownSolutionVersionLine(text);
    bh::IsGuidText(text);
    return 0;
}
