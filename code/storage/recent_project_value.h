#pragma once
// The entries of the recent-project lists Visual Studio and Delphi keep in
// the registry.

#include <string>
#include <string_view>

namespace bh {

// The project, solution or group path of one list value, trimmed, "" for
// none: a plain path, cut at the first "|" after its first character (the
// Visual Studio lists); a path in single quotes, two quotes standing for one
// ("'C:\it''s\App.dproj'"); or "TBaseProject," or "TProjectGroup," and a
// single-quoted path (the Delphi lists). Environment variables stay as written.
std::string ParseRecentProjectValue(std::string_view value);

} // namespace bh
