#pragma once
// Windows paths and environments as a Windows volume holds them: a path
// such as "C:\Users\ann" is parsed into its letter and names here, and an
// environment is built from the volume's own hives, never from ours. Names
// of variables compare without regard to case.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bh {

// A path on a drive letter: "X:\a\b" (also "X:/a", "X:" and the long-path
// form "\\?\X:\a"), its letter upper-cased and its names with "." and ".."
// resolved. False for relative and network paths.
struct TWindowsDrivePath {
    char Letter = 0;
    std::vector<std::string> Names;
};
bool ParseWindowsDrivePath(std::string_view text, TWindowsDrivePath& path);

// Base and Relative joined with one "\"; Relative alone when it is rooted;
// empty when either is empty.
std::string JoinWindowsPath(std::string_view base, std::string_view relative);

class TWindowsEnvironment {
public:
    // Adds or replaces a variable.
    void Set(std::string_view name, std::string value);
    // Adds a variable unless one of that name exists.
    void SetDefault(std::string_view name, std::string value);
    std::optional<std::string> Get(std::string_view name) const;
    // Replaces every "%NAME%" whose variable exists, once, as
    // ExpandEnvironmentStrings does: an unknown reference stays as written
    // and its closing "%" may open the next one.
    std::string Expand(std::string_view text) const;

    const std::vector<std::pair<std::string, std::string>>& GetVariables() const { return fVariables; }

private:
    std::vector<std::pair<std::string, std::string>> fVariables;
};

} // namespace bh
