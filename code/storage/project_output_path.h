#pragma once
// The output folders a project file declares, with the MSBuild properties
// the usual build configurations give them.

#include <string>
#include <string_view>

namespace bh {

class TDevelopmentContext;

struct TProjectOutputMacros {
    std::string ProjectDir;  // tree path of the project's folder
    std::string SolutionDir; // tree path of the solution's folder (or the base folder)
    std::string ProjectName;
    std::string Configuration{};
    std::string Platform{};
};

// The value with $(ProjectDir), $(MSBuildProjectDirectory), $(SolutionDir),
// $(Configuration), $(Config), $(Platform), $(PlatformShortName),
// $(ProjectName) and $(MSBuildProjectName) replaced (names ignoring case). A
// value that starts with a folder property is relative to that folder
// (`base`), any other to the project's folder. False when another property
// remains: its value is not guessed.
bool ReplaceProjectOutputMacros(std::string_view value, const TProjectOutputMacros& macros, std::string& base,
                                std::string& relative);

// The value as a folder of the scan tree: macros replaced, environment
// variables expanded, joined to its base and normalised; "" when that fails
// or the value names no folder of this volume.
std::string ExpandProjectOutputPath(std::string_view value, const TProjectOutputMacros& macros,
                                    const TDevelopmentContext& context);

} // namespace bh
