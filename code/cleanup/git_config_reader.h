#pragma once
// Git's configuration files read as Git itself reads them (config.c): the
// same bytes give the same variables and values, and text Git refuses is
// refused. Configuration files are outside data: the readers take any bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// One variable as Git's reader gives it.
struct TGitConfigEntry {
    // "section.key" or "section.subsection.key"; section and key in lower case.
    std::string Variable;
    bool HasValue = false; // false: the name alone, a true boolean
    std::string Value;
};

// The variables of a configuration text in order; false when Git would
// refuse the text (the variables before the fault are kept).
bool ParseGitConfigText(std::string_view text, std::vector<TGitConfigEntry>& entries);

// The parts of a variable's name: no section or key holds a dot.
struct TGitVariableName {
    std::string Section;
    std::string Subsection; // "" without one
    std::string Key;
};
TGitVariableName SplitGitVariable(std::string_view variable);

// A boolean as Git reads one: the name alone, Git's words or an integer;
// nothing for other text.
std::optional<bool> ReadGitBoolean(const TGitConfigEntry& entry);

// A value in double quotes, escaped so that Git's reader gives back the same bytes.
std::string QuoteGitConfigValue(std::string_view value);
// A subsection name (no line break) in double quotes, the same way.
std::string QuoteGitSubsection(std::string_view name);

} // namespace bh
