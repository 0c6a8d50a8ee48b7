#pragma once
// What the user typed into the status bar's path box, made into a path.

#include <string>

namespace bh {

// Trimmed; a text of at least two characters in double quotes loses them
// and is trimmed again.
std::string CleanPathBoxText(const std::string& text);

// $NAME and ${NAME} replaced by the environment's values; a variable that
// is not set stays as written.
std::string ExpandEnvironmentVariables(const std::string& text);

} // namespace bh
